#include "features/app/controllers/addons/settings/visual_effect_settings_controller.h"

namespace zarvi {

VisualEffectSettingsController::VisualEffectSettingsController()
    : SceneSettingsController(QStringLiteral("visual-effect"), true)
{
}

bool VisualEffectSettingsController::isValid() const
{
    return currentTab.value() == 0 ? !selectedTemplateId.value().isEmpty() : promptFilled(maxPromptLength());
}

QJsonObject VisualEffectSettingsController::buildItemOptions() const
{
    QJsonObject options;
    if (currentTab.value() == 0)
        insertTemplateId(options);
    else
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
    options.insert(QStringLiteral("amount"), amount.value().isEmpty() ? QStringLiteral("medium") : amount.value());
    return options;
}

QList<QJsonObject> VisualEffectSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    return rowsWithItemOptions(images);
}

void VisualEffectSettingsController::resetWorkspaceFields()
{
    selectedTemplateId = QString();
    clearPrompt();
}

} // namespace zarvi
