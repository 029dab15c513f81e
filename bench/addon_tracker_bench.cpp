// 1,000 running reports of 1,000 tracked add-on processes applied through
// the process tracker (the stored row read, the row written, the state
// updated, each process's reports in order) against 1,000 bare updates of
// the same process rows, in the same run. Both sides start all their work
// at once and end when the last one is done; the ratio is what to watch.
#include "bench/bench_pair.h"
#include "core/clock.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/local/process_repository.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/amqp/rabbit_mq_handler_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

// Number of rows created, of updates started in a round, and of states the fixture waits for;
// these must agree or the waits do not end.
constexpr int kProcesses = 1000;
constexpr int kRounds = 15;

// Pumps the event loop from ordinary code until `done` holds. There is no time limit, so the
// condition has to come true through the events handled here.
void processEventsUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

template <class Make>
void runToEnd(Make make)
{
    bool done = false;
    // The runner captures nothing and gets its state as parameters. `m` is copied into the
    // coroutine frame, so the captures of the callable outlive each suspension inside it, and
    // `finished` may be a reference because runToEnd does not return before it is set.
    auto runner = [](Make m, bool& finished) -> QCoro::Task<> {
        auto task = m();
        co_await task;
        finished = true;
    }(make, done);
    processEventsUntil([&] { return done; });
}

struct Fixture {
    Fixture()
    {
        // Set before the database, broker and tracker are put to work, so that they run against
        // the fake clock from the start.
        zarvi::Clock::setInstance(&clock); // the watchdog and the broker's timers stand still
        runToEnd([this] { return database.init(dir.path()); });
        processes = std::make_unique<zarvi::ProcessRepository>(database);
        for (int i = 0; i < kProcesses; ++i)
            ids.append(QStringLiteral("bench-process-%1").arg(i));
        // Rows are created one after another and must be stored before the tracker is built, as
        // its states come from them.
        runToEnd([this]() -> QCoro::Task<> {
            for (const QString& id : ids) {
                auto creating = processes->createProcess(
                    id, zarvi::ProcessRepository::NewProcess{.serviceName = QStringLiteral("portrait"),
                                                             .status = QStringLiteral("pending")});
                co_await creating;
            }
        });
        // A broker nobody listens on: process queues are asked for and wait.
        refusing.listen(QHostAddress::LocalHost, 0);
        // Port 0 lets the system choose a free port. The number has to be read before close(),
        // because a closed server reports 0.
        const int port = refusing.serverPort();
        refusing.close();
        broker = std::make_unique<zarvi::RabbitMQClient>([port] {
            return zarvi::BrokerEndpoint{QStringLiteral("127.0.0.1"), port, "guest", "guest"};
        });
        zarvi::ServiceContainer& container = zarvi::ServiceContainer::instance();
        // Registered before the tracker is constructed, since the tracker is handed this
        // container.
        container.put<zarvi::RabbitMQHandlerService>(new zarvi::RabbitMQHandlerService(broker.get()), true);
        tracker = new zarvi::AddonProcessManagementController(container, processes.get());
        tracker->setLogSink([](const QString&) {});
        container.put<zarvi::AddonProcessManagementController>(tracker, true);
        // Recovery builds one state per stored running row.
        processEventsUntil([this] { return tracker->processStates.size() == kProcesses; });
    }
    ~Fixture()
    {
        // The destructor body runs before the members are destroyed, so the container is emptied
        // while the broker, repository and database still exist. The global clock is reset before
        // `clock` goes away.
        zarvi::ServiceContainer::instance().clear();
        zarvi::Clock::setInstance(nullptr);
    }

    // Starts one coroutine per process without waiting in between, then pumps events until the
    // counter reaches zero. The result is in seconds and includes the time spent starting the
    // work.
    double trackerRound(int round)
    {
        QElapsedTimer timer;
        timer.start();
        int left = kProcesses;
        for (const QString& id : ids) {
            zarvi::AddonResponse reply;
            reply.processId = id;
            reply.status = QStringLiteral("processing");
            // Progress runs from 1 to 90 and starts over: round 0 gives 1, round 89 gives 90,
            // round 90 gives 1. Consecutive rounds thus write different values.
            reply.progress = double(round % 90 + 1);
            // The id and the reply are copied into the coroutine, as the loop's own `reply` ends
            // with the iteration. `remaining` refers to `left`, which lives until the wait below
            // is over.
            [](zarvi::AddonProcessManagementController* t, QString p, zarvi::AddonResponse r,
               int& remaining) -> QCoro::Task<> {
                auto handling = t->handleProcessResult(p, r);
                co_await handling;
                --remaining;
            }(tracker, id, reply, left);
        }
        processEventsUntil([&] { return left == 0; });
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // The baseline has the same shape as trackerRound, so the cost of coroutines and event loop
    // falls on both sides and the difference is the tracker's own work.
    double bareRound(int round)
    {
        QElapsedTimer timer;
        timer.start();
        int left = kProcesses;
        for (const QString& id : ids) {
            zarvi::ProcessRepository::ProcessUpdate update;
            update.status = QStringLiteral("pending");
            update.progress = double(round % 90 + 1);
            update.unlessTerminal = true;
            [](zarvi::ProcessRepository& repository, QString p, zarvi::ProcessRepository::ProcessUpdate u,
               int& remaining) -> QCoro::Task<> {
                auto updating = repository.updateProcess(p, u);
                co_await updating;
                --remaining;
            }(*processes, id, update, left);
        }
        processEventsUntil([&] { return left == 0; });
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Members are destroyed in reverse order, so the repository goes before the database it refers
    // to.
    zarvi::FakeClock clock;
    QTemporaryDir dir;
    zarvi::LocalDatabaseService database;
    std::unique_ptr<zarvi::ProcessRepository> processes;
    QTcpServer refusing;
    std::unique_ptr<zarvi::RabbitMQClient> broker;
    zarvi::AddonProcessManagementController* tracker = nullptr;
    QStringList ids;
};

void BM_RunningReportsThroughTheTracker(benchmark::State& state)
{
    // Built once, outside the timed rounds, so setup and recovery do not enter the figures.
    Fixture fixture;
    int round = 0;
    // Both sides draw from one counter, so a call gets a fresh round number whichever side runs.
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state, [&] { return fixture.bareRound(round++); }, [&] { return fixture.trackerRound(round++); });
    zarvi::bench::reportRatio(state, "addon_tracker_1000_reports", result, 1.5);
}

} // namespace

// Manual time makes the library report the durations it is given instead of timing the loop
// itself.
BENCHMARK(BM_RunningReportsThroughTheTracker)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The application object must exist before the benchmarks run, as the fixture depends on its
    // event loop.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
