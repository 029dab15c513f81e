#include "bindings/mask_tool_seams.h"

#include "core/service_container.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/settings/mask/inpaint_white_mask_settings_controller.h"
#include "features/workspace/settings/mask/mask_tool_forms.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"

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
