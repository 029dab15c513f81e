#include "bootstrap/job_notices_wiring.h"

#include "bootstrap/app_bootstrap.h"
#include "bootstrap/session_bootstrap.h"
#include "common/widgets/layout/z_frame_services.h"
#include "core/service_container.h"
#include "features/services/notifications/desktop_notification_service.h"
#include "features/workspace/job_tracking/task_manager_header_badge_controller.h"

namespace zarvi {

void installJobNotices(StartupServices& services)
{
    services.registerTaskManagerBadge = [] {
        ServiceContainer& container = ServiceContainer::instance();
        if (!container.isRegistered<TaskManagerHeaderBadgeController>())
            container.put(new TaskManagerHeaderBadgeController(container), true);
        container.alias<TaskBadgeSource, TaskManagerHeaderBadgeController>();
    };
    services.registerDesktopNotifications = []() -> QCoro::Task<> {
        ServiceContainer& container = ServiceContainer::instance();
        DesktopNotificationService* service = container.findOrNull<DesktopNotificationService>();
        if (!service)
            service = container.put(new DesktopNotificationService, true);
        auto initialising = service->init();
        co_await initialising;
    };
    SessionBootstrap::parts().recountTaskBadge = [] { recomputeTaskManagerHeaderBadge(ServiceContainer::instance()); };
}

} // namespace zarvi
