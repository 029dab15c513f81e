#include "bindings/reference_tool_seams.h"

#include "bindings/settings_holder_registration.h"
#include "features/app/controllers/addons/settings/fashion_tryon_settings_controller.h"
#include "features/app/controllers/addons/settings/head_swap_settings_controller.h"
#include "features/app/screens/addon_detail/widgets/right_panel/settings_forms/reference_tool_forms.h"

namespace zarvi {

void ReferenceToolSeams::install()
{
    registerSettingsHolder<HeadSwapSettingsController>(AddonSettingsHolderKind::HeadSwap);
    registerSettingsHolder<FashionTryonSettingsController>(AddonSettingsHolderKind::FashionTryon);
    ReferenceToolForms::install();
}

} // namespace zarvi
