#include "bindings/swap_face_seams.h"

#include "core/service_container.h"
#include "features/app/controllers/addons/addon_settings_holder.h"
#include "features/app/controllers/addons/settings/swap_face_settings_controller.h"
#include "features/app/screens/addon_detail/addon_settings_forms.h"
#include "features/app/screens/addon_detail/widgets/right_panel/settings_forms/swap_face_settings_form.h"

namespace zarvi {

void SwapFaceSeams::install()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<SwapFaceSettingsController>())
        container.lazyPut<SwapFaceSettingsController>(true);
    AddonSettingsHolders::install(AddonSettingsHolderKind::SwapFace, []() -> AddonSettingsHolder* {
        return ServiceContainer::instance().findOrNull<SwapFaceSettingsController>();
    });
    AddonSettingsForms::install({QStringLiteral("swapface")}, [] { return new SwapFaceSettingsForm; });
}

} // namespace zarvi
