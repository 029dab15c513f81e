#pragma once
#include "platform/process_launcher.h"

namespace zarvi::platform::linux_impl {

// QProcess's detached start (fork and exec, no shell): the child's standard
// streams go to the null device and it is not waited for. A program that is
// not an absolute path to an existing executable file is refused before
// anything is started.
class LinuxProcessLauncher final : public ProcessLauncher {
    Q_OBJECT
public:
    using ProcessLauncher::ProcessLauncher;

    Started startDetached(const QString& program, const QStringList& arguments) override;
};

} // namespace zarvi::platform::linux_impl
