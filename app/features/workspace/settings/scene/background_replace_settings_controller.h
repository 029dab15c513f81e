#pragma once
// The settings holder of "background-replace": a template, a background
// image of the user's, or a prompt (tabs 0, 1 and 2).
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/scene/reference_image_choice.h"
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class BackgroundReplaceSettingsController final : public SceneSettingsController, public AddonReferenceUpload {
    Q_OBJECT
public:
    BackgroundReplaceSettingsController();
    // The registered holder, or none.
    static BackgroundReplaceSettingsController* instance();

    NullableObservable<ImageModelPtr> targetImage;
    Observable<bool> isUploadingTarget{false};
    Observable<bool> isDraggingOver{false};

    // ---- the image tab
    QCoro::Task<> onDropTargetImage(QStringList paths);
    QCoro::Task<> pickAndUploadImageTarget();
    void selectTargetImage(const ImageModelPtr& image);
    QCoro::Task<> _processAndUploadTargetPaths(QStringList paths);
    // At Apply on tab 1: true when the image has a server address, after
    // uploading it when needed.
    QCoro::Task<bool> ensureTargetUploaded();
    // What Apply awaits on the image tab: the background image's upload.
    QCoro::Task<bool> ensureReferenceUploaded() override { return ensureTargetUploaded(); }
    ReferenceImageChoice& imageChoice() const { return *m_choice; }

    bool isValid() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;

private:
    ReferenceImageChoice* m_choice;

protected:
    ImageModelPtr chosenImage() const override { return targetImage.value().value_or(nullptr); }
};

} // namespace zarvi
