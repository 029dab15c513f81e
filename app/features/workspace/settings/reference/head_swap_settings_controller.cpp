/*
 * Sends one reference image's address along with each workspace image. buildItemOptions() writes
 * the address even when it is empty, and finalizeRow() later removes the empty key. The two free
 * functions that trim an address and tidy a row also serve the fashion try-on holder, so a change
 * to them reaches both tools.
 */
#include "features/workspace/settings/reference/head_swap_settings_controller.h"

#include "core/service_container.h"
#include "features/workspace/apply_queue/addon_local_queue_submit_service.h"
#include "features/workspace/settings/portrait/portrait_settings_support.h"
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

QString referenceAddressOf(const ImageModelPtr& image)
{
    // No image and an image without an address both give an empty string, so callers need no null
    // check.
    return image ? image->imageUrl.value_or(QString()).trimmed() : QString();
}

void finalizeReferenceAddress(QJsonObject& row)
{
    const QString key = QStringLiteral("reference_image_url");
    const QJsonValue value = row.value(key);
    // A value that is not text becomes empty here, and its key is then removed like a blank one.
    const QString address = value.isString() ? value.toString().trimmed() : QString();
    if (address.isEmpty())
        row.remove(key);
    else
        row.insert(key, address);
}

HeadSwapSettingsController::HeadSwapSettingsController(ServiceContainer& container)
{
    holdImageChoice(new ReferenceImageChoice(container, ReferenceImageChoice::referenceToolFlavour(kAddonKey),
                                             referenceImage, isUploadingReference, isDraggingOver, this));
    relayChanges(applyValidity, {&referenceImage, &isUploadingReference});
}

QJsonObject HeadSwapSettingsController::buildItemOptions() const
{
    return {{QStringLiteral("reference_image_url"), referenceAddressOf(chosenReference())}};
}

QList<QJsonObject> HeadSwapSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    // Built once before the loop, so the rows of one batch carry the same reference address.
    const QJsonObject options = buildItemOptions();
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(SceneSettingsController::imageRow(image, options));
    return rows;
}

QJsonObject HeadSwapSettingsController::finalizeRow(const QJsonObject& row)
{
    QJsonObject finished = row;
    finished.remove(QStringLiteral("_enqueue_uuid"));
    finalizeReferenceAddress(finished);
    return finished;
}

bool HeadSwapSettingsController::hasHeadSwapMode(const QJsonObject& row)
{
    return AddonLocalQueueSubmitService::hasHeadSwapMode(row);
}

void HeadSwapSettingsController::resetWorkspaceFields()
{
    referenceImage.clear();
    isUploadingReference = false;
    isDraggingOver = false;
}

} // namespace zarvi
