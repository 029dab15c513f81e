#include "bindings/scene_tool_seams.h"

#include "bindings/settings_holder_registration.h"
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

void SceneToolSeams::install()
{
    using Kind = AddonSettingsHolderKind;
    registerSettingsHolder<BackgroundReplaceSettingsController>(Kind::BackgroundReplace);
    registerSettingsHolder<ProductBackgroundSettingsController>(Kind::ProductBackground);
    registerSettingsHolder<ProductRetouchSettingsController>(Kind::ProductRetouch);
    registerSettingsHolder<BeautifyHouseSettingsController>(Kind::BeautifyHouse);
    registerSettingsHolder<BeautifySurfaceSettingsController>(Kind::BeautifySurface);
    registerSettingsHolder<LightingEffectSettingsController>(Kind::LightingEffect);
    registerSettingsHolder<WeatherEffectSettingsController>(Kind::WeatherEffect);
    registerSettingsHolder<StyleTransferSettingsController>(Kind::StyleTransfer);
    registerSettingsHolder<VisualEffectSettingsController>(Kind::VisualEffect);
    SceneToolForms::install();
}

} // namespace zarvi
