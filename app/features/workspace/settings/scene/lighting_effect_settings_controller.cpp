/*
 * Makes rows from a template or a prompt, plus two lighting options that do not depend on the tab.
 * rowOptions() gathers them once per batch, and buildBatchData() combines the result with each
 * image.
 */
#include "features/workspace/settings/scene/lighting_effect_settings_controller.h"

namespace zarvi {

LightingEffectSettingsController::LightingEffectSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("lighting-effect"), true)
{
    relayValidity({&noRunray});
}

bool LightingEffectSettingsController::isValid() const
{
    return currentTab.value() == 0 ? !selectedTemplateId.value().isEmpty() : promptFilled();
}

QJsonObject LightingEffectSettingsController::rowOptions() const
{
    QJsonObject options;
    if (currentTab.value() == 0)
        insertTemplateId(options);
    else
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
    // The light position is a constant that the user cannot change here.
    options.insert(QStringLiteral("light_position"), QStringLiteral("Top Light"));
    // Written when false as well, so a row states the switch's position either way.
    options.insert(QStringLiteral("no_runray"), noRunray.value());
    return options;
}

QList<QJsonObject> LightingEffectSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    const QJsonObject options = rowOptions();
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(imageRow(image, options));
    return rows;
}

void LightingEffectSettingsController::resetWorkspaceFields()
{
    selectedTemplateId = QString();
    clearPrompt();
}

} // namespace zarvi
