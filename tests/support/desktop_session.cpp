#include "tests/support/desktop_session.h"

#include "tests/support/wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace zarvi::test {

namespace {

// Generous limits that only stop a test whose daemon hangs; a healthy start
// takes a few milliseconds.
constexpr int kStartLimitMs = 30000;

void stopProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
    process.reset();
}

} // namespace

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus()
{
    stop();
}

bool PrivateSessionBus::start()
{
    if (running())
        return true;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid())
        return false;
    const QString services = m_dir.filePath(QStringLiteral("services"));
    QDir().mkpath(services);
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    QFile config(m_dir.filePath(QStringLiteral("session.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <type>session</type>\n"
                                "  <listen>unix:path=%1</listen>\n"
                                "  <servicedir>%2</servicedir>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                "    <allow eavesdrop=\"true\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "  </policy>\n"
                                "</busconfig>\n")
                     .arg(socket, services)
                     .toUtf8());
    config.close();

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(daemon);
    m_process->setArguments({QStringLiteral("--config-file=%1").arg(config.fileName()), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start();
    if (!m_process->waitForStarted(kStartLimitMs)) {
        m_process.reset();
        return false;
    }
    // The daemon prints its address once it listens. This may run before
    // the application object exists, so it reads by blocking.
    QByteArray out;
    while (!out.contains('\n') && m_process->waitForReadyRead(kStartLimitMs))
        out += m_process->readAllStandardOutput();
    m_address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    if (m_address.isEmpty()) {
        stopProcess(m_process);
        return false;
    }
    return true;
}

void PrivateSessionBus::stop()
{
    stopProcess(m_process);
    m_address.clear();
}

bool PrivateSessionBus::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void PrivateSessionBus::exportToEnvironment() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

PrivateKeyring::PrivateKeyring(const QString& dataFolder) : m_dataFolder(dataFolder) {}

PrivateKeyring::~PrivateKeyring()
{
    stop();
}

bool PrivateKeyring::start(const QString& password)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty() || !m_runtime.isValid())
        return false;
    QDir().mkpath(m_dataFolder);
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The keyrings live in $XDG_DATA_HOME/keyrings; its control socket in the
    // runtime folder; HOME too, so nothing reaches the real user's files.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dataFolder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("HOME"), m_runtime.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setProgram(daemon);
    m_process->setArguments(
        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start();
    if (!m_process->waitForStarted(kStartLimitMs)) {
        m_process.reset();
        return false;
    }
    // --unlock reads the password from the standard input up to its end.
    m_process->write(password.toUtf8());
    m_process->closeWriteChannel();
    const bool up = waitUntil(
        [&] {
            return sessionBusHasName(QStringLiteral("org.freedesktop.secrets")) ||
                   m_process->state() == QProcess::NotRunning;
        },
        kStartLimitMs);
    if (!up || m_process->state() != QProcess::Running) {
        stopProcess(m_process);
        return false;
    }
    return true;
}

void PrivateKeyring::stop()
{
    stopProcess(m_process);
    // The name leaves the bus a moment after the process ends.
    waitUntil([] { return !sessionBusHasName(QStringLiteral("org.freedesktop.secrets")); }, kStartLimitMs);
}

bool PrivateKeyring::lockAll()
{
    auto bus = QDBusConnection::sessionBus();
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    read << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    const QDBusMessage collections = bus.call(read, QDBus::Block, kStartLimitMs);
    if (collections.type() != QDBusMessage::ReplyMessage || collections.arguments().isEmpty())
        return false;
    const QVariant value = collections.arguments().first().value<QDBusVariant>().variant();
    QList<QDBusObjectPath> paths;
    value.value<QDBusArgument>() >> paths;
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(paths);
    const QDBusMessage answer = bus.call(lock, QDBus::Block, kStartLimitMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

bool sessionBusHasName(const QString& name)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

} // namespace zarvi::test
