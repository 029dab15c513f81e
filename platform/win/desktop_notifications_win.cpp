/*
 * Shows notifications as balloons of a single tray icon that the first show() creates and later
 * ones reuse. m_shown links the calls: show() sets it, a click emits it, and close() clears it and
 * hides the icon.
 */
#include "platform/win/desktop_notifications_win.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace zarvi::platform::win_impl {

WinDesktopNotifications::WinDesktopNotifications(QObject* parent) : DesktopNotifications(parent) {}

WinDesktopNotifications::~WinDesktopNotifications()
{
    delete m_icon.data();
}

void WinDesktopNotifications::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    m_icon->setToolTip(QApplication::applicationDisplayName());
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!m_shown.isEmpty())
            emit clicked(m_shown);
    });
}

QCoro::Task<> WinDesktopNotifications::setUp()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw DesktopNotificationError("the notification area is not available");
    co_return;
}

QCoro::Task<> WinDesktopNotifications::show(DesktopNotification notification)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw DesktopNotificationError("the notification area is not available");
    ensureIcon();
    // Needed before showMessage, which does nothing while the icon is hidden, as it is after
    // close().
    m_icon->show();
    QString body = notification.body;
    // Subtitle "Inbox" with body "2 new" becomes two lines; either one alone is shown without a
    // break.
    if (!notification.subtitle.isEmpty())
        body = body.isEmpty() ? notification.subtitle : notification.subtitle + QLatin1Char('\n') + body;
    m_shown = notification.identifier;
    m_icon->showMessage(notification.title, body,
                        notification.silent ? QSystemTrayIcon::NoIcon : QSystemTrayIcon::Information);
    co_return;
}

QCoro::Task<> WinDesktopNotifications::close(QString identifier)
{
    // An identifier that a newer notification has replaced no longer matches, so closing it leaves
    // the newer one up.
    if (m_icon && !m_shown.isEmpty() && identifier == m_shown) {
        m_shown.clear();
        m_icon->hide();
    }
    co_return;
}

} // namespace zarvi::platform::win_impl
