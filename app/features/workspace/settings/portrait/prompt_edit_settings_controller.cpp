/*
 * Turns one prompt and a list of images into request rows, one per image in list order.
 * rowsRefusal() tests the same addresses that buildBatchData() requires, so calling it first gives
 * a message where the build would throw.
 */
#include "features/workspace/settings/portrait/prompt_edit_settings_controller.h"

#include "features/workspace/settings/portrait/portrait_settings_support.h"

namespace zarvi {

PromptEditSettingsController::PromptEditSettingsController(ServiceContainer& container) : m_container(container)
{
    relayChanges(applyValidity, {&promptField.prompt});
}

std::optional<ShownFailure> PromptEditSettingsController::rowsRefusal(const QList<ImageModelPtr>& images) const
{
    return portrait_rows::missingImageUrl(images, QStringLiteral("Prompt Edit"));
}

QList<QJsonObject> PromptEditSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    // Trimmed once before the loop, so each row carries the same text.
    const QString text = promptField.trimmed();
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(QJsonObject{
            {QStringLiteral("image_url"), portrait_rows::requireImageUrl(image, QStringLiteral("Prompt Edit"))},
            {QStringLiteral("prompt"), text},
            {QStringLiteral("file_id"), portrait_rows::fileIdOrNull(image)}});
    return rows;
}

} // namespace zarvi
