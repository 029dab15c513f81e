#pragma once
// The settings holder of "background-replace": a template, a background
// image of the user's, or a prompt (tabs 0, 1 and 2).
#include "features/app/controllers/addons/settings/scene_settings_controller.h"

namespace zarvi {

class BackgroundReplaceSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    BackgroundReplaceSettingsController();
    // The registered holder, or none.
    static BackgroundReplaceSettingsController* instance();

    NullableObservable<ImageModelPtr> targetImage;
    Observable<bool> isUploadingTarget{false};
    Observable<bool> isDraggingOver{false};

    // Tab 1: a chosen image whose local file, when it names one, exists,
    // and that has a server address or a local file.
    static bool imageUsable(const ImageModelPtr& image);

    bool isValid() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;

protected:
    ImageModelPtr chosenImage() const override { return targetImage.value().value_or(nullptr); }
};

} // namespace zarvi
