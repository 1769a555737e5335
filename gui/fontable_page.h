#pragma once
// The base of the sheet's pages: a page sets itself up when first shown (reading its options
// from the settings store), writes them back when torn down, and receives dropped or pasted
// paths with the id of the field they landed on.
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <vector>

#include "gui/page_widgets.h"

class CRunBar;

class CFontablePage : public QWidget
{
    Q_OBJECT

  public:
    explicit CFontablePage(QWidget* parent = nullptr);

    // The page's id (merge 129, split 146, structure 145), also its key in "HidePage".
    virtual int GetPageId() const = 0;
    virtual QString title() const = 0;
    virtual QIcon tabIcon() const = 0;

    // Sets the option variables to their defaults, then fetches each with CParaBlock::GetInt.
    virtual void LoadParams() {}
    // On a page that is set up: controls to variables, LoadParams, variables to controls.
    void ResetParams();

    // A path dropped or pasted on the window (control id 0) or on one of the page's fields.
    // Empty paths are ignored.
    void receiveDropPath(const QString& path, int control_id);

    // First show: controls to variables, LoadParams, variables to controls.
    void setUp();
    bool isSetUp() const { return m_set_up; }
    // A page that was set up takes its controls into its variables and reports each option
    // with CParaBlock::SetInt; one never shown writes nothing.
    void tearDown();

    bool isBusy() const { return m_busy; }
    // Controls disabled (the progress line stays as it is), the wait cursor, the sheet inert.
    void setBusy(bool busy);
    // The window was asked to close while this page runs an operation. A page whose run can
    // stop asks the user, and on Yes stops it and closes the window when it has ended.
    void closeRequestedWhileBusy();
    // Told on the worker thread before each source file or page of a run.
    void setWorkerHook(WorkerHook hook) { m_worker_hook = std::move(hook); }

  signals:
    void dropPathReceived(const QString& path, int control_id);
    // The page runs an operation: the sheet turns inert around it.
    void busyChanged(bool busy);
    // From the worker thread: item `number` (from 1) of `count` is in hand.
    void runStepReached(int number, int count);

  protected:
    enum class Exchange { ToVariables, ToControls };
    // Controls to variables or back, in one place per page.
    virtual void exchange(Exchange) {}
    virtual void SaveParams() {}
    virtual void onDropPath(const QString& path, int control_id) = 0;

    void showEvent(QShowEvent* event) override;

    // What the user is asked when the window closes during a run, before the words that the
    // files already written stay; empty: the run cannot stop.
    virtual QString stopQuestion() const { return {}; }
    // A run begins: no stop asked for, no close pending, the run bar shown; the paths of the
    // page's fields are remembered for their drop-downs.
    void beginRun();
    // The bar, stop button and time left that the page places in its form.
    CRunBar* runBar();
    // On the worker thread: item `number` (from 1) of `count` is in hand.
    void workerStep(int number, int count) { emit runStepReached(number, count); }
    // The run has ended with `notice` as its words: the bar hidden and, when the run was long
    // and the window is not the active one, the desktop told.
    void endRun(const QString& notice);
    // On the worker thread, before the source file or page at `position`.
    void workerReached(int position) const;
    // Progress still queued from the worker belongs to the run that has ended: shown now,
    // before the outcome.
    void flushRunProgress();
    // Closes the window when the user asked for it during the run.
    void closeIfAskedDuringRun();
    const std::atomic<bool>* stopFlag() const { return &m_stop; }

  private:
    // Each path field's drop-down from the settings file's "Recent" section, keyed by the
    // field's object name.
    void loadRecentPaths();
    void rememberRecentPaths();

    bool m_set_up = false;
    bool m_busy = false;
    std::atomic<bool> m_stop{false};
    bool m_close_after_run = false;
    WorkerHook m_worker_hook;
    CRunBar* m_run_bar = nullptr;
    std::vector<QPointer<QWidget>> m_disabled_while_busy;
};

// The busy state for the length of a scope.
class BusyScope
{
  public:
    explicit BusyScope(CFontablePage& page);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    CFontablePage& m_page;
};
