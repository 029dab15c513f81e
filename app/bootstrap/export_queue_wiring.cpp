#include "bootstrap/export_queue_wiring.h"

#include "bootstrap/app_bootstrap.h"
#include "bootstrap/session_bootstrap.h"
#include "core/service_container.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"
#include "features/workspace/task_manager/task_manager_modal.h"

namespace zarvi {

namespace {

using Queue = AddonLocalExportQueueController;

void registerQueue()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<Queue>())
        container.put<Queue>(new Queue(container), true);
    container.alias<ExportQueueActivity, Queue>();
}

} // namespace

void installExportQueue(StartupServices& services)
{
    services.registerExportQueue = [] { registerQueue(); };

    SessionBootstrap::JobParts& parts = SessionBootstrap::parts();
    parts.resetExportQueue = []() -> QCoro::Task<> {
        if (Queue* queue = Queue::existingIn(ServiceContainer::instance())) {
            auto resetting = queue->resetSession();
            co_await resetting;
        }
    };
    // Once the tracker runs, its export-terminal slot holds the queue's
    // handler and the pump looks for work again.
    std::function<void()> startTrackers = parts.startTrackers;
    parts.startTrackers = [startTrackers] {
        if (startTrackers)
            startTrackers();
        resumeExportQueueAfterPmInit(ServiceContainer::instance());
    };

    AppShutdownService::steps().cancelExports = []() -> QCoro::Task<> {
        if (Queue* queue = Queue::existingIn(ServiceContainer::instance())) {
            auto cancelling = queue->cancelAllActive();
            co_await cancelling;
        }
    };
}

} // namespace zarvi
