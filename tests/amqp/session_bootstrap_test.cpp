// The session bootstrap on the fake clock, with a broker that cannot be
// reached (a free port nobody listens on).
#include "bootstrap/session_bootstrap.h"
#include "core/completer.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "tests/amqp/amqp_support.h"
#include "tests/support/private_rabbitmq.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/amqp/rabbit_mq_handler_service.h"
#include "utils/storage/key_value_store.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The outcome of a task that the test starts without awaiting it. The test and the tracking
// coroutine share it, so either may finish first.
struct Ended {
    bool done = false;
    bool failed = false;
};

// Awaits the task and turns its end into two flags. Both parameters are taken by value and so live
// in the coroutine's frame while it is suspended.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Ended> ended)
{
    try {
        co_await task;
    } catch (...) {
        // Set before done, so whoever sees done can already rely on failed. The exception stops
        // here.
        ended->failed = true;
    }
    ended->done = true;
}

// QCoro tasks begin at once and run on when their Task object is dropped, so the caller gets the
// flags back while the work is still going. A task that never suspends is already done on return.
std::shared_ptr<Ended> start(QCoro::Task<> task)
{
    auto ended = std::make_shared<Ended>();
    track(std::move(task), ended);
    return ended;
}

// Runs the bootstrap on a real key-value store in a temporary folder, a fake clock and a client
// whose connects fail. The bootstrap, the container and the hooks are static state, so whatever a
// test puts there has to be undone in TearDown.
class SessionBootstrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ASSERT_TRUE(store.open(folder.path()));
        // The repository gets the store that signIn writes to, so writing the record is all a
        // sign-in takes here.
        ServiceContainer::instance().put<AuthenticationRepository>(
            new AuthenticationRepository(ServiceContainer::instance(), nullptr, &store), true);
        const int port = freeTcpPort(); // nobody listens: the broker is down
        client = std::make_unique<RabbitMQClient>([this, port] {
            // Counts how often the client asks for its endpoint. Zero therefore means that no
            // connect was begun.
            ++connects;
            return BrokerEndpoint{QStringLiteral("127.0.0.1"), port, "guest", "guest"};
        });
        SessionBootstrap::setBrokerClient(client.get());
    }
    void TearDown() override
    {
        ServiceContainer& container = ServiceContainer::instance();
        // The handler service was built on the client, so it leaves the container while the client
        // still exists.
        container.remove<RabbitMQHandlerService>();
        container.remove<SessionWarmUp>();
        container.remove<AuthenticationRepository>();
        // The parts hold lambdas that refer to locals of a test that has returned. They are
        // cleared before the reset below, which would otherwise call a leftover resetApplyQueue.
        SessionBootstrap::parts() = {};
        (void)start(SessionBootstrap::resetQueuesOnLogout());
        // The bootstrap keeps a plain pointer, which must be gone before the client is destroyed.
        SessionBootstrap::setBrokerClient(nullptr);
        RabbitMQHandlerService::setUserIdSource({});
        Session::reset();
        AppShutdownService::resetForTests();
        client.reset();
        Clock::setInstance(nullptr);
    }
    // An empty id still writes a record, one whose id is blank; the give-up test depends on that.
    void signIn(const QString& id) { store.write(QStringLiteral("currentUser"), QJsonObject{{"id", id}}); }
    // For waits that need the fake clock to move; waitUntil serves where the clock can stand
    // still.
    bool drive(const std::function<bool()>& done) { return driveUntil(done, clock, *client); }

    FakeClock clock;
    // Declared before the store, so the folder is destroyed after it.
    TempDir folder;
    KeyValueStore store;
    std::unique_ptr<RabbitMQClient> client;
    int connects = 0;
};

TEST_F(SessionBootstrapTest, TwoCallersShareOneReadinessRunAndBothSeeItEnd)
{
    signIn(QStringLiteral("user-1"));
    int runs = 0;
    // Holds the run open until the test completes it, which leaves time to look at the state
    // halfway.
    Completer<bool> gate;
    SessionBootstrap::parts().ensureAddonMqListeners = [&]() -> QCoro::Task<> {
        ++runs;
        // The named future lives in the coroutine's frame and so lasts through the suspension.
        auto waiting = gate.future();
        (void)co_await waiting;
        throw std::runtime_error("listeners failed");
    };
    auto first = start(SessionBootstrap::ensureAddonMqReady());
    // Called while the first run is still open, so it joins that run; the count of 1 below shows
    // it.
    auto second = start(SessionBootstrap::ensureAddonMqReady());
    ASSERT_TRUE(drive([&] { return runs == 1; }));
    EXPECT_TRUE(SessionBootstrap::hasReadinessRun());
    EXPECT_FALSE(first->done || second->done);
    gate.complete(true);
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, 1000));
    // The run's error reaches both callers; the slot is free again.
    EXPECT_TRUE(first->failed && second->failed);
    EXPECT_FALSE(SessionBootstrap::hasReadinessRun());
    EXPECT_EQ(runs, 1);
    // The broker failure did not end the run: the handler service is there.
    EXPECT_TRUE(ServiceContainer::instance().isRegistered<RabbitMQHandlerService>());

    // Assigning the part destroys the old lambda, through which its coroutine reads the captured
    // variables. That is possible only now that the first run has ended.
    SessionBootstrap::parts().ensureAddonMqListeners = [&]() -> QCoro::Task<> {
        ++runs;
        co_return;
    };
    // The earlier failure is not remembered: a later call starts a new run, which brings the count
    // to 2.
    auto third = start(SessionBootstrap::ensureAddonMqReady());
    ASSERT_TRUE(drive([&] { return third->done; }));
    EXPECT_FALSE(third->failed);
    EXPECT_EQ(runs, 2);
}

TEST_F(SessionBootstrapTest, AResetMidRunLeavesTheNextRunsSlotAlone)
{
    signIn(QStringLiteral("user-1"));
    int runs = 0;
    QList<Completer<bool>> gates{Completer<bool>(), Completer<bool>()};
    SessionBootstrap::parts().ensureAddonMqListeners = [&]() -> QCoro::Task<> {
        // The first run takes gate 0 and the second gate 1. The copy has to share its state with
        // the list's entry, since the test completes the entry.
        Completer<bool> gate = gates.at(runs++);
        auto waiting = gate.future();
        (void)co_await waiting;
    };
    auto first = start(SessionBootstrap::ensureAddonMqReady());
    ASSERT_TRUE(drive([&] { return runs == 1; }));
    ASSERT_TRUE(waitUntil([] { return true; }, 1));
    (void)start(SessionBootstrap::resetQueuesOnLogout());
    // The reset frees the slot although the first run is still waiting at its gate.
    EXPECT_FALSE(SessionBootstrap::hasReadinessRun());

    auto second = start(SessionBootstrap::ensureAddonMqReady());
    ASSERT_TRUE(drive([&] { return runs == 2; }));
    // Ends the older run while the newer one holds the slot. Had its end cleared the slot without
    // checking whose it was, the next caller would start a third run.
    gates[0].complete(true);
    ASSERT_TRUE(waitUntil([&] { return first->done; }, 1000));
    // The first run's end left the second run's slot in place: a new caller joins it.
    EXPECT_TRUE(SessionBootstrap::hasReadinessRun());
    auto joining = start(SessionBootstrap::ensureAddonMqReady());
    // Gives a third run the chance to begin; the count has to stay at 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);
    // One gate ends both callers, since they wait on the same run.
    gates[1].complete(true);
    ASSERT_TRUE(waitUntil([&] { return second->done && joining->done; }, 1000));
    EXPECT_FALSE(SessionBootstrap::hasReadinessRun());
}

TEST_F(SessionBootstrapTest, AnEmptyUserIdGivesUpAfterTwentySeconds)
{
    // A record with a blank id counts as nobody signed in.
    signIn(QString());
    bool listenersCalled = false;
    SessionBootstrap::parts().ensureAddonMqListeners = [&]() -> QCoro::Task<> {
        listenersCalled = true;
        co_return;
    };
    auto run = start(SessionBootstrap::ensureAddonMqReady());
    // Stops one poll short of the limit, where the run must still be waiting. The second advance
    // brings the total to exactly kUserIdWaitMs.
    clock.advance(SessionBootstrap::kUserIdWaitMs - SessionBootstrap::kUserIdPollMs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(run->done);
    clock.advance(SessionBootstrap::kUserIdPollMs);
    ASSERT_TRUE(waitUntil([&] { return run->done; }, 1000));
    // Giving up is a normal end, not an error, and it comes before the client, the handler service
    // or the listeners are touched.
    EXPECT_FALSE(run->failed);
    EXPECT_FALSE(listenersCalled);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<RabbitMQHandlerService>());
}

TEST_F(SessionBootstrapTest, AUserWhoSignsInWhileTheRunWaitsIsPickedUp)
{
    QString seen;
    SessionBootstrap::parts().ensureAddonMqListeners = [&]() -> QCoro::Task<> {
        seen = SessionBootstrap::currentUserId().value_or(QString());
        co_return;
    };
    auto run = start(SessionBootstrap::ensureAddonMqReady());
    // No user record exists yet. The time passed is below the limit, so the run is still polling
    // when the record appears.
    clock.advance(5000);
    signIn(QStringLiteral("late-user"));
    ASSERT_TRUE(drive([&] { return run->done; }));
    EXPECT_EQ(seen, QStringLiteral("late-user"));
}

TEST_F(SessionBootstrapTest, WarmUpWithTheBrokerDownCompletesThroughTheInstalledHook)
{
    SessionBootstrap::install();
    signIn(QStringLiteral("user-1"));
    QStringList steps;
    // Each part only notes its name, so the list shows both which steps ran and in which order.
    SessionBootstrap::parts().registerSessionControllers = [&] { steps.append(QStringLiteral("register")); };
    SessionBootstrap::parts().startTrackers = [&] { steps.append(QStringLiteral("trackers")); };
    SessionBootstrap::parts().recountTaskBadge = [&] { steps.append(QStringLiteral("badge")); };
    ASSERT_TRUE(Session::hooks().warmAfterLogin);
    auto warming = start(Session::hooks().warmAfterLogin());
    ASSERT_TRUE(drive([&] { return warming->done; }));
    EXPECT_FALSE(warming->failed);
    // The failed connect held back none of the later steps.
    EXPECT_EQ(steps, (QStringList{"register", "trackers", "badge"}));
    EXPECT_EQ(connects, 1); // one connect: its socket attempts failed
    EXPECT_TRUE(ServiceContainer::instance().isRegistered<RabbitMQHandlerService>());
    // The client keeps trying in the background: the failed connect's
    // broadcast, a queued event, starts the reconnect.
    EXPECT_TRUE(drive([&] { return client->isReconnecting(); }));
}

TEST_F(SessionBootstrapTest, InstallFillsTheSessionAndShutdownHooks)
{
    SessionBootstrap::install();
    const SessionHooks& hooks = Session::hooks();
    EXPECT_TRUE(hooks.warmAfterLogin && hooks.ensureAddonMqReady && hooks.disconnectBroker && hooks.resetQueues);
    const ShutdownSteps& steps = AppShutdownService::steps();
    EXPECT_TRUE(steps.disconnectBrokerHandler && steps.closeBrokerClient && steps.disposeBrokerClient);
    EXPECT_TRUE(ServiceContainer::instance().isRegistered<SessionWarmUp>());
    // The handler service reads the session's user.
    signIn(QStringLiteral("user-7"));
    // No source is set in this test: the id comes through the one that install() put in place, and
    // it is read after the sign-in.
    RabbitMQHandlerService handler(client.get());
    EXPECT_EQ(handler.userID(), QStringLiteral("user-7"));
    // The sign-out reset frees the readiness slot and resets the queues.
    bool applyReset = false;
    // Captures a local by reference, which is why TearDown empties the parts before it resets the
    // queues again.
    SessionBootstrap::parts().resetApplyQueue = [&] { applyReset = true; };
    auto resetting = start(hooks.resetQueues());
    ASSERT_TRUE(waitUntil([&] { return resetting->done; }, 1000));
    EXPECT_TRUE(applyReset);
}

} // namespace
