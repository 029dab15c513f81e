/*
 * Holds the portrait tool's choice of template or prompt and turns images into request rows.
 * onInit launches the template fetch, and taps go through promptField, which is handed the
 * selected template as well. Changes to the tab, template or prompt are relayed to applyValidity.
 * Tab 0 means template mode in both isValid and buildBatchData, so the two must agree on it.
 */
#include "features/workspace/settings/portrait/portrait_settings_controller.h"

#include "features/workspace/settings/portrait/portrait_settings_support.h"

namespace zarvi {

PortraitSettingsController::PortraitSettingsController(ServiceContainer& container)
    : m_container(container), m_fetch(container, QStringLiteral("portrait"), templates, isLoadingTemplates)
{
    relayChanges(applyValidity, {&currentTab, &selectedTemplate, &promptField.prompt});
}

void PortraitSettingsController::onInit()
{
    launch(fetchTemplates());
}

QCoro::Task<> PortraitSettingsController::fetchTemplates()
{
    auto fetching = m_fetch.run();
    co_await fetching;
}

void PortraitSettingsController::onTemplateTap(const AddonTemplateModel& model)
{
    promptField.followTemplateTap(selectedTemplate, model);
}

// The whole id must be a decimal number: "12" gives 12, while an empty id or "12a" gives no value.
std::optional<qint64> PortraitSettingsController::templateNumber() const
{
    bool ok = false;
    const qint64 number = selectedTemplate.value().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Only the current tab's input counts, so a chosen template does not make up for an unfilled
// prompt.
bool PortraitSettingsController::isValid() const
{
    if (currentTab.value() != 0)
        return promptField.filled(kPromptLimit);
    return !selectedTemplate.value().isEmpty();
}

std::optional<QString> PortraitSettingsController::selectedTemplateId() const
{
    if (selectedTemplate.value().isEmpty())
        return std::nullopt;
    return selectedTemplate.value();
}

std::optional<ShownFailure> PortraitSettingsController::rowsRefusal(const QList<ImageModelPtr>& images) const
{
    return portrait_rows::missingImageUrl(images, QStringLiteral("Portrait"));
}

QList<QJsonObject> PortraitSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images) {
        QJsonObject row{
            {QStringLiteral("image_url"), portrait_rows::requireImageUrl(image, QStringLiteral("Portrait"))},
            {QStringLiteral("file_id"), portrait_rows::fileIdOrNull(image)}};
        // A row carries either prompt or template_id, not both, even if the other tab still holds
        // a value.
        if (currentTab.value() != 0)
            row.insert(QStringLiteral("prompt"), promptField.trimmed());
        else if (const std::optional<qint64> number = templateNumber())
            row.insert(QStringLiteral("template_id"), *number);
        rows.append(row);
    }
    return rows;
}

// Clears both inputs but leaves the current tab as it is.
void PortraitSettingsController::resetWorkspaceFields()
{
    selectedTemplate = QString();
    promptField.clear();
}

} // namespace zarvi
