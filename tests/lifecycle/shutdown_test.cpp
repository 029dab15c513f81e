// The shutdown sequences and their bounds, on the fake clock.
#include "core/completer.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/services/shutdown/bounded_wait.h"
#include "tests/lifecycle/lifecycle_support.h"

using namespace zarvi;
using namespace zarvi::test;

namespace {

// A step that never ends by itself.
QCoro::Task<> hang(Completer<bool> release)
{
    // The completer is taken by value, so the coroutine frame keeps its own copy. Copies share one
    // state, so completing the caller's object ends every task waiting on a copy.
    co_await release.future();
}

QCoro::Task<> after(qint64 ms, QStringList* order, QString name)
{
    // Sleeps on the installed clock, so it moves on only when a test advances the fake one.
    // `order` is a plain pointer and must outlive the sleep.
    co_await Clock::instance().sleep(ms);
    order->append(name);
}

// The shutdown steps and the started flag are process-wide, so each test begins and ends with a
// reset. SetUp installs steps that write their name into `order`; tests then replace some of them,
// launch a sequence and compare the order, the log and the fake time spent.
class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        // Without the reset, a shutdown run by an earlier test would still count as started, and a
        // new request would do nothing.
        AppShutdownService::resetForTests();
        // steps() gives a reference to the installed set, so these assignments take effect in
        // place. The broker, segmentation and cancel steps stay empty unless a test sets them.
        ShutdownSteps& steps = AppShutdownService::steps();
        steps.stopProcessPolling = [this] { order.append(QStringLiteral("polling")); };
        steps.stopFaceDetectPolling = [this] { order.append(QStringLiteral("faceDetect")); };
        steps.stopAuthTimers = [this] { order.append(QStringLiteral("authTimers")); };
        steps.stopQuotaTimer = [this] { order.append(QStringLiteral("quotaTimer")); };
        steps.closeDatabase = [this]() -> QCoro::Task<> {
            order.append(QStringLiteral("database"));
            co_return;
        };
        steps.flushKeyValueStore = [this] {
            order.append(QStringLiteral("store"));
            return true;
        };
        steps.closeHttpClient = [this] { order.append(QStringLiteral("http")); };
    }
    void TearDown() override
    {
        // The order matters. The steps are dropped first, then tasks still hanging or sleeping are
        // brought to their end while the fake clock is installed, and last the clock is
        // uninstalled, before the member it points to is destroyed.
        AppShutdownService::resetForTests();
        release.complete(true); // lets abandoned steps end
        clock.advance(60000);
        Clock::setInstance(nullptr);
    }
    // Adds the broker and segmentation steps, which the light shutdown tests run without.
    void installBroker()
    {
        ShutdownSteps& steps = AppShutdownService::steps();
        steps.disconnectBrokerHandler = [this]() -> QCoro::Task<> {
            order.append(QStringLiteral("brokerHandler"));
            co_return;
        };
        steps.closeBrokerClient = [this]() -> QCoro::Task<> {
            order.append(QStringLiteral("brokerClient"));
            co_return;
        };
        steps.disposeBrokerClient = [this] { order.append(QStringLiteral("brokerDispose")); };
        steps.disposeSegmentation = [this]() -> QCoro::Task<> {
            order.append(QStringLiteral("segmentation"));
            co_return;
        };
    }
    // Advances the clock in steps until `outcome` is done; the time taken.
    template <typename O>
    qint64 advanceUntilDone(const O& outcome, qint64 limitMs = 60000)
    {
        qint64 spent = 0;
        while (!outcome->done && spent < limitMs) {
            clock.advance(100);
            spent += 100;
        }
        return spent;
    }

    FakeClock clock;
    LogCapture log;
    QStringList order;
    QStringList cancelled;
    Completer<bool> release;
};

TEST_F(ShutdownTest, GracefulClosesStorageBeforeTheNetworkAndRunsOnce)
{
    installBroker();
    auto first = launch(AppShutdownService::performGracefulShutdown());
    // None of these steps suspends, so the whole sequence ends within launch() with no clock
    // movement.
    ASSERT_TRUE(first->done);
    // The database and the store come before the broker client and the HTTP client, so slow
    // network closing cannot hold up the storage. The broker handler is disconnected earlier
    // still, ahead of the database.
    EXPECT_EQ(order, (QStringList{"polling", "faceDetect", "authTimers", "quotaTimer", "brokerHandler", "database",
                                  "store", "brokerClient", "brokerDispose", "segmentation", "http"}));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] Starting graceful shutdown")));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] Graceful shutdown complete")));
    EXPECT_TRUE(AppShutdownService::hasStarted());

    order.clear();
    log.clear();
    // The started flag is shared by both kinds of shutdown, so a light one after a graceful one is
    // ignored as well, without even a log line.
    auto second = launch(AppShutdownService::performGracefulShutdown());
    auto light = launch(AppShutdownService::performLightShutdown());
    EXPECT_TRUE(second->done);
    EXPECT_TRUE(light->done);
    EXPECT_TRUE(order.isEmpty()) << "a second request does nothing";
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ShutdownTest, SlowBrokerCannotCutTheDatabaseClose)
{
    installBroker();
    // Both broker steps use their full 5 s; the database close takes 2 s.
    AppShutdownService::steps().disconnectBrokerHandler = [this]() { return hang(release); };
    // The times add up to the overall bound: the handler gives up at 5 s, the database closes at 7
    // s, and the client close still hangs at 12 s, when the whole wait ends.
    AppShutdownService::steps().closeBrokerClient = [this]() { return hang(release); };
    AppShutdownService::steps().closeDatabase = [this]() { return after(2000, &order, QStringLiteral("database")); };

    auto shutdown = launch(AppShutdownService::performGracefulShutdown());
    const qint64 spent = advanceUntilDone(shutdown);

    ASSERT_TRUE(shutdown->done);
    EXPECT_EQ(spent, AppShutdownService::kGracefulBoundMs) << "the bound ends the wait during the client close";
    EXPECT_TRUE(order.contains(QStringLiteral("database"))) << "the database closed before the bound";
    EXPECT_TRUE(order.contains(QStringLiteral("store")));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] RabbitMQ handler disconnect timed out")));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] graceful shutdown timed out after 12s")));
}

TEST_F(ShutdownTest, HangingStepEndsAtTheBound)
{
    installBroker();
    // This step comes after the storage steps, so the database is closed by the time it hangs, and
    // only the bound on the whole sequence can end the wait.
    AppShutdownService::steps().disposeSegmentation = [this]() { return hang(release); }; // no bound of its own

    auto shutdown = launch(AppShutdownService::performGracefulShutdown());
    const qint64 spent = advanceUntilDone(shutdown);

    ASSERT_TRUE(shutdown->done);
    EXPECT_EQ(spent, AppShutdownService::kGracefulBoundMs);
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] graceful shutdown timed out after 12s")));
    EXPECT_TRUE(order.contains(QStringLiteral("database")));
    // A sequence cut off by its bound must not report completion.
    EXPECT_FALSE(log.has(QStringLiteral("Graceful shutdown complete")));
}

TEST_F(ShutdownTest, DatabaseCloseHasItsOwnBoundAndTheClientStillCloses)
{
    AppShutdownService::steps().closeDatabase = [this]() { return hang(release); };
    auto shutdown = launch(AppShutdownService::performLightShutdown());
    const qint64 spent = advanceUntilDone(shutdown);
    ASSERT_TRUE(shutdown->done);
    // The total equals the database bound alone, so the steps after it add no waiting. The
    // sequence treats this timeout as the end of one step and goes on to the HTTP client.
    EXPECT_EQ(spent, AppShutdownService::kDatabaseCloseBoundMs);
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] Local database close timed out")));
    EXPECT_TRUE(order.contains(QStringLiteral("http")));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] Light shutdown complete")));
}

TEST_F(ShutdownTest, LightShutdownWithOnlyTheStartupServices)
{
    // Replaces the whole set, which also drops the polling and timer steps from SetUp. Steps left
    // empty must not stop the sequence.
    AppShutdownService::install(ShutdownSteps{});
    ShutdownSteps& steps = AppShutdownService::steps();
    steps.closeDatabase = [this]() -> QCoro::Task<> {
        order.append(QStringLiteral("database"));
        co_return;
    };
    steps.closeHttpClient = [this] { order.append(QStringLiteral("http")); };
    steps.flushKeyValueStore = [this] {
        order.append(QStringLiteral("store"));
        return true;
    };
    auto shutdown = launch(AppShutdownService::performLightShutdown());
    ASSERT_TRUE(shutdown->done);
    // The store is flushed before the client closes although it was assigned last: the order comes
    // from the service and not from the assignments.
    EXPECT_EQ(order, (QStringList{"database", "store", "http"}));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] Starting light shutdown (pre-auth)")));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] Light shutdown complete")));
}

TEST_F(ShutdownTest, ErrorsAreContainedAndNeverSkipTheStorage)
{
    AppShutdownService::steps().stopAuthTimers = [] { throw std::runtime_error("auth broke"); };
    auto light = launch(AppShutdownService::performLightShutdown());
    ASSERT_TRUE(light->done);
    // The exception is logged inside the sequence and does not reach the caller, and the next
    // timer is still stopped.
    EXPECT_FALSE(light->error);
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] auth timer stop error: auth broke")));
    EXPECT_TRUE(order.contains(QStringLiteral("quotaTimer"))) << "the quota timer still stops";

    // The light shutdown above set the started flag, so the graceful one would do nothing without
    // this. The reset drops the steps too, which is why they are assigned again.
    AppShutdownService::resetForTests();
    order.clear();
    ShutdownSteps& steps = AppShutdownService::steps();
    // This is the first step of the graceful sequence, so the failure comes before any storage
    // step has run. The error is logged for the sequence as a whole, and the database and HTTP
    // client are closed all the same.
    steps.stopProcessPolling = [] { throw std::runtime_error("polling broke"); };
    steps.closeDatabase = [this]() -> QCoro::Task<> {
        order.append(QStringLiteral("database"));
        co_return;
    };
    steps.flushKeyValueStore = [] { return true; };
    steps.closeHttpClient = [this] { order.append(QStringLiteral("http")); };
    auto graceful = launch(AppShutdownService::performGracefulShutdown());
    ASSERT_TRUE(graceful->done);
    EXPECT_FALSE(graceful->error);
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] performGracefulShutdown error: polling broke")));
    // The store is missing from the list because its step here records nothing.
    EXPECT_EQ(order, (QStringList{"database", "http"}));
}

TEST_F(ShutdownTest, CancelWorkCancelsAddonProcessesInParallelEachWithinItsBound)
{
    ShutdownSteps& steps = AppShutdownService::steps();
    steps.pauseAndClearApplyQueue = [this] { order.append(QStringLiteral("queue")); };
    steps.addonProcessesInFlight = [] { return QStringList{"p1", "p2", "p3"}; };
    // p1 and p3 answer after 1 s of fake time while p2 waits for `release`, so one call shows both
    // a normal cancel and one that runs into its bound.
    steps.cancelAddonProcess = [this](QString id) -> QCoro::Task<> {
        if (id == QLatin1String("p2"))
            co_await release.future(); // never answers
        else
            co_await Clock::instance().sleep(1000);
        cancelled.append(id);
    };
    steps.cancelExports = [this]() -> QCoro::Task<> {
        order.append(QStringLiteral("exports"));
        co_return;
    };

    auto cancel = launch(AppShutdownService::cancelActiveWorkBeforeExit());
    clock.advance(1000);
    // Run one after another, only p1 would have finished after 1 s.
    EXPECT_EQ(cancelled, (QStringList{"p1", "p3"})) << "the cancels run at once, side by side";
    EXPECT_FALSE(cancel->done);
    // Adds the second already spent. The total equals the bound of a single addon cancel, so p2's
    // time counts from the start and not from the end of the others.
    const qint64 spent = 1000 + advanceUntilDone(cancel);
    ASSERT_TRUE(cancel->done);
    EXPECT_EQ(spent, AppShutdownService::kCancelAddonBoundMs);
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] Cancelling 3 addon process(es) in parallel")));
    EXPECT_EQ(log.count(QStringLiteral("[Shutdown] cancelAddonProcess timeout: p2")), 1);
    EXPECT_EQ(order, (QStringList{"queue", "exports"}));
    EXPECT_FALSE(AppShutdownService::hasStarted()) << "cancelling work is no shutdown";

    // The abandoned cancel still ends, through its own copy of the step,
    // after the service has let go of it and the steps were replaced.
    AppShutdownService::resetForTests();
    release.complete(true);
    // Completing the future resumes p2's coroutine at once. Its id lives in the coroutine frame,
    // but `cancelled` is reached through the lambda's captured `this`, so the callable itself must
    // still exist.
    EXPECT_EQ(cancelled, (QStringList{"p1", "p3", "p2"}));
}

TEST_F(ShutdownTest, AbandonedStepsEndThroughTheirOwnCallable)
{
    // Each bounded step is a coroutine lambda that reads its captures after
    // its bound has passed and after the installed steps are gone.
    using Install = void (*)(ShutdownSteps&, std::function<QCoro::Task<>()>);
    struct Case {
        const char* step;
        Install install;
        bool graceful; // else the work cancel
    };
    const Case cases[] = {
        {"cancelEditProcesses", [](ShutdownSteps& s, std::function<QCoro::Task<>()> f) { s.cancelEditProcesses = f; },
         false},
        {"cancelExports", [](ShutdownSteps& s, std::function<QCoro::Task<>()> f) { s.cancelExports = f; }, false},
        {"disconnectBrokerHandler",
         [](ShutdownSteps& s, std::function<QCoro::Task<>()> f) { s.disconnectBrokerHandler = f; }, true},
        {"closeBrokerClient", [](ShutdownSteps& s, std::function<QCoro::Task<>()> f) { s.closeBrokerClient = f; },
         true},
        {"closeDatabase", [](ShutdownSteps& s, std::function<QCoro::Task<>()> f) { s.closeDatabase = f; }, true},
        {"disposeSegmentation", [](ShutdownSteps& s, std::function<QCoro::Task<>()> f) { s.disposeSegmentation = f; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Clears the started flag left by the round before, without which a second graceful case
        // would end at once and prove nothing.
        AppShutdownService::resetForTests();
        installBroker();
        Completer<bool> late;
        QStringList ended;
        const QString name = QString::fromLatin1(c.step);
        // Installed after installBroker(), so it replaces the recording step of the same name.
        // `name` and the reference to `ended` are captures, stored in the lambda object and not in
        // the coroutine frame, and both are read after the suspension.
        c.install(AppShutdownService::steps(), [&ended, late, name]() -> QCoro::Task<> {
            co_await late.future();
            ended.append(name);
        });
        auto run = launch(c.graceful ? AppShutdownService::performGracefulShutdown()
                                     : AppShutdownService::cancelActiveWorkBeforeExit());
        // The time is not compared, since the cases end at different bounds: some at the step's
        // own, disposeSegmentation at the one for the whole sequence.
        advanceUntilDone(run);
        ASSERT_TRUE(run->done);
        EXPECT_TRUE(ended.isEmpty());
        // Drops the installed callable before the step resumes. The append then works only if the
        // running step has kept a copy of its own.
        AppShutdownService::resetForTests();
        late.complete(true);
        // Exactly one entry: the abandoned step ran to its end once, as soon as its future
        // completed.
        EXPECT_EQ(ended, QStringList{name});
    }
}

TEST_F(ShutdownTest, CancelWorkWithNothingInFlightWritesNothing)
{
    ShutdownSteps& steps = AppShutdownService::steps();
    steps.addonProcessesInFlight = [] { return QStringList{}; };
    steps.cancelAddonProcess = [this](QString id) -> QCoro::Task<> {
        cancelled.append(id);
        co_return;
    };
    auto cancel = launch(AppShutdownService::cancelActiveWorkBeforeExit());
    ASSERT_TRUE(cancel->done);
    // An empty list means the cancel step is never called, and the line that announces the
    // parallel cancels is left out.
    EXPECT_TRUE(cancelled.isEmpty());
    EXPECT_FALSE(log.has(QStringLiteral("in parallel")));
}

TEST_F(ShutdownTest, CancelWorkEndsWithinEightSeconds)
{
    ShutdownSteps& steps = AppShutdownService::steps();
    steps.cancelEditProcesses = [this]() { return hang(release); };
    steps.cancelExports = [this]() { return hang(release); };
    auto cancel = launch(AppShutdownService::cancelActiveWorkBeforeExit());
    const qint64 spent = advanceUntilDone(cancel);
    ASSERT_TRUE(cancel->done);
    // The edit step's own bound passes first and is logged. The exports still hang when the bound
    // on the whole cancel ends the wait, so the separate bounds cannot add up beyond it.
    EXPECT_EQ(spent, AppShutdownService::kCancelWorkBoundMs);
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] cancel edit processes timed out")));
    EXPECT_TRUE(log.has(QStringLiteral("[Shutdown] cancel active work timed out after 8s")));
}

TEST(BoundedWaitTest, EndsAtTheBoundOrWithTheTask)
{
    FakeClock clock;
    // There is no fixture here, so the test installs the clock itself and has to remove it before
    // the local object is destroyed.
    Clock::setInstance(&clock);
    Completer<bool> never;
    auto bounded = launch(boundedWait(hang(never), 1000));
    clock.advance(999);
    EXPECT_FALSE(bounded->done);
    clock.advance(1);
    ASSERT_TRUE(bounded->done);
    // The value tells the two endings apart: false when the bound passed first, true when the task
    // finished in time. At 999 ms the wait is still open, and the millisecond that makes 1000 ends
    // it.
    EXPECT_FALSE(*bounded->value);
    // Lets the task that the wait left behind run to its end.
    never.complete(true);

    auto quick = launch(boundedWait([]() -> QCoro::Task<> { co_return; }(), 1000));
    ASSERT_TRUE(quick->done);
    EXPECT_TRUE(*quick->value);

    // The unreachable co_return makes the lambda a coroutine, so the exception is carried by the
    // task into boundedWait() and not thrown while the argument is being built.
    auto failing = launch(boundedWait(
        []() -> QCoro::Task<> {
            throw std::runtime_error("broken");
            co_return;
        }(),
        1000));
    ASSERT_TRUE(failing->done);
    EXPECT_TRUE(failing->error) << "a failure within the bound reaches the caller";
    Clock::setInstance(nullptr);
}

} // namespace
