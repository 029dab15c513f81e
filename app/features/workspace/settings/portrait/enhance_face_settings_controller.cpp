#include "features/workspace/settings/portrait/enhance_face_settings_controller.h"

#include "features/workspace/addon_detail_controller.h"

namespace zarvi {

namespace {
bool workspaceHasSelection()
{
    if (!AddonDetailController::isRegistered())
        return false;
    AddonDetailController* workspace = AddonDetailController::existing();
    return workspace && !workspace->selectedImages.isEmpty();
}
} // namespace

bool EnhanceFaceSettingsController::isValid() const
{
    return workspaceHasSelection();
}

QList<QJsonObject> EnhanceFaceSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images) {
        const QString url = image ? image->imageUrl.value_or(QString()) : QString();
        if (url.trimmed().isEmpty())
            continue;
        QJsonObject row{{QStringLiteral("image_url"), url}};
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
    if (!workspaceHasSelection() || images.isEmpty())
        return std::nullopt;
    QList<QJsonObject> rows = buildBatchData(images);
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

} // namespace zarvi
