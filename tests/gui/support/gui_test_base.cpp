#include "gui/support/gui_test_base.h"

#include <QTest>
#include <QWidget>

bool GuiTestBase::showAndWait(QWidget& widget)
{
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

void GuiTestBase::init()
{
    m_harness = std::make_unique<GuiHarness>();
    initWidgets();
}

void GuiTestBase::cleanup()
{
    // Everything goes even when the check below fails, so that the next test starts clean.
    cleanupWidgets();
    const int unanswered = m_harness->unansweredQuestions();
    m_harness.reset();
    QCOMPARE(unanswered, 0);
}
