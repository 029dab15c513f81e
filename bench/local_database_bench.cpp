// Live process list with 10,000 rows against the same query run directly on
// SQLite (one prepared statement stepping through every column of the active
// rows), the two measured in turn in every round:
// - a one-row change: the time from starting one update to its delivery, to
//   a subscriber of the list's changes and to one of the whole list;
// - the whole result: the time from subscribing to the first delivery of
//   all 10,000 records.
// The ratios are what to watch.
#include "bench/bench_pair.h"
#include "data/local/local_database_service.h"
#include "data/local/stored_records.h"
#include "data/repositories/local/process_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

constexpr int kRows = 10000;
constexpr int kRounds = 30;

void processEventsUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Fixture {
    Fixture()
    {
        auto init = service.init(dir.path());
        QCoro::waitFor(init);
        auto fill = service.database()->write([](zarvi::db::Session& s) {
            for (int i = 0; i < kRows; ++i) {
                zarvi::ProcessEntity p;
                p.processId = QStringLiteral("process-%1").arg(i);
                p.status = QStringLiteral("running");
                p.progress = 10.0;
                p.textProcess = QStringLiteral("Processing");
                s.put(p);
            }
        });
        QCoro::waitFor(fill);
        // Opened as the database opens its own connection: used from one
        // thread, without SQLite's per-call locking.
        sqlite3_open_v2(path().toUtf8().constData(), &direct, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_prepare_v2(direct,
                           "SELECT id, errorCode, errorMessage, estimationTime, isActive, processId, progress, "
                           "serviceName, status, textProcess, link_image FROM processEntitys WHERE isActive = 1 "
                           "ORDER BY id",
                           -1, &statement, nullptr);
    }
    ~Fixture()
    {
        sqlite3_finalize(statement);
        sqlite3_close(direct);
    }
    QString path() const
    {
        return QDir(dir.path()).filePath(QString::fromLatin1(zarvi::LocalDatabaseService::kFileName));
    }

    // The baseline: the query stepped through on its own connection, every
    // column read in its stored type.
    double directQuery()
    {
        QElapsedTimer timer;
        timer.start();
        int rows = 0;
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(statement, c));
                    break;
                default:
                    break;
                }
            }
            ++rows;
        }
        sqlite3_reset(statement);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (rows != kRows)
            std::fprintf(stderr, "direct query: %d rows instead of %d\n", rows, kRows);
        return seconds;
    }

    QTemporaryDir dir;
    zarvi::LocalDatabaseService service;
    sqlite3* direct = nullptr;
    sqlite3_stmt* statement = nullptr;
    int step = 0;
};

Fixture* g_fixture = nullptr;

// One update of the row in the middle of the list, timed until `delivered`
// has moved on.
double oneRowChange(zarvi::ProcessRepository& repository, const int& delivered)
{
    const int before = delivered;
    QElapsedTimer timer;
    timer.start();
    zarvi::ProcessRepository::ProcessUpdate update;
    update.progress = double(++g_fixture->step % 100);
    auto write = repository.updateProcess(QStringLiteral("process-5000"), update);
    processEventsUntil([&] { return delivered != before; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QCoro::waitFor(write);
    return seconds;
}

void BM_OneRowChangeWholeList(benchmark::State& state)
{
    zarvi::ProcessRepository repository(g_fixture->service);
    int deliveries = 0;
    qsizetype lastSize = 0;
    auto subscription = repository.watchAllActiveProcesses().subscribe([&](const QList<zarvi::ProcessEntity>& list) {
        ++deliveries;
        lastSize = list.size();
    });
    processEventsUntil([&] { return deliveries > 0; });
    const auto result = zarvi::bench::runPair(
        state, [] { return g_fixture->directQuery(); }, [&] { return oneRowChange(repository, deliveries); });
    if (lastSize != kRows)
        state.SkipWithError("unexpected list size");
    zarvi::bench::reportRatio(state, "live_list_row_change_whole", result, 1.5);
}

void BM_OneRowChange(benchmark::State& state)
{
    zarvi::ProcessRepository repository(g_fixture->service);
    int deliveries = 0;
    QList<zarvi::ProcessEntity> kept;
    auto subscription = repository.watchAllActiveProcesses().subscribeChanges(
        [&](const zarvi::db::ListChange<zarvi::ProcessEntity>& change) {
            ++deliveries;
            change.applyTo(kept);
        });
    processEventsUntil([&] { return deliveries > 0; });
    const auto result = zarvi::bench::runPair(
        state, [] { return g_fixture->directQuery(); }, [&] { return oneRowChange(repository, deliveries); });
    if (kept.size() != kRows)
        state.SkipWithError("unexpected list size");
    zarvi::bench::reportRatio(state, "live_list_row_change", result, 1.5);
}

void BM_WholeResult(benchmark::State& state)
{
    zarvi::ProcessRepository repository(g_fixture->service);
    qsizetype lastSize = 0;
    const auto result = zarvi::bench::runPair(
        state, [] { return g_fixture->directQuery(); },
        [&] {
            bool delivered = false;
            QElapsedTimer timer;
            timer.start();
            auto subscription =
                repository.watchAllActiveProcesses().subscribe([&](const QList<zarvi::ProcessEntity>& list) {
                    delivered = true;
                    lastSize = list.size();
                });
            processEventsUntil([&] { return delivered; });
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            // The subscription's end, outside the time: it is gone before
            // the next round subscribes.
            subscription.cancel();
            QCoro::waitFor(g_fixture->service.database()->read([](zarvi::db::Session&) { return 0; }));
            return seconds;
        });
    if (lastSize != kRows)
        state.SkipWithError("unexpected list size");
    zarvi::bench::reportRatio(state, "live_list_whole_result", result, 1.2);
}

} // namespace

BENCHMARK(BM_OneRowChange)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRowChangeWholeList)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeResult)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Fixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture = nullptr;
    return 0;
}
