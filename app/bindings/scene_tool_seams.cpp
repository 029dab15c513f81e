#include "bindings/scene_tool_seams.h"

#include "core/service_container.h"
#include "features/app/controllers/addons/addon_settings_holder.h"
#include "features/app/controllers/addons/settings/background_replace_settings_controller.h"
#include "features/app/controllers/addons/settings/beautify_house_settings_controller.h"
#include "features/app/controllers/addons/settings/beautify_surface_settings_controller.h"
#include "features/app/controllers/addons/settings/lighting_effect_settings_controller.h"
#include "features/app/controllers/addons/settings/product_background_settings_controller.h"
#include "features/app/controllers/addons/settings/product_retouch_settings_controller.h"
#include "features/app/controllers/addons/settings/style_transfer_settings_controller.h"
#include "features/app/controllers/addons/settings/visual_effect_settings_controller.h"
#include "features/app/controllers/addons/settings/weather_effect_settings_controller.h"
#include "features/app/screens/addon_detail/widgets/right_panel/settings_forms/scene_tool_forms.h"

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

void SceneToolSeams::install()
{
    using Kind = AddonSettingsHolderKind;
    registerHolder<BackgroundReplaceSettingsController>(Kind::BackgroundReplace);
    registerHolder<ProductBackgroundSettingsController>(Kind::ProductBackground);
    registerHolder<ProductRetouchSettingsController>(Kind::ProductRetouch);
    registerHolder<BeautifyHouseSettingsController>(Kind::BeautifyHouse);
    registerHolder<BeautifySurfaceSettingsController>(Kind::BeautifySurface);
    registerHolder<LightingEffectSettingsController>(Kind::LightingEffect);
    registerHolder<WeatherEffectSettingsController>(Kind::WeatherEffect);
    registerHolder<StyleTransferSettingsController>(Kind::StyleTransfer);
    registerHolder<VisualEffectSettingsController>(Kind::VisualEffect);
    SceneToolForms::install();
}

} // namespace zarvi
