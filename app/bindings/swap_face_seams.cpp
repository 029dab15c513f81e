#include "bindings/swap_face_seams.h"

#include "core/service_container.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"
#include "features/workspace/settings/swap_face/swap_face_settings_form.h"

namespace zarvi {

void SwapFaceSeams::install(ServiceContainer& container)
{
    if (!container.isRegistered<SwapFaceSettingsController>())
        container.lazyPut<SwapFaceSettingsController>(
            [&container] { return new SwapFaceSettingsController(container); }, true);
    AddonSettingsHolders::install(AddonSettingsHolderKind::SwapFace, [&container]() -> AddonSettingsHolder* {
        return container.findOrNull<SwapFaceSettingsController>();
    });
    AddonSettingsForms::install({QStringLiteral("swapface")},
                                [&container] { return new SwapFaceSettingsForm(container); });
}

} // namespace zarvi
