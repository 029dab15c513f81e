#pragma once
// The settings holder of "background-replace": a template, a background
// image of the user's, or a prompt (tabs 0, 1 and 2).
#include "features/workspace/settings/scene/reference_image_choice.h"
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class BackgroundReplaceSettingsController final : public SceneSettingsController, public ReferenceImageHolder {
    Q_OBJECT
public:
    explicit BackgroundReplaceSettingsController(ServiceContainer& container);

    NullableObservable<ImageModelPtr> targetImage;
    Observable<bool> isUploadingTarget{false};
    Observable<bool> isDraggingOver{false};

    // ---- the image tab, under this add-on's names (ReferenceImageHolder's)
    QCoro::Task<> onDropTargetImage(QStringList paths) { return onDropReferenceImage(std::move(paths)); }
    QCoro::Task<> pickAndUploadImageTarget() { return pickAndUploadReferenceImage(); }
    void selectTargetImage(const ImageModelPtr& image) { selectReferenceImage(image); }
    QCoro::Task<> _processAndUploadTargetPaths(QStringList paths) { return _processReferencePaths(std::move(paths)); }
    QCoro::Task<bool> ensureTargetUploaded() { return ensureReferenceUploaded(); }

    bool isValid() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;

protected:
    ImageModelPtr chosenImage() const override { return targetImage.value().value_or(nullptr); }
};

} // namespace zarvi
