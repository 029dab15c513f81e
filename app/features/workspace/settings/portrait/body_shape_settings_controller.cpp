/*
 * Holds the chosen level and turns it, with each image's address and file id, into request rows.
 * Both the refusal test and the row builder pass the same tool name to the shared portrait
 * helpers.
 */
#include "features/workspace/settings/portrait/body_shape_settings_controller.h"

#include "features/workspace/settings/portrait/portrait_settings_support.h"

namespace zarvi {

BodyShapeSettingsController::BodyShapeSettingsController()
{
    // isValid reads nothing but the level, so this one entry covers it; a further field read there
    // has to join the list.
    relayChanges(applyValidity, {&level});
}

void BodyShapeSettingsController::selectLevel(int value)
{
    if (value >= 1 && value <= kLevels)
        level = value;
}

std::optional<ShownFailure> BodyShapeSettingsController::rowsRefusal(const QList<ImageModelPtr>& images) const
{
    return portrait_rows::missingImageUrl(images, QStringLiteral("Body Shape"));
}

QList<QJsonObject> BodyShapeSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    QList<QJsonObject> rows;
    // Rows keep the order of the images, and no image is skipped here.
    for (const ImageModelPtr& image : images)
        rows.append(QJsonObject{
            {QStringLiteral("image_url"), portrait_rows::requireImageUrl(image, QStringLiteral("Body Shape"))},
            {QStringLiteral("file_id"), portrait_rows::fileIdOrNull(image)},
            {QStringLiteral("level"), level.value()}});
    return rows;
}

} // namespace zarvi
