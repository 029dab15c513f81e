/*
 * Holds the state of the visual-effect tool: a template or a prompt, chosen by tab, plus an effect
 * amount that goes out with either. The categories come from the current add-on's schema, while
 * filtering compares the chosen value with the templates' own fields.
 */
#include "features/workspace/settings/scene/visual_effect_settings_controller.h"

#include <QJsonArray>

namespace zarvi {

VisualEffectSettingsController::VisualEffectSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("visual-effect"), true)
{
    relayValidity({&amount});
}

QList<TemplateCategory> VisualEffectSettingsController::categoriesList() const
{
    // Read afresh at each call, so the result follows the current add-on. An empty list makes the
    // form leave out its category line.
    const std::optional<TemplateFilterSchema> schema = AddonTemplateFilter::filterSchema(currentAddon());
    return schema ? schema->categories : QList<TemplateCategory>{};
}

void VisualEffectSettingsController::toggleFilter(const QString& value)
{
    // Comparing with a one-element list tells a repeated tap from a new choice: from ["all"],
    // "oil" gives ["oil"], "oil" again gives ["all"], and "ink" instead gives ["ink"]. The
    // selection is never left empty.
    const QList<QString> only{value};
    if (value == QLatin1String("all") || selectedFilters.values() == only)
        selectedFilters.assign({QStringLiteral("all")});
    else
        selectedFilters.assign(only);
}

bool VisualEffectSettingsController::templateMatches(const AddonTemplateModel& model, const QString& value)
{
    if (!model.fields)
        return false;
    for (auto it = model.fields->begin(); it != model.fields->end(); ++it) {
        const QJsonValue entry = it.value();
        if (entry.isArray()) {
            // Elements must be strings: ["2", 3] matches "2" but not "3", whereas a plain entry of
            // 3 is compared by its text below.
            for (const QJsonValue& element : entry.toArray())
                if (element.isString() && element.toString() == value)
                    return true;
        } else if ((entry.isString() || entry.isDouble() || entry.isBool()) &&
                   AddonTemplateFilter::valueText(entry) == value) {
            return true;
        }
    }
    return false;
}

QList<AddonTemplateModel> VisualEffectSettingsController::filteredTemplates() const
{
    return templatesMatchingAny(templates.values(), selectedFilters.values(), &templateMatches);
}

bool VisualEffectSettingsController::isValid() const
{
    // The prompt is tested against the add-on's limit, the same maxPromptLength() that the form
    // gives its input field.
    return currentTab.value() == 0 ? !selectedTemplateId.value().isEmpty() : promptFilled(maxPromptLength());
}

QJsonObject VisualEffectSettingsController::buildItemOptions() const
{
    QJsonObject options;
    if (currentTab.value() == 0)
        insertTemplateId(options);
    else
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
    // Added on both tabs. An empty amount falls back to "medium", the value the field starts with,
    // so the key never carries an empty string.
    options.insert(QStringLiteral("amount"), amount.value().isEmpty() ? QStringLiteral("medium") : amount.value());
    return options;
}

QList<QJsonObject> VisualEffectSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    return rowsWithItemOptions(images);
}

void VisualEffectSettingsController::resetWorkspaceFields()
{
    // The template choice goes as well as the prompt, so neither tab keeps its input; the amount
    // and the chosen category are not reset here.
    selectedTemplateId = QString();
    clearPrompt();
}

} // namespace zarvi
