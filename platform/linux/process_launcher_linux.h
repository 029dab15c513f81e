#pragma once
#include "platform/process_launcher.h"

namespace zarvi::platform::linux_impl {

// QProcess, awaited through its signals; a timer kills it at the bound.
class LinuxProcessLauncher final : public ProcessLauncher {
    Q_OBJECT
public:
    using ProcessLauncher::ProcessLauncher;
    QCoro::Task<Result> run(Request request) override;
};

} // namespace zarvi::platform::linux_impl
