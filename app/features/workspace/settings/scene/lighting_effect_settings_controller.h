#pragma once
// The settings holder of "lighting-effect": a template or a prompt (tabs 0 and 1),
// and the switch that removes light rays.
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class LightingEffectSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    explicit LightingEffectSettingsController(ServiceContainer& container);

    Observable<bool> noRunray{false};

    bool isValid() const override;
    // The options after "image_url" and "file_id".
    QJsonObject rowOptions() const;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;

protected:
    bool lightRaysRemoved() const override { return noRunray.value(); }
};

} // namespace zarvi
