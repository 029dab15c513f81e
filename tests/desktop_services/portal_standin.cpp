// A stand-in of the XDG settings portal, a process of its own on the session
// bus: answers org.freedesktop.portal.Settings.Read for the colour scheme and
// sends SettingChanged for each number read from its standard input.
//   portal_standin <first colour scheme>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

class PortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const uint value =
            group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme") ? scheme : 0;
        // The portal's Read answers a variant inside a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PortalSettings settings;
    settings.scheme = QCoreApplication::arguments().value(1).toUInt();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 2;
    std::printf("READY\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        buffer[n] = 0;
        settings.scheme = uint(std::atoi(buffer));
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                          QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(QVariant::fromValue(settings.scheme)));
        bus.send(changed);
    });
    return app.exec();
}

#include "portal_standin.moc"
