#include "bootstrap/task_manager_wiring.h"

#include "common/widgets/layout/z_frame_services.h"
#include "core/service_container.h"
#include "features/workspace/task_manager/task_manager_modal.h"

namespace zarvi {

void installTaskManager()
{
    FrameServices::hooks().openTaskManager = [](QWidget* context) {
        TaskManagerModal::open(ServiceContainer::instance(), context);
    };
}

} // namespace zarvi
