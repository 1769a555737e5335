#pragma once
// A desktop notification when a long run ends while the user is elsewhere: through the
// desktop's notification service on the session bus, nothing when there is neither.
#include <QString>
#include <functional>

namespace desktop_notice {

using Notifier = std::function<void(const QString& title, const QString& body)>;

// Replaces the session-bus notifier (tests); empty restores it.
void setNotifier(Notifier notifier);
// How long a run must last, in milliseconds, before its end is worth a notification.
void setLongRunThreshold(qint64 milliseconds);
qint64 longRunThreshold();

// Tells the desktop, without waiting for an answer.
void notify(const QString& title, const QString& body);

} // namespace desktop_notice
