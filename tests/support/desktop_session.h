#pragma once
// Real desktop services for the tests of the Linux platform layer: a private
// D-Bus session bus and a GNOME keyring on it, each started as a child
// process in a folder of its own and stopped by its pid.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zarvi::test {

// A `dbus-daemon --session` on a socket in a private folder. Nothing is ever
// activated on it (its configuration names an empty service folder), so a
// service a test did not start is absent, not started behind its back.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    // Starts the daemon; false when it could not be started.
    bool start();
    void stop();
    bool running() const;
    QString address() const { return m_address; }
    // Makes this process (and its later children) use the bus: sets
    // DBUS_SESSION_BUS_ADDRESS. Call before anything in the process opened
    // the session bus, which Qt and GLib both keep for the process's life.
    void exportToEnvironment() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_address;
};

// A `gnome-keyring-daemon` with only its secret service, on the bus in
// DBUS_SESSION_BUS_ADDRESS, keeping its keyrings in a private folder.
class PrivateKeyring {
public:
    explicit PrivateKeyring(const QString& dataFolder);
    ~PrivateKeyring();

    // Starts the daemon and unlocks (or first creates) the login keyring with
    // `password`; returns once org.freedesktop.secrets is on the bus.
    bool start(const QString& password);
    void stop();
    // Locks every collection, as a screen lock or a user would.
    bool lockAll();
    QString dataFolder() const { return m_dataFolder; }

private:
    QString m_dataFolder;
    QTemporaryDir m_runtime;
    std::unique_ptr<QProcess> m_process;
};

// Whether a name is owned on the session bus now.
bool sessionBusHasName(const QString& name);

} // namespace zarvi::test
