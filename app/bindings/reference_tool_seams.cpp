#include "bindings/reference_tool_seams.h"

#include "core/service_container.h"
#include "features/app/controllers/addons/addon_settings_holder.h"
#include "features/app/controllers/addons/settings/fashion_tryon_settings_controller.h"
#include "features/app/controllers/addons/settings/head_swap_settings_controller.h"
#include "features/app/screens/addon_detail/widgets/right_panel/settings_forms/reference_tool_forms.h"

namespace zarvi {

namespace {

template <class Holder>
void registerHolder(AddonSettingsHolderKind kind)
{
    ServiceContainer::instance().lazyPut<Holder>(true);
    AddonSettingsHolders::install(
        kind, []() -> AddonSettingsHolder* { return ServiceContainer::instance().findOrNull<Holder>(); });
}

} // namespace

void ReferenceToolSeams::install()
{
    registerHolder<HeadSwapSettingsController>(AddonSettingsHolderKind::HeadSwap);
    registerHolder<FashionTryonSettingsController>(AddonSettingsHolderKind::FashionTryon);
    ReferenceToolForms::install();
}

} // namespace zarvi
