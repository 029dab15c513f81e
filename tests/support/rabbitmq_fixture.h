#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>
#include <optional>

namespace zarvi::test {

// The suite's broker, started by scripts/test and announced through
// ZARVI_TEST_AMQP_URL ("amqp://user:password@127.0.0.1:port").
struct BrokerAddress {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString url;
};

std::optional<BrokerAddress> suiteBroker();

// What a passive declare tells of a queue.
struct QueueInfo {
    quint32 messages = 0;
    quint32 consumers = 0;
};

// One declare argument: name, AMQP field kind ('B' unsigned octet, 'I'
// signed 32 bit, 'S' text) and value.
struct QueueArgument {
    QByteArray name;
    char kind = 'B';
    QVariant value;
};

// Synchronous broker operations for checks inside tests, each on a
// connection of its own.
namespace broker_ops {
// A durable (or not) queue with these arguments; false when the broker refuses.
bool declare(const BrokerAddress& broker, const QString& queue, bool durable, const QList<QueueArgument>& arguments);
std::optional<QueueInfo> inspect(const BrokerAddress& broker, const QString& queue);
bool publish(const BrokerAddress& broker, const QString& queue, const QByteArray& body, bool persistent = true);
bool remove(const BrokerAddress& broker, const QString& queue);
std::optional<QByteArray> getOne(const BrokerAddress& broker, const QString& queue);
} // namespace broker_ops

// A fixture for tests that talk to the broker. Without a suite broker the
// test is skipped with a note (scripts/test always provides one).
class RabbitMqFixture : public ::testing::Test {
protected:
    void SetUp() override;
    const BrokerAddress& broker() const { return m_broker; }
    // A queue name no other test uses.
    QString uniqueQueueName(const QString& prefix) const;

    // Minimal synchronous broker operations for checks inside tests.
    bool declareQueue(const QString& queue);
    bool publish(const QString& queue, const QByteArray& body);
    std::optional<QByteArray> getOne(const QString& queue);
    // Consumers and ready messages by passive declare.
    std::optional<QueueInfo> inspectQueue(const QString& queue) { return broker_ops::inspect(m_broker, queue); }

private:
    BrokerAddress m_broker;
};

} // namespace zarvi::test
