/*
 * Gives a batch its options from the open tab, a chosen template or a typed prompt, and puts the
 * same options into the row of each image.
 */
#include "features/workspace/settings/scene/weather_effect_settings_controller.h"

namespace zarvi {

WeatherEffectSettingsController::WeatherEffectSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("weather-effect"), true)
{
}

bool WeatherEffectSettingsController::isValid() const
{
    // Only the open tab counts: a template chosen on tab 0 does not make an empty prompt on tab 1
    // valid.
    return currentTab.value() == 0 ? !selectedTemplateId.value().isEmpty() : promptFilled();
}

QJsonObject WeatherEffectSettingsController::rowOptions() const
{
    QJsonObject options;
    if (currentTab.value() == 0)
        insertTemplateId(options);
    else
        options.insert(QStringLiteral("prompt"), prompt.value());
    return options;
}

QList<QJsonObject> WeatherEffectSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    // Built once, before the loop.
    const QJsonObject options = rowOptions();
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(imageRow(image, options));
    return rows;
}

void WeatherEffectSettingsController::resetWorkspaceFields()
{
    selectedTemplateId = QString();
    clearPrompt();
}

} // namespace zarvi
