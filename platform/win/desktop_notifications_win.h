#pragma once
// Windows build only (Qt side, not compiled on Linux).
#include "platform/desktop_notifications.h"

#include <QPointer>

class QSystemTrayIcon;

namespace zarvi::platform::win_impl {

// Notifications as balloons of the program's notification-area icon (the
// icon is there only while a notification is). A new notification replaces
// the one on screen, so "replaces in place" holds for every identifier; a
// click on the balloon reports the identifier it showed.
class WinDesktopNotifications final : public DesktopNotifications {
    Q_OBJECT
public:
    explicit WinDesktopNotifications(QObject* parent = nullptr);
    ~WinDesktopNotifications() override;

    QCoro::Task<> setUp() override;
    QCoro::Task<> show(DesktopNotification notification) override;
    QCoro::Task<> close(QString identifier) override;

private:
    void ensureIcon();

    QPointer<QSystemTrayIcon> m_icon;
    QString m_shown; // the identifier on screen, empty for none
};

} // namespace zarvi::platform::win_impl
