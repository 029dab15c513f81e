#include "bootstrap/apply_queue_wiring.h"

#include "bootstrap/session_bootstrap.h"
#include "core/service_container.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"

namespace zarvi {

namespace {

using Queue = AddonLocalApplyQueueController;

void registerQueue()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<Queue>())
        container.lazyPut<Queue>([&container] { return new Queue(container); }, true);
    container.alias<ApplyQueueActivity, Queue>();
    container.alias<ApplyQueueImageState, Queue>();
    container.alias<ApplyQueueFileWatch, Queue>();
}

// Paused and emptied when it exists; a queue never created holds nothing.
void pauseAndClearQueue()
{
    if (Queue* queue = Queue::existingIn(ServiceContainer::instance()))
        queue->pauseAndClear();
}

} // namespace

void installApplyQueue()
{
    registerQueue();
    SessionBootstrap::JobParts& parts = SessionBootstrap::parts();
    // The editor's job tracker joins here once it exists.
    parts.registerSessionControllers = [] { registerQueue(); };
    parts.resetApplyQueue = [] { pauseAndClearQueue(); };
    AppShutdownService::steps().pauseAndClearApplyQueue = [] { pauseAndClearQueue(); };
}

} // namespace zarvi
