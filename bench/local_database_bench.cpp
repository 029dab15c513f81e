// Live process list with 10,000 rows: the time from committing one update to
// the re-delivered list, against the same query run directly on SQLite (one
// prepared statement reading every column of the active rows) in the same
// run. The ratio is what to watch.
#include "data/local/local_database_service.h"
#include "data/local/stored_records.h"
#include "data/repositories/local/process_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kRows = 10000;
double g_directSeconds = 0;

template <class Awaitable>
void wait(Awaitable&& awaitable)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await awaitable;
        done = true;
        loop.quit();
    };
    auto task = runner();
    if (!done)
        loop.exec();
}

struct Fixture {
    Fixture()
    {
        auto init = service.init(dir.path());
        wait(init);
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
        wait(fill);
    }
    QString path() const { return QDir(dir.path()).filePath(QString::fromLatin1(zarvi::LocalDatabaseService::kFileName)); }
    QTemporaryDir dir;
    zarvi::LocalDatabaseService service;
};

Fixture* g_fixture = nullptr;

void BM_DirectSqliteQuery(benchmark::State& state)
{
    sqlite3* handle = nullptr;
    sqlite3_open_v2(g_fixture->path().toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle,
                       "SELECT id, errorCode, errorMessage, estimationTime, isActive, processId, progress, "
                       "serviceName, status, textProcess, link_image FROM processEntitys WHERE isActive = 1 "
                       "ORDER BY id",
                       -1, &statement, nullptr);
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 5));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 9));
            ++rows;
        }
        sqlite3_reset(statement);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        if (rows != kRows)
            state.SkipWithError("unexpected row count");
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    g_directSeconds = total / double(state.iterations());
}

void BM_LiveProcessListRedelivery(benchmark::State& state)
{
    zarvi::ProcessRepository repository(g_fixture->service);
    int deliveries = 0;
    qsizetype lastSize = 0;
    auto subscription = repository.watchAllActiveProcesses().subscribe([&](const QList<zarvi::ProcessEntity>& list) {
        ++deliveries;
        lastSize = list.size();
    });
    while (deliveries < 1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double total = 0;
    int step = 0;
    for (auto _ : state) {
        const int before = deliveries;
        QElapsedTimer timer;
        timer.start();
        zarvi::ProcessRepository::ProcessUpdate update;
        update.progress = double(++step % 100);
        auto write = repository.updateProcess(QStringLiteral("process-5000"), update);
        while (deliveries == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        wait(write);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    if (lastSize != kRows)
        state.SkipWithError("unexpected list size");
    if (g_directSeconds > 0)
        state.counters["ratio_to_direct_sqlite"] = (total / double(state.iterations())) / g_directSeconds;
}

} // namespace

BENCHMARK(BM_DirectSqliteQuery)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveProcessListRedelivery)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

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
