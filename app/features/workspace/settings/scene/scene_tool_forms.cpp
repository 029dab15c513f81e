/*
 * Ties each scene tool's settings form to the add-on keys that open it. Every registration goes
 * through one template, which stores a factory with AddonSettingsForms; the factory looks the
 * tool's holder up in the service container before it makes the form. Holders are therefore looked
 * up when a form is asked for, not when install() runs. The key list and the registrations are
 * written out separately, so a new tool or alias has to be added to both.
 */
#include "features/workspace/settings/scene/scene_tool_forms.h"

#include "core/service_container.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/scene/background_replace_settings_controller.h"
#include "features/workspace/settings/scene/beautify_house_settings_controller.h"
#include "features/workspace/settings/scene/beautify_surface_settings_controller.h"
#include "features/workspace/settings/scene/lighting_effect_settings_controller.h"
#include "features/workspace/settings/scene/product_background_settings_controller.h"
#include "features/workspace/settings/scene/product_retouch_settings_controller.h"
#include "features/workspace/settings/scene/scene_prompt_forms.h"
#include "features/workspace/settings/scene/scene_settings_form.h"
#include "features/workspace/settings/scene/style_transfer_settings_controller.h"
#include "features/workspace/settings/scene/visual_effect_settings_controller.h"
#include "features/workspace/settings/scene/visual_effect_settings_form.h"
#include "features/workspace/settings/scene/weather_effect_settings_controller.h"

namespace zarvi {

namespace {

// Holder is the type looked up in the container and Form the widget made over it. Form must be
// constructible from the container alone, and Holder must be the type that Form itself looks up,
// or the check below says nothing about whether the form can work.
template <class Holder, class Form>
void installForm(ServiceContainer& container, const QStringList& keys)
{
    // The factory keeps a reference to the container, not a copy, so the container must outlive
    // every call to the factory.
    AddonSettingsForms::install(keys, [&container]() -> QWidget* {
        // Checked at each call, so a holder registered after install() is still found. Returning
        // null here means no form is constructed without its holder.
        if (!container.findOrNull<Holder>())
            return nullptr;
        return new Form(container);
    });
}

} // namespace

const QStringList& SceneToolForms::keys()
{
    // Built once, on the first call, and returned by reference from then on. The underscore
    // spellings stand as entries of their own because callers get plain strings to compare.
    static const QStringList all = {
        QStringLiteral("background-replace"), QStringLiteral("product-background"), QStringLiteral("product-retouch"),
        QStringLiteral("beautify-house"),     QStringLiteral("beautify-surface"),   QStringLiteral("lighting-effect"),
        QStringLiteral("weather-effect"),     QStringLiteral("style-transfer"),     QStringLiteral("style_transfer"),
        QStringLiteral("visual-effect"),      QStringLiteral("visual_effect"),
    };
    return all;
}

void SceneToolForms::install(ServiceContainer& container)
{
    installForm<BackgroundReplaceSettingsController, BackgroundReplaceSettingsForm>(
        container, {QStringLiteral("background-replace")});
    installForm<ProductBackgroundSettingsController, ProductBackgroundSettingsForm>(
        container, {QStringLiteral("product-background")});
    installForm<ProductRetouchSettingsController, ProductRetouchSettingsForm>(container,
                                                                              {QStringLiteral("product-retouch")});
    installForm<BeautifyHouseSettingsController, BeautifyHouseSettingsForm>(container,
                                                                            {QStringLiteral("beautify-house")});
    installForm<BeautifySurfaceSettingsController, BeautifySurfaceSettingsForm>(container,
                                                                                {QStringLiteral("beautify-surface")});
    installForm<LightingEffectSettingsController, LightingEffectSettingsForm>(container,
                                                                              {QStringLiteral("lighting-effect")});
    installForm<WeatherEffectSettingsController, WeatherEffectSettingsForm>(container,
                                                                            {QStringLiteral("weather-effect")});
    // Both spellings share one factory, so "style-transfer" and "style_transfer" give the same
    // form over the same holder type.
    installForm<StyleTransferSettingsController, StyleTransferSettingsForm>(
        container, {QStringLiteral("style-transfer"), QStringLiteral("style_transfer")});
    installForm<VisualEffectSettingsController, VisualEffectSettingsForm>(
        container, {QStringLiteral("visual-effect"), QStringLiteral("visual_effect")});
}

} // namespace zarvi
