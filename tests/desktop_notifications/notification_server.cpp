/*
 * Plays the desktop's side of the notification protocol inside the test process, so a test can
 * read what a client sent and answer as a user would. start exports the public slots and takes the
 * well-known name; from then on calls from the bus land in Notify and CloseNotification, which
 * keep the shown, closed and onScreen lists in step. Signals are sent by hand on the same
 * connection and reach clients through the bus, so the event loop has to run before they are seen.
 */
#include "tests/desktop_notifications/notification_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>

namespace zarvi::test {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

NotificationServer::NotificationServer(const QString& busAddress, QStringList capabilities)
    : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("notification-server-") +
                                                          QUuid::createUuid().toString(QUuid::WithoutBraces))),
      m_capabilities(std::move(capabilities))
{
}

NotificationServer::~NotificationServer()
{
    // Name and object are given up before the connection closes, so no call is delivered to an
    // object being destroyed.
    if (m_bus.isConnected()) {
        m_bus.unregisterService(kInterface);
        m_bus.unregisterObject(kPath);
    }
    QDBusConnection::disconnectFromBus(m_bus.name());
}

bool NotificationServer::start()
{
    // The object is exported before the name is taken: a client that sees the name can call at
    // once and finds the slots there.
    return m_bus.isConnected() && m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(kInterface);
}

QStringList NotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                const QString& body, const QStringList& actions, const QVariantMap& hints, int)
{
    ReceivedNotification received;
    received.replacesId = replacesId;
    // Keeps the id only for a notification still on screen. With id 1 shown, replacesId 1 gives 1
    // again; after 1 was closed, the same request gets a new number. Ids start at 1, because 0
    // means "replaces nothing".
    received.id = replacesId != 0 && onScreen.contains(replacesId) ? replacesId : m_nextId++;
    received.appName = appName;
    received.summary = summary;
    received.body = body;
    received.actions = actions;
    received.hints = hints;
    shown.append(received);
    if (!onScreen.contains(received.id))
        onScreen.append(received.id);
    return received.id;
}

void NotificationServer::CloseNotification(uint id)
{
    closed.append(id);
    onScreen.removeAll(id);
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    signal << id << uint(3);
    m_bus.send(signal);
}

void NotificationServer::click(uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}

} // namespace zarvi::test
