/*
 * Offers a template on tab 0 and a prompt on any other tab. isValid() and buildItemOptions() split
 * on the same test, so a row's option is the one that was checked.
 */
#include "features/workspace/settings/scene/beautify_surface_settings_controller.h"

namespace zarvi {

BeautifySurfaceSettingsController::BeautifySurfaceSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("beautify-surface"), true)
{
}

bool BeautifySurfaceSettingsController::isValid() const
{
    return currentTab.value() == 0 ? !selectedTemplateId.value().isEmpty() : promptFilled();
}

QJsonObject BeautifySurfaceSettingsController::buildItemOptions() const
{
    QJsonObject options;
    // Exactly one branch runs, so text typed on the prompt tab is not sent along with a template.
    if (currentTab.value() == 0)
        insertTemplateId(options);
    else
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
    return options;
}

QList<QJsonObject> BeautifySurfaceSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    return rowsWithItemOptions(images);
}

void BeautifySurfaceSettingsController::resetWorkspaceFields()
{
    clearPrompt();
}

} // namespace zarvi
