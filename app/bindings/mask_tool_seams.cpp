#include "bindings/mask_tool_seams.h"

#include "core/service_container.h"
#include "features/app/controllers/addons/addon_settings_holder.h"
#include "features/app/controllers/addons/settings/inpaint_white_mask_settings_controller.h"
#include "features/app/controllers/addons/settings/remove_object_settings_controller.h"
#include "features/app/screens/addon_detail/widgets/right_panel/settings_forms/mask_tool_forms.h"

namespace zarvi {

void MaskToolSeams::install()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<RemoveObjectSettingsController>(true);
    container.lazyPut<InpaintWhiteMaskSettingsController>(true);
    AddonSettingsHolders::install(AddonSettingsHolderKind::RemoveObject, []() -> AddonSettingsHolder* {
        return ServiceContainer::instance().findOrNull<RemoveObjectSettingsController>();
    });
    AddonSettingsHolders::install(AddonSettingsHolderKind::InpaintWhiteMask, []() -> AddonSettingsHolder* {
        return ServiceContainer::instance().findOrNull<InpaintWhiteMaskSettingsController>();
    });
    MaskToolForms::install();
}

} // namespace zarvi
