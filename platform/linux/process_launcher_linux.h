#pragma once
#include "platform/process_launcher.h"

namespace zarvi::platform::linux_impl {

// QProcess: the detached start (fork and exec, no shell) sends the child's
// standard streams to the null device and refuses a program that is not an
// absolute path to an existing executable file before anything starts; a
// run is awaited through its signals and a timer kills it at the bound.
class LinuxProcessLauncher final : public ProcessLauncher {
    Q_OBJECT
public:
    using ProcessLauncher::ProcessLauncher;

    Started startDetached(const QString& program, const QStringList& arguments) override;
    QCoro::Task<Result> run(Request request) override;
};

} // namespace zarvi::platform::linux_impl
