#pragma once
// The base of the window tests: each test runs with a harness of its own, and a question the
// test did not answer fails it. A test object that needs a page or window for every test
// makes it in initWidgets and drops it in cleanupWidgets, before the harness goes.
#include <QObject>
#include <memory>

#include "gui/support/gui_harness.h"

class QWidget;

class GuiTestBase : public QObject
{
    Q_OBJECT

  protected:
    virtual void initWidgets() {}
    virtual void cleanupWidgets() {}
    // Shows `widget` and waits until it is on screen; false when it never gets there.
    static bool showAndWait(QWidget& widget);

    std::unique_ptr<GuiHarness> m_harness;

  private slots:
    void init();
    void cleanup();
};
