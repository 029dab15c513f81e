// The handler service over a real broker: the user queue's callbacks and
// broadcast, the process queues, sign-out and a second user's sign-in.
#include "bootstrap/session_bootstrap.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/authentication/session_hooks.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "tests/amqp/amqp_support.h"
#include "tests/support/wait.h"
#include "utils/amqp/rabbit_mq_handler_service.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Each test talks to the broker through one client and one handler service. The service asks a
// lambda for its user, and that lambda reads the userId field, so a test signs a user in, out or
// over by assigning the field.
class HandlerServiceTest : public RabbitMqFixture {
protected:
    void SetUp() override
    {
        RabbitMqFixture::SetUp();
        // A skip in the base SetUp does not stop this one, so it has to return by itself. The
        // client then stays null, which is why TearDown tests it.
        if (IsSkipped())
            return;
        Clock::setInstance(&clock);
        // The lambda keeps its own copy of the endpoint, so the client does not depend on the
        // fixture's broker object.
        client = std::make_unique<RabbitMQClient>([endpoint = endpointOf(broker())] { return endpoint; });
        service = std::make_unique<RabbitMQHandlerService>(client.get());
        // The source is static and holds this fixture's address. TearDown has to clear it, or a
        // later reader would reach a fixture that is gone.
        RabbitMQHandlerService::setUserIdSource([this] { return userId; });
        // The service is also the context object, so the connection ends with it. The list records
        // the broadcast apart from the callbacks.
        QObject::connect(service.get(), &RabbitMQHandlerService::messageReceived, service.get(),
                         [this](const QJsonValue& message) { streamed.append(message); });
        userA = uniqueQueueName(QStringLiteral("user-a"));
        userB = uniqueQueueName(QStringLiteral("user-b"));
    }
    void TearDown() override
    {
        RabbitMQHandlerService::setUserIdSource({});
        // The service holds a plain pointer to the client, so it goes first.
        service.reset();
        if (client) {
            runToEnd(client->close());
            client.reset();
        }
        // Names that were never set are passed over: process is filled by one test only, and after
        // a skip all three are empty.
        for (const QString& queue : {userA, userB, process})
            if (!queue.isEmpty())
                broker_ops::remove(broker(), queue);
        Clock::setInstance(nullptr);
    }
    // Builds a callback that writes "tag:value". With the tag "addon", {"n":"1"} gives "addon:1"
    // and a bare text gives "addon:plain text". The list is held by reference and must outlive
    // every call.
    RabbitMQHandlerService::Callback recorder(QStringList& into, const QString& tag)
    {
        return [&into, tag](QJsonValue message) -> QCoro::Task<> {
            into.append(
                tag + QLatin1Char(':') +
                (message.isObject() ? message.toObject().value(QStringLiteral("n")).toString() : message.toString()));
            // Without a co_return the lambda would be no coroutine and could not return a Task.
            co_return;
        };
    }
    quint32 consumersOf(const QString& name)
    {
        // 9999 stands for a queue that cannot be inspected. It fails the comparisons with 0 and
        // with 1, so a missing queue never passes for one without consumers.
        const auto info = inspectQueue(name);
        return info ? info->consumers : 9999;
    }
    bool drained(const QString& name)
    {
        // A failed inspection counts as not drained, so a wait on this goes on.
        const auto info = inspectQueue(name);
        return info && info->messages == 0;
    }

    FakeClock clock;
    std::unique_ptr<RabbitMQClient> client;
    std::unique_ptr<RabbitMQHandlerService> service;
    // Empty while nobody is signed in.
    std::optional<QString> userId;
    QString userA, userB, process;
    QList<QJsonValue> streamed;
};

TEST_F(HandlerServiceTest, OneCallbackPerNameAndTextMessagesReachStreamAndCallbacks)
{
    userId = userA;
    QStringList calls;
    ASSERT_TRUE(runToEnd(service->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "old"))));
    // The same name again replaces the callback: "old" appears in none of the recorded calls.
    ASSERT_TRUE(runToEnd(service->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "addon"))));
    ASSERT_TRUE(runToEnd(service->setupListenerForApplyChanges(recorder(calls, "apply"))));
    EXPECT_EQ(service->callbackNames(), (QStringList{"addonResults", "applyChanges"}));
    // Three registrations still share one consumer on the user queue.
    EXPECT_EQ(consumersOf(userA), 1u);

    ASSERT_TRUE(publish(userA, R"({"n":"1"})"));
    ASSERT_TRUE(publish(userA, "plain text"));
    // Two messages for two callbacks make four calls.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 4; }, kBrokerIoLimitMs));
    EXPECT_EQ(calls, (QStringList{"addon:1", "apply:1", "addon:plain text", "apply:plain text"}));
    // The broadcast fires once per message, not once per callback, hence 2 and not 4.
    ASSERT_EQ(streamed.size(), 2);
    EXPECT_EQ(streamed.at(1), QJsonValue(QStringLiteral("plain text")));
}

TEST_F(HandlerServiceTest, AFailingCallbackNeitherStopsTheOthersNorRequeues)
{
    userId = userA;
    QStringList calls;
    auto failing = [&calls](QJsonValue) -> QCoro::Task<> {
        calls.append(QStringLiteral("failing"));
        throw std::runtime_error("callback broke");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and comes out where the task is awaited, not at the call.
        co_return;
    };
    ASSERT_TRUE(runToEnd(service->setupListener(QStringLiteral("first"), failing)));
    ASSERT_TRUE(runToEnd(service->setupListener(QStringLiteral("second"), recorder(calls, "second"))));
    ASSERT_TRUE(publish(userA, R"({"n":"x"})"));
    // Two calls alone would not show that the message left the queue, so the wait also asks for an
    // empty one.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2 && drained(userA); }, kBrokerIoLimitMs));
    EXPECT_EQ(calls, (QStringList{"failing", "second:x"}));
}

TEST_F(HandlerServiceTest, ListeningStateFollowsSetupAndDisconnect)
{
    QStringList calls;
    // Nobody signed in: the callback is kept, nothing is consumed.
    ASSERT_TRUE(runToEnd(service->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "a"))));
    EXPECT_FALSE(service->isUserQueueListening());
    EXPECT_EQ(client->activeConsumers(), 0);
    // A disconnect with nobody signed in and nothing consumed changes nothing.
    ASSERT_TRUE(runToEnd(service->disconnectAll()));
    // The callback registered before the sign-in survives, because this disconnect had nothing to
    // stop.
    EXPECT_EQ(service->callbackNames(), QStringList{"addonResults"});

    userId = userA;
    // A new user id alone starts no consumer; the next setupListener does.
    EXPECT_FALSE(service->isUserQueueListening());
    ASSERT_TRUE(runToEnd(service->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "a"))));
    EXPECT_TRUE(service->isUserQueueListening());
    EXPECT_EQ(service->subscribedUserQueueName(), userA);
    ASSERT_TRUE(runToEnd(service->disconnectAll()));
    EXPECT_FALSE(service->isUserQueueListening());
    // Disconnecting ends the consumer and drops the callbacks but leaves the client's connection
    // open.
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(service->callbackNames().isEmpty());
    EXPECT_EQ(consumersOf(userA), 0u);

    // After the disconnect the stream hears nothing until a callback registers.
    ASSERT_TRUE(publish(userA, R"({"n":"late"})"));
    // The message published above waited in the queue, so the new callback "b" gets it and the
    // dropped "a" does not.
    ASSERT_TRUE(runToEnd(service->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "b"))));
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 1; }, kBrokerIoLimitMs));
    EXPECT_EQ(calls, QStringList{"b:late"});
    EXPECT_EQ(streamed.size(), 1);
}

TEST_F(HandlerServiceTest, ProcessQueuesIgnoreBlankIdsAndKeepOneConsumer)
{
    // Kept in the member so that TearDown removes the queue.
    process = uniqueQueueName(QStringLiteral("process"));
    ASSERT_TRUE(runToEnd(service->subscribeProcessQueue(QStringLiteral("   "), Recorder().handler())));
    EXPECT_TRUE(client->handledQueues().isEmpty());
    // The blank id is turned away before the client is even initialized.
    EXPECT_FALSE(client->isInitialized());

    Recorder first, second;
    // The id is trimmed: the padded name leads to the same queue as the plain one in the next
    // call.
    ASSERT_TRUE(
        runToEnd(service->subscribeProcessQueue(QStringLiteral(" ") + process + QStringLiteral(" "), first.handler())));
    // A second subscription takes over the handler and adds no consumer, so only the second
    // recorder hears the message.
    ASSERT_TRUE(runToEnd(service->subscribeProcessQueue(process, second.handler())));
    EXPECT_EQ(consumersOf(process), 1u);
    ASSERT_TRUE(publish(process, R"({"status":"success"})"));
    ASSERT_TRUE(waitUntil([&] { return second.messages.size() == 1; }, kBrokerIoLimitMs));
    EXPECT_TRUE(first.messages.isEmpty());
    ASSERT_TRUE(runToEnd(service->unsubscribeProcessQueue(process)));
    EXPECT_FALSE(client->hasHandler(process));
    EXPECT_EQ(consumersOf(process), 0u);
}

TEST_F(HandlerServiceTest, ASecondUserNeverGetsTheFirstUsersMessages)
{
    struct Case {
        const char* name;
        bool signOutBetween;
        // Read only when signOutBetween is set.
        bool recordGoneAtSignOut;
    };
    const Case cases[] = {
        {"sign-out between", true, false},
        {"sign-out after the user record went", true, true},
        {"no sign-out between", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own pair of queues, so a message left by one cannot be counted in the
        // next. If an assertion ends the test early, TearDown removes the current pair.
        userA = uniqueQueueName(QStringLiteral("user-a"));
        userB = uniqueQueueName(QStringLiteral("user-b"));
        QStringList calls;
        userId = userA;
        ASSERT_TRUE(runToEnd(service->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "A"))));
        ASSERT_EQ(consumersOf(userA), 1u);
        if (c.signOutBetween) {
            // With the id gone, disconnectAll cannot learn the queue from the source; the consumer
            // on A's queue has to end all the same.
            if (c.recordGoneAtSignOut)
                userId.reset();
            ASSERT_TRUE(runToEnd(service->disconnectAll()));
        }
        userId = userB;
        // In the case without a sign-out, this call alone has to move the consumer from A's queue
        // to B's.
        ASSERT_TRUE(runToEnd(service->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "B"))));
        EXPECT_EQ(consumersOf(userA), 0u);
        EXPECT_EQ(consumersOf(userB), 1u);

        ASSERT_TRUE(publish(userA, R"({"n":"for-a"})"));
        ASSERT_TRUE(publish(userB, R"({"n":"for-b"})"));
        ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("B:for-b")); }, kBrokerIoLimitMs));
        EXPECT_EQ(calls, QStringList{"B:for-b"});
        // A's message waits in A's own queue.
        const auto info = inspectQueue(userA);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->messages, 1u);
        // Drops B's callback and consumer before the queues go and the next case starts.
        ASSERT_TRUE(runToEnd(service->disconnectAll()));
        broker_ops::remove(broker(), userA);
        broker_ops::remove(broker(), userB);
    }
}

} // namespace

namespace {

// The hooks the bootstrap installs reach the registered service.
TEST_F(HandlerServiceTest, TheInstalledSignOutHookStopsTheUserQueue)
{
    SessionBootstrap::install();
    // Has to follow install(), which sets a user id source of its own.
    RabbitMQHandlerService::setUserIdSource([this] { return userId; });
    userId = userA;
    // The hooks find their service through the container, so the test registers a second one
    // there, on the same client, and leaves the fixture's alone.
    auto* registered =
        ServiceContainer::instance().put<RabbitMQHandlerService>(new RabbitMQHandlerService(client.get()), true);
    QStringList calls;
    ASSERT_TRUE(runToEnd(registered->setupListener(RabbitMQHandlerService::kAddonResults, recorder(calls, "A"))));
    ASSERT_EQ(consumersOf(userA), 1u);
    userId.reset(); // the user record is gone before the broker step of the sign-out
    ASSERT_TRUE(Session::hooks().disconnectBroker);
    ASSERT_TRUE(runToEnd(Session::hooks().disconnectBroker()));
    EXPECT_EQ(consumersOf(userA), 0u);
    EXPECT_FALSE(registered->isUserQueueListening());
    ASSERT_TRUE(AppShutdownService::steps().disconnectBrokerHandler);
    // The shutdown step runs after the sign-out has already stopped the queue and must still come
    // to its end.
    ASSERT_TRUE(runToEnd(AppShutdownService::steps().disconnectBrokerHandler()));
    // The container, the hooks and the steps outlive the test. The registered service also points
    // to the fixture's client, so it has to go before TearDown destroys that.
    ServiceContainer::instance().remove<RabbitMQHandlerService>();
    ServiceContainer::instance().remove<SessionWarmUp>();
    Session::reset();
    AppShutdownService::resetForTests();
}

} // namespace
