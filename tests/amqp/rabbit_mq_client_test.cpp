// The broker client against real RabbitMQ brokers: the suite's shared one,
// and a private one for the tests that cut connections or restart it.
#include "core/completer.h"
#include "tests/amqp/amqp_support.h"
#include "tests/support/private_rabbitmq.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

class RabbitMqClientTest : public RabbitMqFixture {
protected:
    // A skip in the base SetUp returns only from that function, so it has to be checked here.
    // `client` then stays null, which TearDown allows for.
    void SetUp() override
    {
        RabbitMqFixture::SetUp();
        if (IsSkipped())
            return;
        Clock::setInstance(&clock);
        const BrokerEndpoint endpoint = endpointOf(broker());
        // The client asks for the endpoint when it connects, so counting the calls counts
        // connection attempts.
        client = std::make_unique<RabbitMQClient>([this, endpoint] {
            ++connects;
            return endpoint;
        });
    }
    // The client goes first, while the fake clock is still installed and before its queues are
    // removed, so that it does not see them vanish under a live consumer.
    void TearDown() override
    {
        if (client) {
            runToEnd(client->close());
            client.reset();
        }
        for (const QString& queue : queues)
            broker_ops::remove(broker(), queue);
        Clock::setInstance(nullptr);
    }
    // Only makes a name and notes it for removal in TearDown; the queue itself comes into being
    // when something declares it.
    QString queue(const QString& prefix)
    {
        queues.append(uniqueQueueName(prefix));
        return queues.last();
    }
    // True means that the task ended within the limit, not that the queue is being consumed:
    // runToEnd swallows exceptions, and a refused consume ends the task as well. Tests that care
    // ask hasConsumer afterwards.
    bool listen(RabbitMQClient::Handler handler, const QString& name)
    {
        return runToEnd(client->listenToQueue(std::move(handler), name));
    }
    // 9999 stands for a queue that could not be inspected. A missing queue thus fails a comparison
    // with 0 or 1 and is not mistaken for one without consumers.
    quint32 consumersOf(const QString& name)
    {
        const auto info = inspectQueue(name);
        return info ? info->consumers : 9999;
    }
    // Uses the same 9999 marker, so a wait for 0 cannot succeed on a queue that does not exist.
    quint32 readyIn(const QString& name)
    {
        const auto info = inspectQueue(name);
        return info ? info->messages : 9999;
    }

    // Declared before the client, so it is destroyed after it.
    FakeClock clock;
    std::unique_ptr<RabbitMQClient> client;
    int connects = 0;
    QStringList queues;
};

TEST_F(RabbitMqClientTest, DeclaresDurableQueueWithPriorityTenAsUnsignedOctet)
{
    const QString name = queue(QStringLiteral("shape"));
    Recorder recorder;
    ASSERT_TRUE(listen(recorder.handler(), name));
    ASSERT_TRUE(client->hasConsumer(name));
    // The broker accepts only an equivalent re-declare: durable, 'B' 10.
    EXPECT_TRUE(broker_ops::declare(broker(), name, true, {{"x-max-priority", 'B', 10}}));
    // Each of these three differs from the real declaration in one point: not durable, priority 9,
    // no arguments. A refusal shows that the broker really holds that property.
    EXPECT_FALSE(broker_ops::declare(broker(), name, false, {{"x-max-priority", 'B', 10}}));
    EXPECT_FALSE(broker_ops::declare(broker(), name, true, {{"x-max-priority", 'B', 9}}));
    EXPECT_FALSE(broker_ops::declare(broker(), name, true, {}));
    // The type is checked because the same number in another integer type would pass a comparison
    // of values.
    EXPECT_EQ(RabbitMQClient::defaultArguments().value(QStringLiteral("x-max-priority")).typeId(),
              int(QMetaType::UChar));
}

TEST_F(RabbitMqClientTest, RepeatedListensLeaveOneConsumerAndTheLastHandler)
{
    const QString name = queue(QStringLiteral("twice"));
    Recorder first, second, third;
    ASSERT_TRUE(listen(first.handler(), name));
    ASSERT_TRUE(listen(second.handler(), name));
    EXPECT_EQ(consumersOf(name), 1u);

    // Two listens at once: still one consumer.
    const QString both = queue(QStringLiteral("concurrent"));
    // Both tasks start running when they are created, so the second listen begins while the first
    // is still waiting for the broker. The handler given last, `third`, is the one that must
    // receive.
    auto a = client->listenToQueue(first.handler(), both);
    auto b = client->listenToQueue(third.handler(), both);
    ASSERT_TRUE(runToEnd(std::move(a)));
    ASSERT_TRUE(runToEnd(std::move(b)));
    EXPECT_EQ(consumersOf(both), 1u);

    ASSERT_TRUE(publish(name, R"({"n":1})"));
    // By now the second handler has replaced the first on this queue, so the first one's list must
    // stay empty.
    ASSERT_TRUE(waitUntil([&] { return second.messages.size() == 1; }, kBrokerIoLimitMs));
    EXPECT_TRUE(first.messages.isEmpty());
    ASSERT_TRUE(publish(both, R"({"n":2})"));
    ASSERT_TRUE(waitUntil([&] { return third.messages.size() == 1; }, kBrokerIoLimitMs));
}

TEST_F(RabbitMqClientTest, StopThenListenLeavesOneConsumer)
{
    const QString name = queue(QStringLiteral("restop"));
    Recorder recorder;
    ASSERT_TRUE(listen(recorder.handler(), name));
    ASSERT_TRUE(runToEnd(client->stopListening(name)));
    EXPECT_FALSE(client->hasHandler(name));
    EXPECT_EQ(consumersOf(name), 0u);
    ASSERT_TRUE(listen(recorder.handler(), name));
    EXPECT_EQ(consumersOf(name), 1u);
    // Counted in the client, while consumersOf asks the broker. The two together show that the
    // stopped consumer left nothing behind on either side.
    EXPECT_EQ(client->activeConsumers(), 1);
}

TEST_F(RabbitMqClientTest, BodiesArriveAsJsonOrAsText)
{
    struct Case {
        QByteArray body;
        QJsonValue expected;
    };
    // Four kinds of body: a JSON object, text that does not parse and arrives unchanged, an empty
    // body that becomes an empty string and not null, and a bare number, which counts as JSON too.
    const QList<Case> cases = {
        {R"({"process_id":"p1","status":"success"})", QJsonObject{{"process_id", "p1"}, {"status", "success"}}},
        {"not json {", QJsonValue(QStringLiteral("not json {"))},
        {"", QJsonValue(QString())},
        {"42", QJsonValue(42)},
    };
    const QString name = queue(QStringLiteral("bodies"));
    Recorder recorder;
    ASSERT_TRUE(listen(recorder.handler(), name));
    for (const Case& c : cases)
        ASSERT_TRUE(publish(name, c.body));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == cases.size(); }, kBrokerIoLimitMs));
    // Comparing by index relies on order: a single queue with a single consumer delivers messages
    // of equal priority as they were published.
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(recorder.messages.at(i), cases.at(i).expected) << "body " << cases.at(i).body.constData();
    ASSERT_TRUE(waitUntil([&] { return readyIn(name) == 0; }, kBrokerIoLimitMs));
}

// One message goes through three deliveries: the first throws, the second hangs until the time
// limit, the third returns. `outcomes` collects what the client told the broker after each, true
// for an acknowledgement.
TEST_F(RabbitMqClientTest, FailingOrOverrunningHandlerRejectsAndTheMessageComesBack)
{
    const QString name = queue(QStringLiteral("reject"));
    int calls = 0;
    QList<bool> outcomes;
    QObject::connect(client.get(), &RabbitMQClient::messageProcessed, client.get(),
                     [&](const QString&, bool acked) { outcomes.append(acked); });
    // Left uncompleted until the end of the test, so the second delivery can only finish through
    // the client's time limit.
    Completer<bool> slow;
    auto handler = [&](QJsonValue) -> QCoro::Task<> {
        ++calls;
        if (calls == 1)
            throw std::runtime_error("first delivery fails");
        if (calls == 2) {
            auto waiting = slow.future();
            (void)co_await waiting; // overruns the 45 s limit
        }
        co_return;
    };
    ASSERT_TRUE(listen(handler, name));
    ASSERT_TRUE(publish(name, R"({"status":"processing"})"));
    // The failure rejects with requeue: the second delivery arrives.
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }, kBrokerIoLimitMs));
    EXPECT_EQ(outcomes, QList<bool>{false});
    // Stops one millisecond short of the limit, at 44,999 of 45,000 ms. There must still be one
    // outcome, and the single millisecond added below brings the second.
    clock.advance(RabbitMQClient::kHandlerLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.size(), 1);
    clock.advance(1);
    // The overrun rejects too: a third delivery, handled in time.
    ASSERT_TRUE(waitUntil([&] { return calls == 3 && outcomes.size() == 3; }, kBrokerIoLimitMs));
    // False for the exception, false for the overrun, true for the delivery that returned.
    EXPECT_EQ(outcomes, (QList<bool>{false, false, true}));
    slow.complete(true); // the late end changes nothing
    ASSERT_TRUE(waitUntil([&] { return readyIn(name) == 0; }, kBrokerIoLimitMs));
    // The late completion resumes the second handler, but its message was already rejected and
    // redelivered, so no fourth call may follow.
    EXPECT_EQ(calls, 3);
}

// The handler fails each time, so what ends the redelivery is the client's own count. Four
// deliveries are rejected and the fifth is acknowledged despite its failure, which takes the
// message off the queue. The wait on `acks == 1` therefore ends at the fifth call.
TEST_F(RabbitMqClientTest, PoisonMessageIsDroppedAtItsFifthDelivery)
{
    const QString name = queue(QStringLiteral("poison"));
    int calls = 0;
    int acks = 0;
    QObject::connect(client.get(), &RabbitMQClient::messageProcessed, client.get(),
                     [&](const QString&, bool acked) { acks += acked ? 1 : 0; });
    // The co_return after the throw is never reached, but it is what makes the lambda a coroutine.
    // The exception then travels in the task and is not thrown out of the call itself.
    auto handler = [&](QJsonValue) -> QCoro::Task<> {
        ++calls;
        throw std::runtime_error("always fails");
        co_return;
    };
    ASSERT_TRUE(listen(handler, name));
    ASSERT_TRUE(publish(name, R"({"status":"broken"})"));
    ASSERT_TRUE(waitUntil([&] { return acks == 1; }, kBrokerIoLimitMs));
    EXPECT_EQ(calls, RabbitMQClient::kPoisonDeliveries);
    // Gone from the queue, and no sixth delivery follows.
    ASSERT_TRUE(waitUntil([&] { return readyIn(name) == 0; }, kBrokerIoLimitMs));
    Recorder after;
    // Listening again swaps the handler. Were the failing message still queued, `after` would
    // receive it along with the new one, and a call of the old handler would raise `calls`.
    ASSERT_TRUE(listen(after.handler(), name));
    ASSERT_TRUE(publish(name, R"({"status":"next"})"));
    ASSERT_TRUE(waitUntil([&] { return after.messages.size() == 1; }, kBrokerIoLimitMs));
    EXPECT_EQ(calls, RabbitMQClient::kPoisonDeliveries);
}

TEST_F(RabbitMqClientTest, QueueDeclaredWithOtherArgumentsIsStillConsumedAndOthersKeepTheirs)
{
    const QString plain = queue(QStringLiteral("plain"));
    const QString other = queue(QStringLiteral("other-args"));
    // Declared beforehand with priority 5, so the client's own declaration with 10 does not match,
    // and a broker answers such a mismatch by closing the channel.
    ASSERT_TRUE(broker_ops::declare(broker(), other, true, {{"x-max-priority", 'B', 5}}));
    Recorder a, b;
    // The ordinary queue is consumed first, so that its consumer is already there to be harmed if
    // the mismatch on the other queue closed a channel they share.
    ASSERT_TRUE(listen(a.handler(), plain));
    ASSERT_TRUE(listen(b.handler(), other));
    EXPECT_TRUE(client->hasConsumer(other));
    EXPECT_EQ(consumersOf(other), 1u);
    EXPECT_EQ(consumersOf(plain), 1u);
    ASSERT_TRUE(publish(plain, R"({"q":"plain"})"));
    ASSERT_TRUE(publish(other, R"({"q":"other"})"));
    ASSERT_TRUE(waitUntil([&] { return a.messages.size() == 1 && b.messages.size() == 1; }, kBrokerIoLimitMs));
}

// Another connection's exclusive consumer: the broker refuses every other
// consume of that queue and closes the refused consumer's channel.
class ExclusiveConsumer {
public:
    // Every step is chained through `ok`, so after a failure the later ones are skipped and the
    // caller checks one flag. The queue gets the same arguments as the client's default, which
    // leaves exclusivity as the only ground for a refusal.
    ExclusiveConsumer(const BrokerAddress& broker, const QString& queue)
    {
        ok = broker_ops::declare(broker, queue, true, {{"x-max-priority", 'B', 10}});
        state = amqp_new_connection();
        amqp_socket_t* socket = amqp_tcp_socket_new(state);
        ok = ok && amqp_socket_open(socket, broker.host.toUtf8().constData(), broker.port) == AMQP_STATUS_OK;
        // The 0 after the frame size turns heartbeats off. Nothing reads from this connection
        // between the constructor and release(), so with heartbeats on the broker could drop it as
        // dead.
        ok = ok && amqp_login(state, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, broker.user.toUtf8().constData(),
                              broker.password.toUtf8().constData())
                           .reply_type == AMQP_RESPONSE_NORMAL;
        if (!ok)
            return;
        amqp_channel_open(state, 1);
        // Kept in a variable because amqp_bytes_t only points at the characters and does not copy
        // them.
        const QByteArray name = queue.toUtf8();
        // The empty tag lets the broker choose one. The three flags are no-local, no-ack and
        // exclusive, and only the last is set.
        amqp_basic_consume(state, 1, amqp_bytes_t{size_t(name.size()), const_cast<char*>(name.constData())},
                           amqp_empty_bytes, 0, 0, 1, amqp_empty_table);
        ok = amqp_get_rpc_reply(state).reply_type == AMQP_RESPONSE_NORMAL;
    }
    ~ExclusiveConsumer() { release(); }
    // Can be called twice: the test calls it to free the queue, and the destructor finds the null
    // pointer and returns. Closing the connection is what ends the exclusive consumer.
    void release()
    {
        if (!state)
            return;
        amqp_connection_close(state, AMQP_REPLY_SUCCESS);
        amqp_destroy_connection(state);
        state = nullptr;
    }
    bool ok = false;
    // Set as soon as the connection object exists, so release() also frees it after a failed
    // login.
    amqp_connection_state_t state = nullptr;
};

TEST_F(RabbitMqClientTest, AConsumeChannelClosedByTheBrokerIsNoticedAtOnceAndTheOthersResubscribed)
{
    const QString kept = queue(QStringLiteral("kept"));
    const QString taken = queue(QStringLiteral("taken"));
    Recorder a, b;
    ASSERT_TRUE(listen(a.handler(), kept));
    // Taken after `kept` is already consumed and before the client asks for `taken`, so the
    // refusal strikes a channel that has a working consumer on it.
    ExclusiveConsumer holder(broker(), taken);
    ASSERT_TRUE(holder.ok);
    // The refused consume closes the shared consume channel, and the
    // consumer of `kept` with it.
    ASSERT_TRUE(listen(b.handler(), taken));
    EXPECT_TRUE(client->hasHandler(taken));
    EXPECT_FALSE(client->hasConsumer(taken));
    // Noticed without any timer: `kept` is consumed again, and the refused
    // queue is not retried in a loop.
    ASSERT_TRUE(
        waitUntil([&] { return client->hasConsumer(kept) && client->workerCallsInFlight() == 0; }, kBrokerIoLimitMs));
    EXPECT_EQ(clock.pendingTimers(), 1) << "only the health check is armed";
    ASSERT_TRUE(publish(kept, R"({"still":"here"})"));
    ASSERT_TRUE(waitUntil([&] { return a.messages.size() == 1; }, kBrokerIoLimitMs));
    EXPECT_EQ(consumersOf(kept), 1u);

    // Once the other consumer has gone, an explicit listen consumes the queue.
    holder.release();
    // The broker drops the consumer some time after the connection closes. Listening before its
    // count reaches 0 could be refused once more.
    ASSERT_TRUE(waitUntil([&] { return consumersOf(taken) == 0; }, kBrokerIoLimitMs));
    ASSERT_TRUE(listen(b.handler(), taken));
    EXPECT_TRUE(client->hasConsumer(taken));
    EXPECT_TRUE(client->hasConsumer(kept));
}

TEST_F(RabbitMqClientTest, AQueueDeletedOnTheBrokerEndsItsConsumerAndStopStillForgetsTheHandler)
{
    const QString name = queue(QStringLiteral("deleted"));
    Recorder recorder;
    ASSERT_TRUE(listen(recorder.handler(), name));
    // Removed over a separate connection, so the client learns of it only from the broker.
    ASSERT_TRUE(broker_ops::remove(broker(), name));
    // The broker's cancel ends the consumer; the handler stays registered.
    ASSERT_TRUE(waitUntil([&] { return !client->hasConsumer(name); }, kBrokerIoLimitMs));
    EXPECT_TRUE(client->hasHandler(name));
    // Stopping must also work when no consumer is left to cancel, since the handler entry is what
    // a later connect goes by.
    ASSERT_TRUE(runToEnd(client->stopListening(name)));
    EXPECT_FALSE(client->hasHandler(name));
    // A later connect does not consume it again.
    ASSERT_TRUE(runToEnd(client->close()));
    // Connecting consumes the queues of all registered handlers and declares them on the way. A
    // handler left behind would therefore bring the deleted queue back, which the inspection below
    // would show.
    ASSERT_TRUE(runToEnd(client->initialize()));
    EXPECT_FALSE(client->hasConsumer(name));
    EXPECT_FALSE(inspectQueue(name).has_value()) << "nothing declared the queue again";
}

TEST_F(RabbitMqClientTest, HealthCheckEveryThreeMinutesKeepsAHealthyConnection)
{
    const QString name = queue(QStringLiteral("health"));
    Recorder recorder;
    ASSERT_TRUE(listen(recorder.handler(), name));
    for (int tick = 0; tick < 3; ++tick) {
        clock.advance(RabbitMQClient::kHealthCheckIntervalMs);
        // Lets each check finish before the next interval passes, so that three separate checks
        // run and none meets one still on its way.
        ASSERT_TRUE(waitUntil([&] { return client->workerCallsInFlight() == 0; }, kBrokerIoLimitMs));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(client->isConnected());
    EXPECT_FALSE(client->isReconnecting());
    EXPECT_TRUE(client->hasHealthCheck());
    // One connection attempt in all: a check that wrongly found the connection dead would have led
    // to a second.
    EXPECT_EQ(connects, 1);
    // The alive check's own channel leaves the consumer alone.
    ASSERT_TRUE(publish(name, R"({"n":1})"));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 1; }, kBrokerIoLimitMs));
}

TEST_F(RabbitMqClientTest, ConcurrentInitializeMakesOneConnection)
{
    // Both calls are made before the event loop runs, so the second meets a connect in progress
    // and has to join it, not open its own.
    auto first = client->initialize();
    auto second = client->initialize();
    ASSERT_TRUE(runToEnd(std::move(first)));
    ASSERT_TRUE(runToEnd(std::move(second)));
    EXPECT_TRUE(client->isInitialized());
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(client->hasHealthCheck());
}

// Closing differs from stopListening: the consumer and the health check go, but the handler stays
// registered, and that is what lets initialize() pick the queue up again without another listen.
TEST_F(RabbitMqClientTest, CloseKeepsHandlersAndInitializeConsumesThemAgain)
{
    const QString name = queue(QStringLiteral("reopen"));
    Recorder recorder;
    ASSERT_TRUE(listen(recorder.handler(), name));
    ASSERT_TRUE(runToEnd(client->close()));
    EXPECT_TRUE(client->hasHandler(name));
    EXPECT_FALSE(client->hasConsumer(name));
    EXPECT_FALSE(client->hasHealthCheck());
    // The broker notices the closed connection a little later than the client does, hence a wait
    // and not a direct comparison.
    ASSERT_TRUE(waitUntil([&] { return consumersOf(name) == 0; }, kBrokerIoLimitMs));
    ASSERT_TRUE(runToEnd(client->initialize()));
    EXPECT_TRUE(client->hasConsumer(name));
    ASSERT_TRUE(publish(name, R"({"again":true})"));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 1; }, kBrokerIoLimitMs));
}

// ---- without the suite broker

class SilentPeerTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override { Clock::setInstance(nullptr); }
    FakeClock clock;
};

TEST_F(SilentPeerTest, CloseDuringAConnectToASilentListenerEndsAtOnceAndLeavesNoConnection)
{
    // The TCP connection succeeds but no handshake answer follows, which holds the client inside
    // its connect until a time-out or a close.
    QTcpServer silent; // accepts and never answers the protocol header
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const int port = silent.serverPort();
    RabbitMQClient client([port] { return BrokerEndpoint{QStringLiteral("127.0.0.1"), port, "guest", "guest"}; });
    bool failed = false;
    // Catches the error itself because runToEnd discards exceptions; `failed` is the only trace
    // that initialize() ended with a BrokerConnectError.
    auto initializing = [&]() -> QCoro::Task<> {
        try {
            auto initializing = client.initialize();
            co_await initializing;
        } catch (const BrokerConnectError&) {
            failed = true;
        }
    };
    // The task starts at once and is kept, so that its end can be awaited after the close.
    auto running = initializing();
    // A connection arriving at the listener shows that the client has got as far as the handshake.
    // Closing earlier would test another stage of the connect.
    ASSERT_TRUE(
        waitUntil([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(10); }, kBrokerIoLimitMs));
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(runToEnd(client.close(), kBrokerIoLimitMs));
    // Well within the 5 s handshake time-out the close would otherwise wait for.
    EXPECT_LT(elapsed.elapsed(), RabbitMQClient::kIoTimeoutMs);
    // The interrupted initialize() must end too, and with an error: a caller waiting on it may
    // neither hang nor take the client for connected.
    ASSERT_TRUE(runToEnd(std::move(running)));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.isInitialized());
    // Nothing reconnects after the close.
    QCoreApplication::processEvents();
    EXPECT_FALSE(client.isReconnecting());
    EXPECT_FALSE(client.hasReconnectTimer());
}

// The listen ends without a consumer but keeps its handler, which leaves the client trying to
// reconnect. Disposing at that point has to stop those attempts as well as the timers.
TEST_F(SilentPeerTest, DisposeStopsEverythingAndNothingReconnects)
{
    const int port = freeTcpPort(); // nothing listens
    int connects = 0;
    RabbitMQClient client([&] {
        ++connects;
        return BrokerEndpoint{QStringLiteral("127.0.0.1"), port, "guest", "guest"};
    });
    Recorder recorder;
    bool listened = false;
    auto listening = [&]() -> QCoro::Task<> {
        auto subscribing = client.listenToQueue(recorder.handler(), QStringLiteral("q"));
        co_await subscribing;
        listened = true;
    };
    auto running = listening();
    // Needs the moving clock: retries wait on fake timers, which would not fire with waitUntil
    // alone.
    ASSERT_TRUE(driveUntil([&] { return listened; }, clock, client));
    EXPECT_TRUE(client.hasHandler(QStringLiteral("q")));
    EXPECT_FALSE(client.hasConsumer(QStringLiteral("q")));
    ASSERT_TRUE(waitUntil([&] { return client.isReconnecting(); }, kBrokerIoLimitMs));
    client.dispose();
    ASSERT_TRUE(waitUntil([&] { return client.workerCallsInFlight() == 0; }, kBrokerIoLimitMs));
    // Read only once the worker is idle, so an attempt already under way is not taken for a new
    // one. The minute that follows gives a leftover timer the chance to fire and raise the count.
    const int before = connects;
    clock.advance(60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(connects, before);
    EXPECT_FALSE(client.hasReconnectTimer());
    EXPECT_FALSE(client.hasHealthCheck());
}

// ---- a private broker: cut connections, restarts

class PrivateBrokerTest : public ::testing::Test {
protected:
    // If the broker does not start, the ASSERT returns before the client is made, and TearDown
    // skips the null pointer. The callback asks for the address at each call and keeps no copy, so
    // it follows the broker through restarts.
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ASSERT_TRUE(broker.start()) << broker.logText().toStdString();
        client = std::make_unique<RabbitMQClient>([this] { return endpointOf(broker.address()); });
    }
    void TearDown() override
    {
        if (client) {
            runToEnd(client->close());
            client.reset();
        }
        Clock::setInstance(nullptr);
    }
    quint32 consumersOf(const QString& name)
    {
        const auto info = broker_ops::inspect(broker.address(), name);
        return info ? info->consumers : 9999;
    }
    // Members are destroyed in reverse order: the client first, then the broker it talks to, then
    // the clock.
    FakeClock clock;
    PrivateRabbitMq broker;
    std::unique_ptr<RabbitMQClient> client;
};

TEST_F(PrivateBrokerTest, ListenWhileTheBrokerIsDownConsumesAfterReconnect)
{
    broker.stop();
    Recorder recorder;
    bool listened = false;
    auto listening = [&]() -> QCoro::Task<> {
        auto subscribing = client->listenToQueue(recorder.handler(), QStringLiteral("later"));
        co_await subscribing;
        listened = true;
    };
    auto running = listening();
    // The listen must end even though no broker answers; the clock is moved so that its retries
    // pass without real waiting.
    ASSERT_TRUE(driveUntil([&] { return listened; }, clock, *client));
    EXPECT_TRUE(client->hasHandler(QStringLiteral("later")));
    EXPECT_FALSE(client->hasConsumer(QStringLiteral("later")));
    ASSERT_TRUE(broker.start());
    // No second listen is made. The kept handler and the reconnect timer, fired by the moving
    // clock, have to produce the consumer.
    ASSERT_TRUE(driveUntil([&] { return client->hasConsumer(QStringLiteral("later")); }, clock, *client));
    EXPECT_FALSE(client->isReconnecting());
    EXPECT_EQ(consumersOf(QStringLiteral("later")), 1u);
    ASSERT_TRUE(broker_ops::publish(broker.address(), QStringLiteral("later"), R"({"after":"reconnect"})"));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 1; }, kBrokerIoLimitMs));
}

TEST_F(PrivateBrokerTest, AfterCutConnectionsAndARestartEveryQueueIsConsumedAgainAndNothingIsLost)
{
    const QStringList names = {QStringLiteral("user-a"), QStringLiteral("proc-1"), QStringLiteral("proc-2")};
    // The "n" values per queue in order of arrival, so that losses, repeats and swaps all show in
    // the final comparison.
    QHash<QString, QStringList> received;
    for (const QString& name : names) {
        // `name` is captured by value because the handler outlives the loop's reference, while
        // `received` is shared by all three handlers.
        auto handler = [&received, name](QJsonValue message) -> QCoro::Task<> {
            received[name].append(message.toObject().value(QStringLiteral("n")).toString());
            co_return;
        };
        ASSERT_TRUE(runToEnd(client->listenToQueue(handler, name)));
        ASSERT_TRUE(client->hasConsumer(name));
    }
    // A failed ASSERT returns from this lambda only, not from the test; the missing message then
    // shows up in the waits below.
    auto publishAll = [&](const QString& n) {
        for (const QString& name : names)
            ASSERT_TRUE(broker_ops::publish(broker.address(), name, QJsonDocument(QJsonObject{{"n", n}}).toJson()));
    };
    // Asks for the exact number: a queue that got its message twice has 2 where 1 is expected, and
    // the wait runs into its limit.
    auto allHave = [&](int count) {
        for (const QString& name : names)
            if (received.value(name).size() != count)
                return false;
        return true;
    };
    auto allConsumed = [&] {
        for (const QString& name : names)
            if (!client->hasConsumer(name))
                return false;
        return true;
    };

    // The broker cuts every connection: noticed, reconnected, consumed again.
    ASSERT_TRUE(broker.closeAllConnections());
    // Waits until the loss is noticed. Before that, hasConsumer could still answer from the old
    // connection, and the messages would not be published into the gap.
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }, kBrokerIoLimitMs));
    publishAll(QStringLiteral("while-cut"));
    ASSERT_TRUE(driveUntil([&] { return allConsumed() && allHave(1); }, clock, *client));
    for (const QString& name : names)
        EXPECT_EQ(consumersOf(name), 1u) << name.toStdString();

    // A restart: persistent messages published meanwhile all arrive.
    broker.stop();
    // The client must have seen the stop before the broker comes back, so that what follows is a
    // real reconnect.
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }, kBrokerIoLimitMs));
    ASSERT_TRUE(broker.start());
    publishAll(QStringLiteral("after-restart"));
    ASSERT_TRUE(driveUntil([&] { return allConsumed() && allHave(2); }, clock, *client));
    for (const QString& name : names) {
        // Exact lists: each message once, in order, with nothing from before the restart delivered
        // again.
        EXPECT_EQ(received.value(name), (QStringList{QStringLiteral("while-cut"), QStringLiteral("after-restart")}));
        EXPECT_EQ(consumersOf(name), 1u);
    }
}

} // namespace
