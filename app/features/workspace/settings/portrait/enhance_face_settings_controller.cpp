/*
 * Lets Apply run on the workspace's selection alone and makes a request row for each image that
 * has an address. The queue variant joins the two and answers none where the plain builder would
 * give an empty list.
 */
#include "features/workspace/settings/portrait/enhance_face_settings_controller.h"

#include "features/workspace/addon_detail_controller.h"

namespace zarvi {

// Without a workspace in the container there is no selection, so the answer is false.
bool EnhanceFaceSettingsController::isValid() const
{
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    return workspace && !workspace->selectedImages.isEmpty();
}

QList<QJsonObject> EnhanceFaceSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images) {
        const QString url = image ? image->imageUrl.value_or(QString()) : QString();
        // Images without an address are skipped, so the rows can be fewer than the images and must
        // not be paired by index.
        if (url.trimmed().isEmpty())
            continue;
        QJsonObject row{{QStringLiteral("image_url"), url}};
        // A null image cannot get this far: its empty address has already skipped it.
        const QString fileId = image->fileId.value_or(QString()).trimmed();
        if (!fileId.isEmpty())
            row.insert(QStringLiteral("file_id"), fileId);
        rows.append(row);
    }
    return rows;
}

std::optional<QList<QJsonObject>>
EnhanceFaceSettingsController::buildBatchDataForQueueSlice(const QList<ImageModelPtr>& images) const
{
    if (!isValid() || images.isEmpty())
        return std::nullopt;
    QList<QJsonObject> rows = buildBatchData(images);
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

} // namespace zarvi
