#include "bootstrap/addon_job_wiring.h"

#include "bootstrap/session_bootstrap.h"
#include "core/service_container.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/local/process_repository.h"
#include "features/services/process_management/process_polling_service.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"

namespace zarvi {

namespace {

using Tracker = AddonProcessManagementController;

// Registered lazily: found by its interfaces from the start, created only
// when the job machinery first needs it.
void registerTracker()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<Tracker>()) {
        container.lazyPut<Tracker>(
            [&container] {
                auto* tracker = new Tracker(container);
                tracker->setMqReadiness([] { return SessionBootstrap::ensureAddonMqReady(); });
                return tracker;
            },
            true);
    }
    container.alias<AddonProcessPollingTarget, Tracker>();
    container.alias<AddonJobActivity, Tracker>();
    container.alias<AddonJobImageState, Tracker>();
    container.alias<Export4kProcessRegistrar, Tracker>();
}

// The tracker, created now when it is not live (its init finds the polling service).
Tracker& liveTracker()
{
    registerTracker();
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<ProcessPollingService>())
        container.put<ProcessPollingService>(new ProcessPollingService(container, ProcessRepository::instance()), true);
    return container.find<Tracker>();
}

// The tracker when it was created; a tracker never created has no work.
Tracker* createdTracker()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<Tracker>() || !container.hasInstance<Tracker>())
        return nullptr;
    return &container.find<Tracker>();
}

} // namespace

void installAddonJobTracking()
{
    registerTracker();

    SessionBootstrap::JobParts& parts = SessionBootstrap::parts();
    parts.registerTrackers = [] { (void)liveTracker(); };
    parts.ensureAddonMqListeners = []() -> QCoro::Task<> {
        if (Tracker* tracker = createdTracker()) {
            auto listening = tracker->ensureAddonMqListeners();
            co_await listening;
        }
    };
    // A sign-in tracks the stored active jobs again as the start does: the
    // sign-out stopped their polling and the watch of their rows.
    parts.startTrackers = [] { liveTracker().trackStoredActiveProcesses(); };

    Session::hooks().cancelAddonProcesses = []() -> QCoro::Task<> {
        if (Tracker* tracker = createdTracker()) {
            auto cancelling = tracker->cancelAllActiveProcesses();
            co_await cancelling;
        }
    };

    ShutdownSteps& shutdown = AppShutdownService::steps();
    shutdown.addonProcessesInFlight = [] {
        Tracker* tracker = createdTracker();
        return tracker ? tracker->addonProcessIdsInFlight() : QStringList();
    };
    shutdown.cancelAddonProcess = [](QString id) -> QCoro::Task<> {
        if (Tracker* tracker = createdTracker()) {
            auto cancelling = tracker->cancelAddonProcess(id);
            co_await cancelling;
        }
    };
}

} // namespace zarvi
