#include "bootstrap/editor_job_wiring.h"

#include "bootstrap/session_bootstrap.h"
#include "core/service_container.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/local/process_repository.h"
#include "features/services/process_management/process_management_controller.h"
#include "features/services/process_management/process_polling_service.h"
#include "features/services/shutdown/app_shutdown_service.h"

#include <functional>

namespace zarvi {

namespace {

using Tracker = ProcessManagementController;

// The tracker, created now when it is not live (its init finds the polling service).
void liveTracker()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<ProcessPollingService>())
        container.put<ProcessPollingService>(new ProcessPollingService(container, ProcessRepository::instance()), true);
    (void)Tracker::registeredIn(container);
}

// A tracker never created has no work and is not created to be cancelled.
QCoro::Task<> cancelEditorJobs()
{
    if (Tracker* tracker = Tracker::existing(ServiceContainer::instance())) {
        auto cancelling = tracker->cancelAllActiveProcesses();
        co_await cancelling;
    }
}

} // namespace

void installEditorJobTracking()
{
    Tracker::ensureRegistered(ServiceContainer::instance());

    SessionBootstrap::JobParts& parts = SessionBootstrap::parts();
    std::function<void()> registerTrackers = parts.registerTrackers;
    parts.registerTrackers = [registerTrackers] {
        if (registerTrackers)
            registerTrackers();
        liveTracker();
    };
    std::function<void()> startTrackers = parts.startTrackers;
    parts.startTrackers = [startTrackers] {
        if (startTrackers)
            startTrackers();
        liveTracker();
    };

    Session::hooks().cancelProcesses = [] { return cancelEditorJobs(); };
    AppShutdownService::steps().cancelEditProcesses = [] { return cancelEditorJobs(); };
}

} // namespace zarvi
