#include "platform/linux/process_launcher_linux.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <utility>

namespace zarvi::platform::linux_impl {

ProcessLauncher::Started LinuxProcessLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    const QFileInfo file(program);
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return {false, QStringLiteral("the program is not an absolute path")};
    if (!file.isFile() || !file.isExecutable())
        return {false, QStringLiteral("the program is not an executable file")};
    QProcess process;
    process.setProgram(file.absoluteFilePath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return {false, process.errorString()};
    return {true, {}};
}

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
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->kill();
    });
    // The end, told once: the process finished or could not start. The
    // coroutine is resumed from the event loop, never inside a signal of the
    // process it is about to destroy (QProcess's own state signal is private
    // and cannot be awaited safely).
    struct End {
        bool ended = false;
        std::coroutine_handle<> waiting;
    };
    auto end = std::make_shared<End>();
    const auto finish = [end] {
        if (end->ended)
            return;
        end->ended = true;
        QTimer::singleShot(0, [end] {
            if (std::coroutine_handle<> waiting = std::exchange(end->waiting, {}))
                waiting.resume();
        });
    };
    QObject::connect(raw, &QProcess::finished, raw, finish);
    QObject::connect(raw, &QProcess::errorOccurred, raw, [raw, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || raw->state() == QProcess::NotRunning)
            finish();
    });
    struct EndAwaiter {
        std::shared_ptr<End> end;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { end->waiting = handle; }
        void await_resume() const noexcept {}
    };
    raw->start(request.program, request.arguments, QIODevice::ReadOnly);
    bound.start(std::max(0, request.timeoutMs));
    if (raw->state() == QProcess::NotRunning && raw->error() == QProcess::FailedToStart)
        finish();
    EndAwaiter ending{end}; // named: g++ 12 destroys temporaries of an awaited expression twice
    co_await ending;
    bound.stop();
    result.started = raw->error() != QProcess::FailedToStart;
    result.timedOut = timedOut;
    result.crashed = raw->exitStatus() == QProcess::CrashExit;
    result.exitCode = result.started && !result.crashed ? raw->exitCode() : -1;
    result.standardOutput = raw->readAllStandardOutput();
    co_return result;
}

} // namespace zarvi::platform::linux_impl
