#include "tests/amqp/amqp_support.h"

#include "tests/support/wait.h"
#include "utils/network/http_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace zarvi::test {

namespace {
QCoro::Task<> markEnd(QCoro::Task<> task, std::shared_ptr<bool> ended)
{
    try {
        co_await task;
    } catch (...) {
    }
    *ended = true;
}
} // namespace

bool runToEnd(QCoro::Task<> task, int limitMs)
{
    auto ended = std::make_shared<bool>(false);
    markEnd(std::move(task), ended);
    return waitUntil([ended] { return *ended; }, limitMs);
}

bool driveUntil(const std::function<bool()>& done, FakeClock& clock, RabbitMQClient& client, int limitMs,
                const HttpClient* http)
{
    QDeadlineTimer deadline(limitMs);
    int idleRounds = 0;
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        const auto quiet = [&] {
            return client.workerCallsInFlight() == 0 && (!http || http->requestsInFlight() == 0);
        };
        if (!quiet()) {
            idleRounds = 0;
            continue;
        }
        // Let arrivals of the worker land before time moves on.
        if (++idleRounds < 10)
            continue;
        idleRounds = 0;
        const qint64 next = clock.nextDueInMs();
        if (next >= 0)
            // A delivery handled on the way may start a REST call: time
            // stops there, so its time-outs are not run out by this step.
            clock.advanceWhile(std::max<qint64>(next, 1), quiet);
    }
    return true;
}

} // namespace zarvi::test
