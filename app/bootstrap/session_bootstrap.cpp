#include "bootstrap/session_bootstrap.h"

#include "bindings/app_dependencies.h"
#include "bootstrap/shell_services.h"
#include "core/service_container.h"
#include "features/app/services/update/app_update_service.h"
#include "utils/network/network_hooks.h"

#include <exception>

namespace zarvi {

QCoro::Task<> SessionBootstrap::warmAfterLogin()
{
    Network::debug(QStringLiteral("--- [SessionBootstrap] warmAfterLogin ---"));
    if (auto* maintenance = ServiceContainer::instance().findOrNull<MaintenanceCheck>()) {
        auto checking = maintenance->checkMaintenanceStatus(false);
        co_await checking;
    }
    {
        auto readying = ensureAddonMqReady();
        co_await readying;
    }
    AppDependencies::warmDataLayer();
    // The job trackers, the apply queue and the task-manager badge join
    // here with the job machinery.
    Network::debug(QStringLiteral("--- [SessionBootstrap] warmAfterLogin done --- mqUser=null listening=false"));
}

QCoro::Task<> SessionBootstrap::ensureAddonMqReady()
{
    if (auto* warmUp = ServiceContainer::instance().findOrNull<SessionWarmUp>()) {
        auto readying = warmUp->ensureAddonMqReady();
        co_await readying;
    }
}

QCoro::Task<> SessionBootstrap::resetQueuesOnLogout()
{
    Network::debug(QStringLiteral("--- [SessionBootstrap] resetQueuesOnLogout ---"));
    try {
        AppUpdateService::instance().resetSessionPromptState();
    } catch (const std::exception& error) {
        Network::debug(QStringLiteral("Error resetting the update prompt on logout: ") + QString::fromUtf8(error.what()));
    }
    // The export and apply queues and the task-manager badge are reset here
    // once they exist.
    co_return;
}

} // namespace zarvi
