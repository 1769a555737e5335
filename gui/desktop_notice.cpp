/*
 * Sends a desktop notification through the notifier set by setNotifier or, when none is set, as a
 * Notify call on the session bus. The long-run threshold is only stored here for callers to read;
 * notify does not consult it.
 */
#include "gui/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace desktop_notice {
namespace {

// Five seconds, until setLongRunThreshold changes it.
constexpr qint64 default_threshold = 5000;

Notifier& injected()
{
    static Notifier notifier;
    return notifier;
}

qint64& threshold()
{
    static qint64 value = default_threshold;
    return value;
}

void send_to_session_bus(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The Notify arguments in order: application name, replaces id 0 for a new notice, icon name,
    // title, body, no actions, no hints, and a timeout of -1 that leaves expiry to the server.
    call << QStringLiteral("Plicora") << 0u << QStringLiteral("plicora") << title << body
         << QStringList() << QVariantMap() << -1;
    // No reply awaited: without a notification service the call simply goes unanswered.
    bus.send(call);
}

} // namespace

void setNotifier(Notifier notifier)
{
    injected() = std::move(notifier);
}

void setLongRunThreshold(qint64 milliseconds)
{
    threshold() = milliseconds;
}

qint64 longRunThreshold()
{
    return threshold();
}

void notify(const QString& title, const QString& body)
{
    if (injected())
        injected()(title, body);
    else
        send_to_session_bus(title, body);
}

} // namespace desktop_notice
