#include "platform/linux/desktop_notifications_linux.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

namespace zarvi::platform::linux_impl {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(LinuxDesktopNotifications::kService),
                                          QString::fromLatin1(LinuxDesktopNotifications::kPath), kInterface, method);
}

// The reply of a call, or the error that ended it.
QDBusMessage checked(const QDBusMessage& reply, const char* what)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw DesktopNotificationError(std::string(what) + ": " + reply.errorName().toStdString() + " " +
                                       reply.errorMessage().toStdString());
    return reply;
}

} // namespace

LinuxDesktopNotifications::LinuxDesktopNotifications(QObject* parent)
    : LinuxDesktopNotifications(QDBusConnection::sessionBus(), parent)
{
}

LinuxDesktopNotifications::LinuxDesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : DesktopNotifications(parent), m_bus(bus)
{
}

QCoro::Task<> LinuxDesktopNotifications::setUp()
{
    if (m_ready)
        co_return;
    if (!m_bus.isConnected())
        throw DesktopNotificationError("no session bus");
    QDBusPendingCall asking = m_bus.asyncCall(methodCall(QStringLiteral("GetCapabilities")));
    const QDBusMessage reply = checked(co_await asking, "GetCapabilities");
    const QStringList capabilities =
        reply.arguments().isEmpty() ? QStringList() : reply.arguments().constFirst().toStringList();
    m_markup = capabilities.contains(QStringLiteral("body-markup"));
    // Signals of whichever process owns the name now or later.
    m_bus.connect(QString(), QString::fromLatin1(kPath), kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), QString::fromLatin1(kPath), kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
    m_ready = true;
}

QString LinuxDesktopNotifications::bodyFor(const QString& body, bool markup)
{
    if (!markup)
        return body;
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QCoro::Task<> LinuxDesktopNotifications::show(DesktopNotification notification)
{
    if (!m_ready)
        throw DesktopNotificationError("the notification server was not set up");
    QString summary = notification.title;
    if (!notification.subtitle.isEmpty())
        summary += QStringLiteral(" — ") + notification.subtitle;
    QVariantMap hints;
    if (notification.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    call << QStringLiteral("Zarvi") << uint(m_serverIds.value(notification.identifier, 0)) << QString() << summary
         << bodyFor(notification.body, m_markup) << QStringList{QStringLiteral("default"), notification.title} << hints
         << int(-1);
    QDBusPendingCall sending = m_bus.asyncCall(call);
    const QDBusMessage reply = checked(co_await sending, "Notify");
    if (!reply.arguments().isEmpty())
        m_serverIds.insert(notification.identifier, reply.arguments().constFirst().toUInt());
}

QCoro::Task<> LinuxDesktopNotifications::close(QString identifier)
{
    const auto it = m_serverIds.constFind(identifier);
    if (!m_ready || it == m_serverIds.constEnd())
        co_return;
    const uint id = *it;
    m_serverIds.remove(identifier);
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    call << id;
    QDBusPendingCall closing = m_bus.asyncCall(call);
    checked(co_await closing, "CloseNotification");
}

void LinuxDesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != QLatin1String("default"))
        return;
    for (auto it = m_serverIds.constBegin(); it != m_serverIds.constEnd(); ++it) {
        if (it.value() == id) {
            emit clicked(it.key());
            return;
        }
    }
}

void LinuxDesktopNotifications::onClosed(uint id, uint)
{
    for (auto it = m_serverIds.begin(); it != m_serverIds.end(); ++it) {
        if (it.value() == id) {
            m_serverIds.erase(it);
            return;
        }
    }
}

} // namespace zarvi::platform::linux_impl
