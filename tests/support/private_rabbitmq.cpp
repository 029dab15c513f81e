#include "tests/support/private_rabbitmq.h"

#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <signal.h>

namespace zarvi::test {

namespace {
constexpr int kStartLimitMs = 90000; // only stops a hung start
} // namespace

// A port for a server that binds it a moment later (a broker takes
// seconds): outside the kernel's range of ephemeral ports, so that neither
// a port bound to 0 nor the source port of any outgoing connection can take
// it in between. Only another pick like this one can, and rarely.
int freeTcpPort()
{
    constexpr int kFirst = 20000;
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        bool read = false;
        const int low = bounds.value(0).toInt(&read);
        if (read)
            ephemeralLow = low;
    }
    for (int attempt = 0; ephemeralLow - kFirst > 100 && attempt < 50; ++attempt) {
        const int port = kFirst + int(QRandomGenerator::global()->bounded(ephemeralLow - kFirst));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

PrivateRabbitMq::PrivateRabbitMq()
{
    m_address.host = QStringLiteral("127.0.0.1");
    m_address.user = QStringLiteral("guest");
    m_address.password = QStringLiteral("guest");
    setPort(freeTcpPort());
    m_epmdPort = freeTcpPort();
    m_distPort = freeTcpPort();
    for (const char* folder : {"mnesia", "log", "home"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
    QFile plugins(m_dir.filePath(QStringLiteral("enabled_plugins")));
    if (plugins.open(QIODevice::WriteOnly))
        plugins.write("[].\n");
}

void PrivateRabbitMq::setPort(int port)
{
    m_address.port = port;
    m_address.url = QStringLiteral("amqp://guest:guest@127.0.0.1:%1").arg(port);
}

PrivateRabbitMq::~PrivateRabbitMq()
{
    stop();
    if (m_epmd) {
        m_epmd->terminate();
        if (!m_epmd->waitForFinished(5000))
            m_epmd->kill();
        m_epmd->waitForFinished(2000);
    }
}

QProcessEnvironment PrivateRabbitMq::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("ERL_EPMD_ADDRESS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("ERL_EPMD_PORT"), QString::number(m_epmdPort));
    env.insert(QStringLiteral("RABBITMQ_NODENAME"), QStringLiteral("rabbit@localhost"));
    env.insert(QStringLiteral("RABBITMQ_NODE_IP_ADDRESS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("RABBITMQ_NODE_PORT"), QString::number(m_address.port));
    env.insert(QStringLiteral("RABBITMQ_DIST_PORT"), QString::number(m_distPort));
    env.insert(QStringLiteral("RABBITMQ_MNESIA_BASE"), m_dir.filePath(QStringLiteral("mnesia")));
    env.insert(QStringLiteral("RABBITMQ_LOG_BASE"), m_dir.filePath(QStringLiteral("log")));
    env.insert(QStringLiteral("RABBITMQ_PID_FILE"), m_dir.filePath(QStringLiteral("rabbitmq.pid")));
    env.insert(QStringLiteral("RABBITMQ_ENABLED_PLUGINS_FILE"), m_dir.filePath(QStringLiteral("enabled_plugins")));
    return env;
}

bool PrivateRabbitMq::start()
{
    if (m_server)
        return true;
    if (!m_epmd) {
        m_epmd = std::make_unique<QProcess>();
        m_epmd->setProcessEnvironment(environment());
        m_epmd->setProcessChannelMode(QProcess::MergedChannels);
        m_epmd->start(QStringLiteral("epmd"), {QStringLiteral("-address"), QStringLiteral("127.0.0.1"),
                                               QStringLiteral("-port"), QString::number(m_epmdPort)});
        if (!m_epmd->waitForStarted(10000))
            return false;
    }
    // The node's distribution port is found free and bound by the node a
    // moment later, so another process may take it in between: the node
    // then ends at once, and it is started again on another one. Clients
    // never see that port, so restarts keep the address they know.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            m_distPort = freeTcpPort();
            // Before the first start no client knows the address yet: a
            // port taken in the meantime is given up for another.
            if (!m_wasUp)
                setPort(freeTcpPort());
        }
        QFile::remove(m_dir.filePath(QStringLiteral("rabbitmq.pid")));
        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(environment());
        m_server->setStandardOutputFile(m_dir.filePath(QStringLiteral("log/server.out")), QIODevice::Append);
        m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("log/server.err")), QIODevice::Append);
        m_server->start(QStringLiteral("/usr/lib/rabbitmq/bin/rabbitmq-server"), {});
        if (!m_server->waitForStarted(10000)) {
            m_server.reset();
            return false;
        }
        // Up when an AMQP login succeeds (the port opens a little before that).
        bool up = false;
        waitUntil(
            [&] {
                up = broker_ops::declare(m_address, QStringLiteral("zarvi-probe"), false, {});
                return up || m_server->state() == QProcess::NotRunning;
            },
            kStartLimitMs);
        if (up) {
            m_wasUp = true;
            return true;
        }
        stop();
    }
    return false;
}

void PrivateRabbitMq::stop()
{
    if (!m_server)
        return;
    QFile pidFile(m_dir.filePath(QStringLiteral("rabbitmq.pid")));
    qint64 pid = 0;
    if (pidFile.open(QIODevice::ReadOnly))
        pid = pidFile.readAll().trimmed().toLongLong();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    m_server->terminate();
    if (!m_server->waitForFinished(30000)) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    // The node itself may outlive the launcher script by a moment.
    if (pid > 0)
        waitUntil([pid] { return ::kill(pid_t(pid), 0) != 0; }, 30000);
    m_server.reset();
}

bool PrivateRabbitMq::isRunning() const
{
    return m_server != nullptr;
}

bool PrivateRabbitMq::closeAllConnections()
{
    QProcess control;
    control.setProcessEnvironment(environment());
    control.setProcessChannelMode(QProcess::MergedChannels);
    control.start(QStringLiteral("/usr/lib/rabbitmq/bin/rabbitmqctl"),
                  {QStringLiteral("-n"), QStringLiteral("rabbit@localhost"), QStringLiteral("close_all_connections"),
                   QStringLiteral("test cut")});
    if (!control.waitForStarted(10000))
        return false;
    const bool finished = waitUntil([&] { return control.state() == QProcess::NotRunning; }, 60000);
    return finished && control.exitStatus() == QProcess::NormalExit && control.exitCode() == 0;
}

QString PrivateRabbitMq::logText() const
{
    QFile out(m_dir.filePath(QStringLiteral("log/server.out")));
    return out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll().right(4000)) : QString();
}

} // namespace zarvi::test
