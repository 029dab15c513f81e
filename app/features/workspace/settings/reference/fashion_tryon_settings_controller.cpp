/*
 * Turns the state of a three-way form into request rows. The current tab decides both what
 * isValid() demands and which single option buildItemOptions() writes, so those two switches have
 * to stay in step. finalizeRow() then works on a copy of a row and drops options that hold
 * nothing. The filter methods narrow the template list and leave the selected template alone.
 */
#include "features/workspace/settings/reference/fashion_tryon_settings_controller.h"

#include "core/service_container.h"
#include "features/workspace/settings/reference/head_swap_settings_controller.h"
#include "features/workspace/settings/shared/addon_template_filter.h"

#include <QJsonArray>

namespace zarvi {

FashionTryonSettingsController::FashionTryonSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, kAddonKey, false)
{
    // The observables are members, so they are already constructed when the choice is given them
    // here.
    holdImageChoice(new ReferenceImageChoice(container, ReferenceImageChoice::referenceToolFlavour(kAddonKey),
                                             referenceImage, isUploadingReference, isDraggingOver, this));
    relayValidity({&referenceImage, &isUploadingReference, &category});
}

void FashionTryonSettingsController::onInit()
{
    SceneSettingsController::onInit(); // the prompt listener
    if (supportsTemplate())
        launch(fetchTemplates());
}

bool FashionTryonSettingsController::supportsTemplate() const
{
    // Without a current add-on the answer is true, so onInit() fetches the templates in that case
    // too.
    const std::optional<AddonModel> addon = currentAddon();
    return !addon || addon->isConfigEnabled(QStringLiteral("supports_template"));
}

void FashionTryonSettingsController::toggleFilter(const QString& value)
{
    selectedFilters.assign(toggledFilters(selectedFilters.values(), value));
}

bool FashionTryonSettingsController::templateMatches(const AddonTemplateModel& model, const QString& category)
{
    if (!model.fields)
        return false;
    // The field's name plays no part. With fields {"style": ["summer"], "season": "winter"}, the
    // category "summer" matches and "winter" does not, because its value is no list. Null, list
    // and object elements are passed over.
    for (auto it = model.fields->begin(); it != model.fields->end(); ++it) {
        if (!it.value().isArray())
            continue; // a plain value never matches here
        for (const QJsonValue& element : it.value().toArray())
            if ((element.isString() || element.isDouble() || element.isBool()) &&
                AddonTemplateFilter::valueText(element) == category)
                return true;
    }
    return false;
}

QList<AddonTemplateModel> FashionTryonSettingsController::filteredTemplates() const
{
    return templatesMatchingAny(templates.values(), selectedFilters.values(), &templateMatches);
}

bool FashionTryonSettingsController::isValid() const
{
    switch (currentTab.value()) {
    case 0:
        return hasSelectedTemplate();
    case 1:
        return hasReferenceImage();
    default:
        return !prompt.value().trimmed().isEmpty() && _promptWithinLimit();
    }
}

QJsonObject FashionTryonSettingsController::buildItemOptions() const
{
    switch (currentTab.value()) {
    case 0: {
        // A selection that yields no number is written as null, and finalizeRow() removes the key
        // again.
        const std::optional<qint64> number = templateNumber();
        return {{QStringLiteral("template_id"), number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null)}};
    }
    case 1:
        return {{QStringLiteral("reference_image_url"), referenceAddressOf(chosenImage())}};
    default:
        return {{QStringLiteral("prompt"), prompt.value().trimmed()}};
    }
}

QJsonObject FashionTryonSettingsController::finalizeRow(const QJsonObject& row)
{
    QJsonObject finished = row;
    finished.remove(QStringLiteral("_enqueue_uuid"));
    finalizeReferenceAddress(finished);
    const QJsonValue id = finished.value(QStringLiteral("template_id"));
    // value() gives Undefined for a missing key, so both forms of "no template" end the same way.
    if (id.isNull() || id.isUndefined())
        finished.remove(QStringLiteral("template_id"));
    const QJsonValue text = finished.value(QStringLiteral("prompt"));
    // A value that is not text counts as empty and loses its key; "  red dress " is stored as "red
    // dress".
    const QString promptText = text.isString() ? text.toString().trimmed() : QString();
    if (promptText.isEmpty())
        finished.remove(QStringLiteral("prompt"));
    else
        finished.insert(QStringLiteral("prompt"), promptText);
    return finished;
}

void FashionTryonSettingsController::resetWorkspaceFields()
{
    currentTab = 0;
    selectedTemplateId = QString();
    category = QString();
    // Back to the field's initial value, which is "all" alone and not an empty list.
    selectedFilters.assign({QStringLiteral("all")});
    clearPrompt();
    referenceImage.clear();
    isUploadingReference = false;
    isDraggingOver = false;
}

} // namespace zarvi
