/*
 * Holds the state of the style-transfer tool and turns it into request options. The current tab
 * decides which input counts: validity and the options both read the template on tab 0 and the
 * prompt otherwise. Filter chips narrow only the templates offered; they never enter the options.
 */
#include "features/workspace/settings/scene/style_transfer_settings_controller.h"

#include "features/workspace/settings/shared/addon_template_filter.h"

#include <QJsonArray>

namespace zarvi {

StyleTransferSettingsController::StyleTransferSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("style-transfer"), true)
{
}

bool StyleTransferSettingsController::isValid() const
{
    // The branch has to agree with buildItemOptions(), so that the input tested here is the one
    // sent. A prompt left over on the other tab does not make tab 0 valid.
    return currentTab.value() == 0 ? !selectedTemplateId.value().isEmpty() : promptFilled();
}

QJsonObject StyleTransferSettingsController::buildItemOptions() const
{
    QJsonObject options;
    if (currentTab.value() == 0)
        insertTemplateId(options);
    else
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
    // Holds one of the two inputs, never both, even when both are filled in.
    return options;
}

QList<QJsonObject> StyleTransferSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    return rowsWithItemOptions(images);
}

void StyleTransferSettingsController::resetWorkspaceFields()
{
    clearPrompt();
}

void StyleTransferSettingsController::toggleFilter(const QString& value)
{
    // The new selection is worked out in full from the old one, then replaces it in one
    // assignment.
    selectedFilters.assign(toggledFilters(selectedFilters.values(), value));
}

bool StyleTransferSettingsController::templateMatches(const AddonTemplateModel& model, const QString& category)
{
    if (!model.fields)
        return false;
    // The keys are ignored, so a category matches under any of them. With fields {"style": ["oil",
    // "ink"]}, "ink" matches at the second element.
    for (auto it = model.fields->begin(); it != model.fields->end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isArray()) {
            for (const QJsonValue& element : value.toArray())
                if (AddonTemplateFilter::valueText(element) == category)
                    return true;
        } else if (AddonTemplateFilter::valueText(value) == category && !value.isNull() && !value.isUndefined()) {
            return true;
        }
    }
    return false;
}

QList<AddonTemplateModel> StyleTransferSettingsController::filteredTemplates() const
{
    return templatesMatchingAny(templates.values(), selectedFilters.values(), &templateMatches);
}

} // namespace zarvi
