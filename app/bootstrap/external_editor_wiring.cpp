#include "bootstrap/external_editor_wiring.h"

#include "core/service_container.h"
#include "features/personalization/controllers/preview_setting_controller.h"

namespace zarvi {

void installExternalEditor()
{
    // The preferences' holder asks for it once it has started.
    PreviewSettingController::hooks().loadPhotoshopInstallDir = [] {
        if (auto* preferences = ServiceContainer::instance().findOrNull<PreviewSettingController>())
            preferences->loadPhotoshopInstallDir();
    };
}

} // namespace zarvi
