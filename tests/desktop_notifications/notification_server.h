#pragma once
// A freedesktop notification server on a private session bus: it records
// what it is asked and emits the click and closed signals when told.
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace zarvi::test {

struct ReceivedNotification {
    uint id = 0;
    uint replacesId = 0;
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    NotificationServer(const QString& busAddress, QStringList capabilities);
    ~NotificationServer() override;

    // Takes the well-known name; false when it could not.
    bool start();

    QList<ReceivedNotification> shown;
    QList<uint> closed;
    // The ids on screen now (shown, neither closed nor replaced).
    QList<uint> onScreen;

    void click(uint id, const QString& action = QStringLiteral("default"));

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_nextId = 1;
};

} // namespace zarvi::test
