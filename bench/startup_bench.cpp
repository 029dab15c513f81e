// Time from process start to the first real screen on the display: Zarvi,
// built and started as scripts/run starts it, against a bare Qt window
// program started the same way, the two started in turn in every round. The
// ratio is what to watch; absolute times depend on the machine.
//
// Ours is the first frame painted after the root App is in the view (the
// development build's start-up trace marks "root" when it is): the language
// selection of a first start, as every start here comes into a fresh user
// folder. The start screen that carries the engine's first frame is no
// screen of the application, so its frames do not count. A start-up that
// fails (the program exits, or no real screen comes within the hang guard)
// fails the benchmark.
//
// A painted frame is Qt's own record of it: with the rule
// qt.widgets.painting.info the widget repaint manager logs "Flushing <region>
// of <top level>" as it hands a painted frame to the window system. Both
// programs run with the rule, so both pay for the same logging.
//
// What it needs from its environment (scripts/bench sets it up):
//   ZARVI_STARTUP_PROGRAM  the Zarvi executable of a development build
//                          configured as scripts/run configures build/dev
//   ZARVI_STARTUP_DISPLAY  the X display both programs open (DISPLAY if unset)
//   ZARVI_API_BASE_URL, ZARVI_RABBITMQ_URL and the other addresses that
//   scripts/run hands to the program: a running local photo service and
//   broker.
#include "bench/bench_pair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Long enough for a cold start on a busy machine; a start that shows no
// real screen in this time has hung.
constexpr qint64 kHangGuardMs = 30000;

// The repaint manager's line for a frame handed to the window system (the
// "Flushing top level …" line before it is its bookkeeping).
constexpr const char* kFlushLine = "qt.widgets.painting: Flushing QRegion(";
// The start-up trace's mark for the root App put into the view.
constexpr const char* kRootMark = ") root";
// What main() logs when the start-up sequence failed: the start screen stays
// and no root follows, so there is no need to wait for the hang guard.
constexpr const char* kStartupFailed = "[AppBootstrap] start-up failed";

struct Program {
    QString path;
    // Whether frames count only after the start-up trace's root mark.
    bool afterRoot = false;
};

QString g_display;
QString g_failure; // the first failed start; no round runs after it

bool isRootMark(const QByteArray& line)
{
    return line.contains("[Startup] ") && line.endsWith(kRootMark);
}

// Starts the program in a fresh user folder and returns the seconds until
// it has painted its real screen, or 0 after noting why it did not.
double secondsToRealScreen(const Program& program)
{
    if (!g_failure.isEmpty())
        return 0;
    QTemporaryDir user; // 0700, as XDG_RUNTIME_DIR must be
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), user.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), user.path());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString name = QString::fromLatin1(variable);
        environment.insert(name, user.filePath(name.toLower()));
    }
    environment.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), g_display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting.info=true"));
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN")); // the lines as Qt writes them by default
    QDir().mkpath(user.filePath(QStringLiteral("home")));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    process.start(program.path, {});

    bool rootShown = !program.afterRoot;
    bool painted = false;
    QByteArray failedLine;
    QByteArray pending;
    QByteArray tail; // the last lines, for the report of a failed start
    while (!painted && failedLine.isEmpty() && timer.elapsed() < kHangGuardMs) {
        if (!process.canReadLine() && process.state() == QProcess::NotRunning)
            break;
        if (!process.canReadLine())
            process.waitForReadyRead(5);
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            tail = (tail + line + '\n').right(2000);
            if (line.contains(kStartupFailed)) {
                failedLine = line;
                break;
            }
            if (!rootShown)
                rootShown = isRootMark(line);
            else if (line.startsWith(kFlushLine)) {
                painted = true;
                break;
            }
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const bool exited = process.state() == QProcess::NotRunning;
    process.kill();
    process.waitForFinished(5000);
    if (painted)
        return seconds;

    const QString name = QFileInfo(program.path).fileName();
    if (!failedLine.isEmpty())
        g_failure = name + QStringLiteral(": ") + QString::fromUtf8(failedLine);
    else if (exited)
        g_failure = name + QStringLiteral(" exited (status %1) before its first real screen").arg(process.exitCode());
    else if (!rootShown)
        g_failure = name + QStringLiteral(" put no root App into the view within %1 s").arg(kHangGuardMs / 1000);
    else
        g_failure = name + QStringLiteral(" painted no frame of its root within %1 s").arg(kHangGuardMs / 1000);
    std::fprintf(stderr, "%s; its last lines:\n%s%s\n", qPrintable(g_failure), tail.constData(),
                 process.readAllStandardError().right(2000).constData());
    return 0;
}

// What a start needs that the environment must give; empty when all is there.
QString missingSetup()
{
    const QString program = qEnvironmentVariable("ZARVI_STARTUP_PROGRAM");
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return QStringLiteral("ZARVI_STARTUP_PROGRAM names no development build of Zarvi (scripts/bench builds one)");
    if (g_display.isEmpty())
        return QStringLiteral("no X display: set ZARVI_STARTUP_DISPLAY or DISPLAY");
    for (const char* variable : {"ZARVI_API_BASE_URL", "ZARVI_RABBITMQ_URL"})
        if (qEnvironmentVariableIsEmpty(variable))
            return QStringLiteral("%1 is not set: the program's start-up would fail without the local service "
                                  "and broker")
                .arg(QString::fromLatin1(variable));
    return {};
}

void BM_FirstRealScreen(benchmark::State& state)
{
    if (const QString missing = missingSetup(); !missing.isEmpty()) {
        state.SkipWithError(qPrintable(missing));
        for (auto _ : state) {
        }
        return;
    }
    const Program bare{QDir(QStringLiteral(ZARVI_BIN_DIR)).filePath(QStringLiteral("bare_window")), false};
    const Program ours{qEnvironmentVariable("ZARVI_STARTUP_PROGRAM"), true};
    // One start of each before measuring, so both find their libraries in
    // the page cache.
    secondsToRealScreen(bare);
    secondsToRealScreen(ours);
    const auto result = zarvi::bench::runPair(
        state, [&] { return secondsToRealScreen(bare); }, [&] { return secondsToRealScreen(ours); });
    if (!g_failure.isEmpty()) {
        state.SkipWithError(qPrintable(g_failure));
        return;
    }
    zarvi::bench::reportRatio(state, "startup_first_screen", result, 1.5);
}

} // namespace

BENCHMARK(BM_FirstRealScreen)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_display = qEnvironmentVariable("ZARVI_STARTUP_DISPLAY", qEnvironmentVariable("DISPLAY"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool failed = !g_failure.isEmpty() || !missingSetup().isEmpty();
    return failed ? 1 : 0;
}
