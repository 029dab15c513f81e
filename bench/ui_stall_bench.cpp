// The UI thread while the local database works: the longest stall of the
// event loop while 1,000 process updates are written one after another and a
// live list of the 10,000 stored processes follows them, against the longest
// stall of the same loop left idle for as long, in the same round. A stall
// is the time between two beats of a 1 ms timer beyond its interval. No
// stall may pass 16 ms, a frame at 60 Hz.
#include "bench/bench_pair.h"
#include "bench/stall_meter.h"
#include "data/local/local_database_service.h"
#include "data/local/stored_records.h"
#include "data/repositories/local/process_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kRows = 10000;
constexpr int kUpdates = 1000;
constexpr double kFrameMs = 16.0;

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
                p.progress = 0.0;
                p.textProcess = QStringLiteral("Processing");
                s.put(p);
            }
        });
        QCoro::waitFor(fill);
    }
    QTemporaryDir dir;
    zarvi::LocalDatabaseService service;
};

Fixture* g_fixture = nullptr;
double g_lastBusyMs = 500;

// 1,000 updates, each awaited before the next starts (as broker messages
// come), spread over the rows; the live list follows them all.
double busyStallMs()
{
    zarvi::ProcessRepository repository(g_fixture->service);
    qsizetype followed = 0;
    auto subscription = repository.watchAllActiveProcesses().subscribe(
        [&](const QList<zarvi::ProcessEntity>& list) { followed += list.size() > 0 ? 1 : 0; });
    zarvi::bench::StallMeter meter;
    auto writer = [](zarvi::ProcessRepository& processes) -> QCoro::Task<> {
        for (int i = 0; i < kUpdates; ++i) {
            zarvi::ProcessRepository::ProcessUpdate update;
            update.progress = double(i % 100);
            update.status = i % 2 ? QStringLiteral("running") : QStringLiteral("uploading");
            co_await processes.updateProcess(QStringLiteral("process-%1").arg((i * 7919) % kRows), update);
        }
    };
    QCoro::waitFor(writer(repository));
    // The list has caught up when a delivery after the last write arrived.
    const qsizetype target = followed + 1;
    auto last = g_fixture->service.database()->write([](zarvi::db::Session& s) {
        auto p = s.findFirst(zarvi::processEntitys().where(zarvi::ProcessEntity::processIdEqualTo("process-0")));
        if (p)
            s.put(*p);
    });
    QCoro::waitFor(last);
    while (followed < target)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_lastBusyMs = meter.elapsedMs();
    return meter.longestMs();
}

void BM_UiStallWhileWriting(benchmark::State& state)
{
    // Seconds for the pair's bookkeeping; the stalls themselves are in ms.
    const auto result = zarvi::bench::runPair(
        state, [] { return zarvi::bench::idleStallMs(int(g_lastBusyMs)) / 1e3; }, [] { return busyStallMs() / 1e3; });
    // The worst round counts: one stall is already a dropped frame.
    const double worstBusy = *std::max_element(result.ours.begin(), result.ours.end()) * 1e3;
    const double worstIdle = *std::max_element(result.baseline.begin(), result.baseline.end()) * 1e3;
    zarvi::bench::reportLimit(state, "ui_stall_live_list", worstBusy, worstIdle, kFrameMs);
}

} // namespace

BENCHMARK(BM_UiStallWhileWriting)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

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
