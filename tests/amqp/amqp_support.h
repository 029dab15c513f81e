#pragma once
#include "core/clock.h"
#include "tests/support/rabbitmq_fixture.h"
#include "utils/amqp/rabbit_mq_client.h"

#include <QJsonValue>
#include <QList>
#include <functional>
#include <memory>

namespace zarvi {
class HttpClient;
} // namespace zarvi

namespace zarvi::test {

inline BrokerEndpoint endpointOf(const BrokerAddress& address)
{
    return BrokerEndpoint{address.host, address.port, address.user, address.password};
}

// Generous limit for waits on real broker I/O; it only stops a hung test.
constexpr int kBrokerIoLimitMs = 60000;

// Starts the task and processes events until it ended (or the limit).
bool runToEnd(QCoro::Task<> task, int limitMs = kBrokerIoLimitMs);

// Processes events until `done`; while the client's worker is idle and
// nothing arrived, moves the fake clock to its next timer, so retries and
// reconnect attempts come without real waiting.
// Time stands still while the broker worker or `http` (when given) has work
// on its way: moving it then would let a time-out of the application's own
// fire before real I/O that has merely not landed yet.
bool driveUntil(const std::function<bool()>& done, FakeClock& clock, RabbitMQClient& client,
                int limitMs = kBrokerIoLimitMs, const HttpClient* http = nullptr);

// A handler that records every message and completes at once.
struct Recorder {
    QList<QJsonValue> messages;
    RabbitMQClient::Handler handler()
    {
        return [this](QJsonValue message) -> QCoro::Task<> {
            messages.append(message);
            co_return;
        };
    }
};

} // namespace zarvi::test
