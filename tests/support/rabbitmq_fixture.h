#pragma once
#include <QByteArray>
#include <QString>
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

private:
    BrokerAddress m_broker;
};

} // namespace zarvi::test
