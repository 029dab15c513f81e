/*
 * Turns the add-on's configuration, the check box states and the prompt into the options object
 * for product retouch rows. The configuration decides which keys are offered and written, while
 * the states stay in optionStates, filled on demand by optionFor. The validity test and the built
 * options share hasNonEmptyPrompt, so a prompt the add-on does not support neither satisfies the
 * "something chosen" rule nor reaches the row.
 */
#include "features/workspace/settings/scene/product_retouch_settings_controller.h"

#include "features/workspace/settings/shared/addon_template_filter.h"

#include <QJsonArray>

namespace zarvi {

ProductRetouchSettingsController::ProductRetouchSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("product-retouch"), false)
{
}

void ProductRetouchSettingsController::onInit()
{
    SceneSettingsController::onInit();
    // Makes the states up front, so each configured option is already tied to the validity check
    // before a form asks for it.
    for (const QString& key : optionKeys())
        optionFor(key);
}

QStringList ProductRetouchSettingsController::optionKeysOf(const std::optional<AddonModel>& addon)
{
    static const QStringList defaults{QStringLiteral("remove_scratches"), QStringLiteral("remove_dust"),
                                      QStringLiteral("polish_surface")};
    if (!addon || !addon->config)
        return defaults;
    const QJsonValue options = addon->config->value(QStringLiteral("options"));
    if (!options.isArray() || options.toArray().isEmpty())
        return defaults;
    // A non-empty list whose entries are all blank ends as no keys, not as the defaults.
    QStringList keys;
    for (const QJsonValue& element : options.toArray()) {
        const QString key = AddonTemplateFilter::valueText(element).trimmed();
        if (!key.isEmpty())
            keys.append(key);
    }
    return keys;
}

QStringList ProductRetouchSettingsController::optionKeys() const
{
    return optionKeysOf(currentAddon());
}

Observable<bool>& ProductRetouchSettingsController::optionFor(const QString& key)
{
    auto found = optionStates.find(key);
    if (found == optionStates.end()) {
        found = optionStates.insert(key, new Observable<bool>(false, this));
        // Done once per key, at insertion; from then on a toggled box makes validity be worked out
        // again.
        relayValidity({*found});
    }
    return **found;
}

bool ProductRetouchSettingsController::supportsPrompt() const
{
    const std::optional<AddonModel> addon = currentAddon();
    if (!addon || !addon->config)
        return true;
    const QJsonValue value = addon->config->value(QStringLiteral("supports_prompt"));
    return value.isBool() ? value.toBool() : true;
}

bool ProductRetouchSettingsController::hasAnyOptionSelected() const
{
    for (const Observable<bool>* state : optionStates)
        if (state->value())
            return true;
    return false;
}

bool ProductRetouchSettingsController::hasNonEmptyPrompt() const
{
    return supportsPrompt() && !prompt.value().trimmed().isEmpty();
}

bool ProductRetouchSettingsController::isValid() const
{
    return promptWithin(maxPromptLength()) && (hasAnyOptionSelected() || hasNonEmptyPrompt());
}

QJsonObject ProductRetouchSettingsController::buildItemOptions() const
{
    QJsonObject options;
    for (const QString& key : optionKeys()) {
        // Looks the state up without making one, as this method is const; a key without a state is
        // written as false, so every offered key appears in the row.
        const Observable<bool>* state = optionStates.value(key);
        options.insert(key, state ? state->value() : false);
    }
    if (hasNonEmptyPrompt())
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
    return options;
}

} // namespace zarvi
