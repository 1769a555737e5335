#pragma once
// Long work off the user-interface thread while the caller keeps its sequential shape: the
// work runs on a worker thread and the caller waits in a local event loop, so that the
// window keeps painting and queued progress signals arrive. The caller makes the window
// inert first (CFontablePage::setBusy): input that arrives meanwhile meets disabled controls.
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

template <typename Work> auto runAndWait(Work&& work)
{
    using Result = decltype(work());
    QFuture<Result> future = QtConcurrent::run(std::forward<Work>(work));
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    future.waitForFinished();
    if constexpr (!std::is_void_v<Result>)
        return future.result();
}
