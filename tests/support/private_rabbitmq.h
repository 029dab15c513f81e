#pragma once
#include "tests/support/rabbitmq_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace zarvi::test {

// A broker of the test's own, for tests that cut connections or restart
// the broker (the suite's shared broker is never touched). It runs Debian's
// rabbitmq-server directly with its own epmd, ports and folder, and is
// stopped by pid. The port stays the same across restarts.
class PrivateRabbitMq {
public:
    PrivateRabbitMq();
    ~PrivateRabbitMq();
    PrivateRabbitMq(const PrivateRabbitMq&) = delete;
    PrivateRabbitMq& operator=(const PrivateRabbitMq&) = delete;

    // Starts the node and waits until its port answers AMQP (bounded by a
    // generous safety limit that only stops a hung start).
    bool start();
    void stop();
    bool isRunning() const;
    // rabbitmqctl close_all_connections.
    bool closeAllConnections();
    const BrokerAddress& address() const { return m_address; }
    QString logText() const;

private:
    QProcessEnvironment environment() const;
    void setPort(int port);
    QTemporaryDir m_dir;
    BrokerAddress m_address;
    int m_epmdPort = 0;
    int m_distPort = 0;
    std::unique_ptr<QProcess> m_epmd;
    std::unique_ptr<QProcess> m_server;
    bool m_wasUp = false; // clients may hold the address since
};

// A free loopback port outside the kernel's ephemeral range (see the .cpp).
int freeTcpPort();

} // namespace zarvi::test
