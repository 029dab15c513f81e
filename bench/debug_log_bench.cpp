// A diagnostic line through the debug log's interceptor (the replaced
// handler, then masking and the guarded record) against the replaced
// handler alone, in the same run, from one thread and from four at once.
// The baseline handler only counts what it is given, so the ratio shows
// what recording adds to every line of the application.
#include "bench/bench_pair.h"
#include "features/personalization/controllers/z_debug_log_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int kLines = 4000;
constexpr int kRounds = 30;

std::atomic<qint64> g_characters{0};

void countingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_characters.fetch_add(message.size(), std::memory_order_relaxed);
}

void writeLines(int first, int count)
{
    for (int i = first; i < first + count; ++i)
        qDebug().noquote() << QStringLiteral("[AddonDetail] upload finished for image %1 in 182 ms, 3 faces").arg(i);
}

double writeFrom(int threads)
{
    QElapsedTimer timer;
    timer.start();
    if (threads == 1) {
        writeLines(0, kLines);
    } else {
        std::vector<std::unique_ptr<QThread>> writers;
        const int share = kLines / threads;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back(QThread::create([t, share] { writeLines(t * share, share); }));
        for (auto& w : writers)
            w->start();
        for (auto& w : writers)
            w->wait();
    }
    return timer.nsecsElapsed() / 1e9;
}

double baselineRound(int threads)
{
    qInstallMessageHandler(countingHandler);
    const double seconds = writeFrom(threads);
    return seconds;
}

double oursRound(int threads)
{
    qInstallMessageHandler(countingHandler);
    zarvi::ZDebugLogController::initLogInterception();
    const double seconds = writeFrom(threads);
    zarvi::ZDebugLogController::resetForTesting(); // the counting handler again
    QCoreApplication::processEvents(); // the mirror's queued update, outside the time
    return seconds;
}

void BM_DebugLineOneThread(benchmark::State& state)
{
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state, [] { return baselineRound(1); }, [] { return oursRound(1); });
    zarvi::bench::reportRatio(state, "debug_log_line_1_thread", result, 0);
}

void BM_DebugLineFourThreads(benchmark::State& state)
{
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state, [] { return baselineRound(4); }, [] { return oursRound(4); });
    zarvi::bench::reportRatio(state, "debug_log_line_4_threads", result, 0);
}

} // namespace

BENCHMARK(BM_DebugLineOneThread)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebugLineFourThreads)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QtMessageHandler console = qInstallMessageHandler(countingHandler);
    benchmark::Initialize(&argc, argv);
    // Google Benchmark's own report goes to stdout, not through qDebug.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qInstallMessageHandler(console);
    return 0;
}
