#include "platform/linux/process_launcher_linux.h"

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace zarvi::platform::linux_impl {

QCoro::Task<ProcessLauncher::Result> LinuxProcessLauncher::run(Request request)
{
    Result result;
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = request.environment.constBegin(); it != request.environment.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QProcess* raw = process.get();
    bool ended = false;
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->kill();
    });
    QObject::connect(raw, &QProcess::finished, raw, [&ended] { ended = true; });
    QObject::connect(raw, &QProcess::errorOccurred, raw, [raw, &ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended = true;
        else if (raw->state() == QProcess::NotRunning)
            ended = true;
    });
    raw->start(request.program, request.arguments, QIODevice::ReadOnly);
    bound.start(std::max(0, request.timeoutMs));
    while (!ended) {
        auto waiting = qCoro(raw, &QProcess::stateChanged);
        co_await waiting;
        if (raw->state() == QProcess::NotRunning)
            ended = true;
    }
    bound.stop();
    result.started = raw->error() != QProcess::FailedToStart;
    result.timedOut = timedOut;
    result.crashed = raw->exitStatus() == QProcess::CrashExit;
    result.exitCode = result.started && !result.crashed ? raw->exitCode() : -1;
    result.standardOutput = raw->readAllStandardOutput();
    co_return result;
}

} // namespace zarvi::platform::linux_impl
