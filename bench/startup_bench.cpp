// Time from process start to the first frame: Zarvi against a bare Qt window
// program started the same way. The ratio is what to watch; absolute times
// depend on the machine.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

double secondsToFirstFrame(const QString& program)
{
    QTemporaryDir runtime;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray output;
    while (!output.contains("[Host] first frame") && process.state() != QProcess::NotRunning &&
           timer.elapsed() < 30000) {
        process.waitForReadyRead(5);
        output += process.readAllStandardError();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    process.kill();
    process.waitForFinished(5000);
    return seconds;
}

QString binary(const char* name)
{
    return QDir(QStringLiteral(ZARVI_BIN_DIR)).filePath(QString::fromLatin1(name));
}

double g_baseline = 0;

void BM_BareWindowFirstFrame(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const double seconds = secondsToFirstFrame(binary("bare_window"));
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_baseline = total / double(state.iterations());
}

void BM_ZarviFirstFrame(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const double seconds = secondsToFirstFrame(binary("Zarvi"));
        state.SetIterationTime(seconds);
        total += seconds;
    }
    if (g_baseline > 0)
        state.counters["ratio_to_bare_window"] = (total / double(state.iterations())) / g_baseline;
}

} // namespace

BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZarviFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
