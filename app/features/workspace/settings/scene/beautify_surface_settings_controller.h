#pragma once
// The settings holder of "beautify-surface": a template or a prompt (tabs 0 and 1).
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class BeautifySurfaceSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    explicit BeautifySurfaceSettingsController(ServiceContainer& container);

    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;
};

} // namespace zarvi
