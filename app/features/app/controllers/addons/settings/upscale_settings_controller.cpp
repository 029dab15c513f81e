#include "features/app/controllers/addons/settings/upscale_settings_controller.h"

#include "features/app/controllers/addons/settings/portrait_settings_support.h"
#include "features/app/features/apply_queue/addon_apply_payload_factory.h"

namespace zarvi {

int UpscaleSettingsController::scaleNumber() const
{
    return AddonApplyPayloadFactory::parseScale(scale.value());
}

QList<QJsonObject> UpscaleSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    const int number = scaleNumber();
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(
            QJsonObject{{QStringLiteral("image_url"), portrait_rows::requireImageUrl(image, QStringLiteral("Upscale"))},
                        {QStringLiteral("scale"), number},
                        {QStringLiteral("file_id"), portrait_rows::fileIdOrNull(image)}});
    return rows;
}

} // namespace zarvi
