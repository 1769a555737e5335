/*
 * Runs a page's option lifecycle and its run state. On first show, setUp copies the controls into
 * the variables, calls LoadParams, copies the variables back and fills each path field's
 * recent-path drop-down; tearDown copies the controls into the variables and saves them. A run
 * goes from beginRun to endRun. Meanwhile the worker emits runStepReached, which reaches the run
 * bar through a queued connection, setBusy disables controls, and a close asked for during the run
 * sets the stop flag and closes the window once the run ends.
 */
#include "gui/fontable_page.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include "gui/desktop_notice.h"
#include "gui/drop_edit.h"
#include "gui/message_box.h"
#include "gui/path_checks.h"
#include "gui/run_bar.h"
#include "settings/para_block.h"
#include "settings/window_memory.h"

CFontablePage::CFontablePage(QWidget* parent) : QWidget(parent) {}

void CFontablePage::setUp()
{
    // Later shows do not reload the options.
    if (m_set_up)
        return;
    exchange(Exchange::ToVariables);
    LoadParams();
    exchange(Exchange::ToControls);
    loadRecentPaths();
    m_set_up = true;
}

void CFontablePage::ResetParams()
{
    // A page never set up has nothing to reset; it loads on its first show.
    if (!m_set_up)
        return;
    exchange(Exchange::ToVariables);
    LoadParams();
    exchange(Exchange::ToControls);
    // The settings file, with the recent paths, is gone.
    loadRecentPaths();
}

void CFontablePage::loadRecentPaths()
{
    const std::wstring ini = para_block().IniPath();
    for (CDropEdit* edit : findChildren<CDropEdit*>()) {
        QStringList paths;
        // The object name is the key in the settings file, so a field without one gets an empty
        // drop-down.
        if (!edit->objectName().isEmpty())
            for (const std::wstring& path :
                 read_recent_paths(ini, edit->objectName().toStdWString()))
                paths << QString::fromStdWString(path);
        edit->setRecentPaths(paths);
    }
}

void CFontablePage::rememberRecentPaths()
{
    const std::wstring ini = para_block().IniPath();
    for (CDropEdit* edit : findChildren<CDropEdit*>()) {
        const QString path = expandHome(edit->text().trimmed());
        // Blank fields and unnamed fields are skipped.
        if (edit->objectName().isEmpty() || path.isEmpty())
            continue;
        // A failed write only costs the drop-down its entry.
        remember_recent_path(ini, edit->objectName().toStdWString(), path.toStdWString());
        // The path moves to the front without duplicates. With [a, b, c] and path b, the list
        // becomes [b, a, c], then is cut to recent_path_count.
        QStringList paths = edit->recentPaths();
        paths.removeAll(path);
        paths.prepend(path);
        edit->setRecentPaths(paths.mid(0, int(recent_path_count)));
    }
}

void CFontablePage::tearDown()
{
    if (!m_set_up)
        return;
    exchange(Exchange::ToVariables);
    SaveParams();
    // Clearing the flag lets a later show set the page up again.
    m_set_up = false;
}

void CFontablePage::receiveDropPath(const QString& path, int control_id)
{
    if (path.isEmpty())
        return;
    emit dropPathReceived(path, control_id);
    onDropPath(path, control_id);
}

void CFontablePage::showEvent(QShowEvent* event)
{
    setUp();
    QWidget::showEvent(event);
}

void CFontablePage::closeRequestedWhileBusy()
{
    const QString question = stopQuestion();
    // Once a close is pending, a second request does not ask again.
    if (question.isEmpty() || m_close_after_run)
        return;
    if (!MessageBox::ask(this, question + QStringLiteral("已经写好的文件保持不变。")))
        return;
    // The worker reads this atomic flag through stopFlag().
    m_stop = true;
    m_close_after_run = true;
}

void CFontablePage::beginRun()
{
    m_stop = false;
    m_close_after_run = false;
    rememberRecentPaths();
    runBar()->begin();
}

CRunBar* CFontablePage::runBar()
{
    // The bar is made on first use, so its connections are made once.
    if (m_run_bar == nullptr) {
        m_run_bar = new CRunBar(this);
        // The stop button ends the run as closing does, without the question.
        connect(m_run_bar, &CRunBar::stopRequested, this, [this] { m_stop = true; });
        // Queued to the page itself, so that flushRunProgress shows the last step too.
        connect(
            this, &CFontablePage::runStepReached, this,
            [this](int number, int count) { m_run_bar->reached(number, count); },
            Qt::QueuedConnection);
    }
    return m_run_bar;
}

void CFontablePage::endRun(const QString& notice)
{
    CRunBar* bar = runBar();
    // The elapsed time is taken before end() is called on the bar.
    const bool long_run = bar->elapsed() >= desktop_notice::longRunThreshold();
    bar->end();
    if (long_run && !window()->isActiveWindow() && !notice.isEmpty())
        desktop_notice::notify(title(), notice);
}

void CFontablePage::workerReached(int position) const
{
    if (m_worker_hook)
        m_worker_hook(position);
}

void CFontablePage::flushRunProgress()
{
    // Delivers the queued runStepReached calls for this page now, before the outcome is shown.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CFontablePage::closeIfAskedDuringRun()
{
    // Queued, so the window closes after the current handler has returned.
    if (m_close_after_run)
        QMetaObject::invokeMethod(window(), "close", Qt::QueuedConnection);
}

void CFontablePage::setBusy(bool busy)
{
    // Setting the same state twice does nothing, which keeps each override cursor paired with one
    // restore.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        const auto controls = findChildren<QWidget*>();
        // Only enabled buttons, line edits, combo boxes and spin boxes outside the run bar are
        // disabled. QPointer lets a control deleted during the run be skipped later.
        for (QWidget* control : controls)
            if (control->isEnabled() && !(m_run_bar && m_run_bar->isAncestorOf(control)) &&
                (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                 qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSpinBox*>(control))) {
                control->setEnabled(false);
                m_disabled_while_busy.push_back(control);
            }
    } else {
        // Only what the busy state disabled: a control the page had disabled stays so.
        for (const QPointer<QWidget>& control : m_disabled_while_busy)
            if (control)
                control->setEnabled(true);
        m_disabled_while_busy.clear();
    }
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    emit busyChanged(busy);
}

BusyScope::BusyScope(CFontablePage& page) : m_page(page)
{
    // BusyScope is not copyable, so each setBusy(true) here meets exactly one setBusy(false) in
    // the destructor.
    m_page.setBusy(true);
}

BusyScope::~BusyScope()
{
    m_page.setBusy(false);
}
