#pragma once
// The settings holder of "visual-effect": a template, narrowed by one
// category at a time, with an effect amount, or a prompt (tabs 0 and 1).
#include "features/app/controllers/addons/settings/scene_settings_controller.h"

namespace zarvi {

class VisualEffectSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    VisualEffectSettingsController();

    Observable<QString> amount{QStringLiteral("medium")}; // "low", "medium", "high"
    ObservableList<QString> selectedFilters{QList<QString>{QStringLiteral("all")}};
    // The add-on's "prompt_max_length", else 4000.
    int maxPromptLength() const { return configuredPromptLimit(currentAddon()); }

protected:
    QString fetchErrorLead() const override { return QStringLiteral("VisualEffect fetchTemplates error: "); }

public:
    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;
};

} // namespace zarvi
