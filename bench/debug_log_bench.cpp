// Diagnostic lines through the debug log's interceptor (masking, the
// replaced handler, then the record) against the replaced handler alone, in
// the same run, from one thread and from four at once. The replaced handler
// is the plain one of the program: it formats each line as Qt's default
// handler does (the message pattern, then the local 8-bit text) and counts
// the bytes instead of writing them, so that the terminal's speed is not
// measured. Both sides run the same handler on the same lines; ours also
// includes the UI thread bringing the record's mirror up to date.
#include "bench/bench_pair.h"
#include "features/services/preferences/z_debug_log_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int kLines = 4000;
constexpr int kRounds = 30;
constexpr double kGoal = 1.5; // a recorded line costs at most half a plain line more

std::atomic<qint64> g_bytes{0};

void plainHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    g_bytes.fetch_add(line.size() + 1, std::memory_order_relaxed);
}

// Lines as the application writes them: plain ones, named values and
// addresses, a JSON reply, and a request echo with a password.
void writeLines(int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        switch (i % 4) {
        case 0:
            qDebug().noquote()
                << QStringLiteral("[AddonDetail] upload finished for image %1 in 182 ms, 3 faces").arg(i);
            break;
        case 1:
            qDebug().noquote()
                << QStringLiteral(
                       "[server-prep] probe range result=exists elapsedMs=%1 url=https://cdn.example.com/u/42/a.jpg")
                       .arg(i);
            break;
        case 2:
            qDebug().noquote()
                << QStringLiteral(
                       R"(Response[200] => PATH: ai-addons/upscale, DATA: {"job_id":"%1","status":"queued"})")
                       .arg(i);
            break;
        default:
            qDebug().noquote()
                << QStringLiteral(
                       R"([DEBUG_PRINT] curl -X POST "https://api.example.com/auth/login" -d '{"email":"a@b.c","password":"pw-%1"}')")
                       .arg(i);
            break;
        }
    }
}

void writeFrom(int threads)
{
    if (threads == 1) {
        writeLines(0, kLines);
        return;
    }
    std::vector<std::unique_ptr<QThread>> writers;
    const int share = kLines / threads;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back(QThread::create([t, share] { writeLines(t * share, share); }));
    for (auto& w : writers)
        w->start();
    for (auto& w : writers)
        w->wait();
}

double baselineRound(int threads)
{
    qInstallMessageHandler(plainHandler);
    QElapsedTimer timer;
    timer.start();
    writeFrom(threads);
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

double oursRound(int threads)
{
    qInstallMessageHandler(plainHandler);
    zarvi::ZDebugLogController::initLogInterception();
    QElapsedTimer timer;
    timer.start();
    writeFrom(threads);
    QCoreApplication::processEvents(); // the mirror's queued update
    const double seconds = timer.nsecsElapsed() / 1e9;
    zarvi::ZDebugLogController::resetForTesting(); // the plain handler again
    return seconds;
}

void BM_DebugLineOneThread(benchmark::State& state)
{
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state, [] { return baselineRound(1); }, [] { return oursRound(1); });
    zarvi::bench::reportRatio(state, "debug_log_line_1_thread", result, kGoal);
}

void BM_DebugLineFourThreads(benchmark::State& state)
{
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state, [] { return baselineRound(4); }, [] { return oursRound(4); });
    zarvi::bench::reportRatio(state, "debug_log_line_4_threads", result, kGoal);
}

} // namespace

BENCHMARK(BM_DebugLineOneThread)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebugLineFourThreads)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QtMessageHandler console = qInstallMessageHandler(plainHandler);
    benchmark::Initialize(&argc, argv);
    // Google Benchmark's own report goes to stdout, not through qDebug.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qInstallMessageHandler(console);
    return 0;
}
