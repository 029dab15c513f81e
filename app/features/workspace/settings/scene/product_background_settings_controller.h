#pragma once
// The settings holder of "product-background": a template, a reference
// background image, or a prompt (tabs 0, 1 and 2).
#include "features/workspace/settings/scene/reference_image_choice.h"
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class ProductBackgroundSettingsController final : public SceneSettingsController, public ReferenceImageHolder {
    Q_OBJECT
public:
    explicit ProductBackgroundSettingsController(ServiceContainer& container);

    NullableObservable<ImageModelPtr> referenceImage;
    Observable<bool> isUploadingReference{false};
    Observable<bool> isDraggingOver{false};

    // A cleaned copy of a stored or built row: no "_enqueue_uuid", no empty
    // "template_id", "prompt" or "reference_image_url" (texts trimmed).
    static QJsonObject finalizeRow(const QJsonObject& row);
    // The row names a template (an integer), a prompt or a reference image.
    static bool hasBackgroundMode(const QJsonObject& row);

    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    QJsonObject finalizeBatchRow(const QJsonObject& row) const override { return finalizeRow(row); }
    void resetWorkspaceFields() override;

protected:
    ImageModelPtr chosenImage() const override { return referenceImage.value().value_or(nullptr); }
};

} // namespace zarvi
