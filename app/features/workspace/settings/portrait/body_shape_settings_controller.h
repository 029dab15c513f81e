#pragma once
// The settings holder of "bodyshape" ("body-shape", "body_shape"): the
// slimming level, 1 to 4.
#include "core/controller.h"
#include "core/observable.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"

namespace zarvi {

class BodyShapeSettingsController final : public Controller,
                                          public AddonSettingsHolder,
                                          public AddonApplySettings,
                                          public AddonApplyValidityChanges,
                                          public AddonHistorySettings {
    Q_OBJECT
public:
    static constexpr int kLevels = 4;

    BodyShapeSettingsController();

    Observable<int> level{1};

    // Takes 1 … 4; ignores anything else.
    void selectLevel(int value);

    // Raised whenever something the Apply test reads changes.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

    // ---- AddonApplySettings
    bool isValid() const override { return level.value() >= 1 && level.value() <= kLevels; }
    QJsonObject buildItemOptions() const override { return {{QStringLiteral("level"), level.value()}}; }
    // {"image_url", "file_id", "level"} per image.
    std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;

    // ---- AddonHistorySettings
    std::optional<int> historyLevel() const override { return level.value(); }

    // ---- AddonSettingsHolder
    void resetWorkspaceFields() override { level = 1; }
};

} // namespace zarvi
