#pragma once
#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QHash>

namespace zarvi::platform::linux_impl {

// The freedesktop notification server (org.freedesktop.Notifications) on a
// session bus: Notify with the server's id of an identifier's last
// notification as `replaces_id`, "suppress-sound" for a silent one, a
// "default" action for the click; CloseNotification to close. The server's
// ActionInvoked and NotificationClosed signals are followed for the
// notifications shown here.
class LinuxDesktopNotifications final : public DesktopNotifications {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    // The session bus unless another connection is given.
    explicit LinuxDesktopNotifications(QObject* parent = nullptr);
    LinuxDesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

    QCoro::Task<> setUp() override;
    QCoro::Task<> show(DesktopNotification notification) override;
    QCoro::Task<> close(QString identifier) override;

    // Whether the server reads markup in bodies (its "body-markup").
    bool serverTakesMarkup() const { return m_markup; }
    // A body as the server must get it: &, < and > escaped for a server
    // that reads markup, unchanged for one that does not.
    static QString bodyFor(const QString& body, bool markup);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_ready = false;
    bool m_markup = false;
    QHash<QString, uint> m_serverIds; // our identifier -> the server's id
};

} // namespace zarvi::platform::linux_impl
