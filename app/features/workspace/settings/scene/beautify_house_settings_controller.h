/*
 * Holds settings whose one input may stay empty: validity looks only at the prompt's length, and
 * the rows come from the base's rowsWithItemOptions().
 */
#pragma once
// The settings holder of "beautify-house": an optional description prompt.
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class BeautifyHouseSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    explicit BeautifyHouseSettingsController(ServiceContainer& container);

    // Read from the current add-on at each call and not stored, so isValid() follows that add-on's
    // configuration.
    int maxPromptLength() const { return configuredPromptLimit(currentAddon()); }
    bool _promptWithinLimit() const { return promptWithin(maxPromptLength()); }

    bool isValid() const override { return _promptWithinLimit(); }
    bool promptWithinLimit() const override { return _promptWithinLimit(); }
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override
    {
        return rowsWithItemOptions(images);
    }
    void resetWorkspaceFields() override { clearPrompt(); }
};

} // namespace zarvi
