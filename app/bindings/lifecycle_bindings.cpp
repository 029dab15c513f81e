#include "bindings/lifecycle_bindings.h"

#include "bootstrap/app_bootstrap.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "features/services/maintenance/maintenance_service.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/services/update/native_auto_update_service.h"

namespace zarvi {

namespace {

class MaintenanceCheckOfService final : public MaintenanceCheck {
public:
    void startPeriodicCheck() override { MaintenanceService::instance().startPeriodicCheck(); }
    QCoro::Task<> checkMaintenanceStatus(bool force) override
    {
        (void)co_await MaintenanceService::instance().checkMaintenanceStatus(force);
    }
    void ensureModalShownIfActive(bool forceReopen) override
    {
        MaintenanceService::instance().ensureModalShownIfActive(forceReopen);
    }
};

class ShutdownOfService final : public ShutdownSequence {
public:
    QCoro::Task<> performGracefulShutdown() override { return AppShutdownService::performGracefulShutdown(); }
    QCoro::Task<> performLightShutdown() override { return AppShutdownService::performLightShutdown(); }
};

} // namespace

void LifecycleBindings::registerServices(ServiceContainer& container)
{
    MaintenanceService::instance().installNetworkHooks();
    if (!container.isRegistered<MaintenanceCheck>())
        container.put<MaintenanceCheck>(new MaintenanceCheckOfService, true);
    if (!container.isRegistered<ShutdownSequence>())
        container.put<ShutdownSequence>(new ShutdownOfService, true);
    container.lazyPut<NetworkManager>([] { return new NetworkManager; }, true);
}

void LifecycleBindings::fillStartupSteps(StartupServices& services)
{
    services.initNativeUpdater = [] { return NativeAutoUpdateService::init(); };
    services.startLoadingMessages = [] {
        LoadingMessageService::instance().init(); // not awaited
    };
}

} // namespace zarvi
