// Time from process start to the first frame: Zarvi against a bare Qt window
// program started the same way, the two started in turn in every round. The
// ratio is what to watch; absolute times depend on the machine.
#include "bench/bench_pair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The home folder of every start: the warm-up start leaves its database and
// stored values there, so the measured starts are ordinary ones, not first
// runs, and nothing lands in the real home.
QTemporaryDir* g_home = nullptr;

double secondsToFirstFrame(const QString& program)
{
    QTemporaryDir runtime;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("HOME"), g_home->path());
    environment.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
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

void BM_FirstFrame(benchmark::State& state)
{
    // One start of each before measuring, so both find their libraries in
    // the page cache.
    secondsToFirstFrame(binary("bare_window"));
    secondsToFirstFrame(binary("Zarvi"));
    const auto result = zarvi::bench::runPair(
        state, [] { return secondsToFirstFrame(binary("bare_window")); },
        [] { return secondsToFirstFrame(binary("Zarvi")); });
    zarvi::bench::reportRatio(state, "startup_first_frame", result, 1.3);
}

} // namespace

BENCHMARK(BM_FirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    g_home = &home;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
