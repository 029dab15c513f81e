// Live process list with 10,000 rows against the same work done directly on
// SQLite (prepared statements on a connection of its own, every column read
// in its stored type), the two measured in turn in every round:
// - a one-row change: the time from starting one update to its delivery, to
//   a subscriber of the list's changes against the same update and a select
//   of the one changed row (what that subscriber is given), and to one of
//   the whole list against the same update and the select of every active
//   row;
// - the whole result: the time from subscribing to the first delivery of
//   all 10,000 records against the select of every active row.
// The ratios are what to watch. One more row shows the floor under the
// one-row change: an empty job on the database thread, timed until the
// awaiting side has resumed, against the same direct update and select. The
// change pays those two thread crossings on top of its own work.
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
constexpr const char* kChangedRow = "process-5000"; // the row in the middle of the list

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
        // thread, without SQLite's per-call locking, in the same journal
        // and sync modes.
        sqlite3_open_v2(path().toUtf8().constData(), &direct, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(direct, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(direct, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(direct,
                           "SELECT id, errorCode, errorMessage, estimationTime, isActive, processId, progress, "
                           "serviceName, status, textProcess, link_image FROM processEntitys WHERE isActive = 1 "
                           "ORDER BY id",
                           -1, &statement, nullptr);
        // The changed row by its process id; "+isActive" keeps the planner
        // on the process id's index (every row is active, so the index of
        // isActive would walk them all).
        sqlite3_prepare_v2(direct,
                           "SELECT id, errorCode, errorMessage, estimationTime, isActive, processId, progress, "
                           "serviceName, status, textProcess, link_image FROM processEntitys WHERE processId = ?1 "
                           "AND +isActive = 1",
                           -1, &rowStatement, nullptr);
        sqlite3_prepare_v2(direct, "UPDATE processEntitys SET progress = ?1 WHERE processId = ?2", -1, &updateStatement,
                           nullptr);
    }
    ~Fixture()
    {
        sqlite3_finalize(statement);
        sqlite3_finalize(rowStatement);
        sqlite3_finalize(updateStatement);
        sqlite3_close(direct);
    }
    QString path() const
    {
        return QDir(dir.path()).filePath(QString::fromLatin1(zarvi::LocalDatabaseService::kFileName));
    }

    // Every row `query` gives, every column read in its stored type; the
    // number of rows.
    static int stepThrough(sqlite3_stmt* query)
    {
        int rows = 0;
        const int columns = sqlite3_column_count(query);
        while (sqlite3_step(query) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(query, c)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(query, c));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(query, c));
                    break;
                case SQLITE_TEXT:
                    benchmark::DoNotOptimize(sqlite3_column_text(query, c));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(query, c));
                    break;
                default:
                    break;
                }
            }
            ++rows;
        }
        sqlite3_reset(query);
        return rows;
    }

    // The select of every active row.
    double directQuery()
    {
        QElapsedTimer timer;
        timer.start();
        const int rows = stepThrough(statement);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (rows != kRows)
            std::fprintf(stderr, "direct query: %d rows instead of %d\n", rows, kRows);
        return seconds;
    }

    // The same one-row update as ours (its own transaction), then the
    // narrowest select that gives the subscriber what it is given: the
    // changed row for a changes subscriber, every active row for one of the
    // whole list.
    double directUpdateThenSelect(bool wholeList)
    {
        QElapsedTimer timer;
        timer.start();
        sqlite3_bind_double(updateStatement, 1, double(++step % 100));
        sqlite3_bind_text(updateStatement, 2, kChangedRow, -1, SQLITE_STATIC);
        if (sqlite3_step(updateStatement) != SQLITE_DONE || sqlite3_changes(direct) != 1)
            std::fprintf(stderr, "direct update failed: %s\n", sqlite3_errmsg(direct));
        sqlite3_reset(updateStatement);
        int rows = 0;
        if (wholeList) {
            rows = stepThrough(statement);
        } else {
            sqlite3_bind_text(rowStatement, 1, kChangedRow, -1, SQLITE_STATIC);
            rows = stepThrough(rowStatement);
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (rows != (wholeList ? kRows : 1))
            std::fprintf(stderr, "direct update and select: %d rows\n", rows);
        return seconds;
    }

    QTemporaryDir dir;
    zarvi::LocalDatabaseService service;
    sqlite3* direct = nullptr;
    sqlite3_stmt* statement = nullptr;
    sqlite3_stmt* rowStatement = nullptr;
    sqlite3_stmt* updateStatement = nullptr;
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
    auto write = repository.updateProcess(QString::fromLatin1(kChangedRow), update);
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
        state, [] { return g_fixture->directUpdateThenSelect(true); },
        [&] { return oneRowChange(repository, deliveries); });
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
        state, [] { return g_fixture->directUpdateThenSelect(false); },
        [&] { return oneRowChange(repository, deliveries); });
    if (kept.size() != kRows)
        state.SkipWithError("unexpected list size");
    zarvi::bench::reportRatio(state, "live_list_row_change", result, 1.5);
}

// An empty job sent to the database thread, timed until its awaiter has
// resumed on this thread.
double emptyRoundTrip()
{
    bool resumed = false;
    QElapsedTimer timer;
    timer.start();
    auto task = [](bool& done) -> QCoro::Task<> {
        co_await g_fixture->service.database()->read([](zarvi::db::Session&) { return 0; });
        done = true;
    }(resumed);
    processEventsUntil([&] { return resumed; });
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_EmptyRoundTrip(benchmark::State& state)
{
    const auto result = zarvi::bench::runPair(
        state, [] { return g_fixture->directUpdateThenSelect(false); }, [] { return emptyRoundTrip(); });
    zarvi::bench::reportRatio(state, "live_list_thread_round_trip", result, 0);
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
BENCHMARK(BM_EmptyRoundTrip)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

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
