#include "utils/popups/work_activity.h"

namespace zarvi {

namespace {
WorkCancellation::Cancel& installedCancel()
{
    static WorkCancellation::Cancel cancel;
    return cancel;
}
} // namespace

void WorkCancellation::install(Cancel cancel)
{
    installedCancel() = std::move(cancel);
}

QCoro::Task<> WorkCancellation::cancelActiveWorkBeforeExit()
{
    if (!installedCancel())
        co_return;
    auto cancel = installedCancel()();
    co_await std::move(cancel);
}

} // namespace zarvi
