#pragma once
// The settings holder of "weather-effect": a template or a prompt (tabs 0 and 1).
// The prompt goes as typed: the service may rely on its blanks.
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class WeatherEffectSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    explicit WeatherEffectSettingsController(ServiceContainer& container);

    bool isValid() const override;
    // The options after "image_url" and "file_id".
    QJsonObject rowOptions() const;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;
};

} // namespace zarvi
