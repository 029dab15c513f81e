#pragma once
#include <QObject>
#include <QString>
#include <stdexcept>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi::platform {

class DesktopNotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One notification as the application asks for it. Showing a notification
// whose identifier is already on screen replaces it in place.
struct DesktopNotification {
    QString identifier;
    QString title;
    QString subtitle;
    QString body; // plain text: the implementation escapes it where markup is read
    bool silent = false;
};

// The system's notification centre. Every request throws
// DesktopNotificationError when the centre is not there or refuses it.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "desktop_notifications";
    using QObject::QObject;

    // Reaches the notification centre; throws when there is none. May be
    // called again after a failure.
    virtual QCoro::Task<> setUp() = 0;
    virtual QCoro::Task<> show(DesktopNotification notification) = 0;
    // Closes the notification shown under `identifier`; nothing when none is.
    virtual QCoro::Task<> close(QString identifier) = 0;

signals:
    // The user clicked the notification shown under `identifier`.
    void clicked(const QString& identifier);
};

} // namespace zarvi::platform
