#include "bindings/swap_face_seams.h"

#include "core/service_container.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"
#include "features/workspace/settings/swap_face/swap_face_settings_form.h"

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
