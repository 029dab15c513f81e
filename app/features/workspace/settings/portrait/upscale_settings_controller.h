#pragma once
// The settings holder of "upscale": the factor, "2x" or "4x".
#include "core/controller.h"
#include "core/observable.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"

namespace zarvi {

class UpscaleSettingsController final : public Controller,
                                        public AddonSettingsHolder,
                                        public AddonApplySettings,
                                        public AddonHistorySettings {
    Q_OBJECT
public:
    static inline const QStringList kChoices{QStringLiteral("2x"), QStringLiteral("4x")};

    UpscaleSettingsController() = default;

    Observable<QString> scale{QStringLiteral("2x")};

    // The factor with every "x" removed, as an integer; 2 when that fails.
    int scaleNumber() const;

    // ---- AddonApplySettings (no validity rule, no item options)
    QString scaleChoice() const override { return scale.value(); }
    // {"image_url", "scale", "file_id" (null without one)} per image.
    std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
};

} // namespace zarvi
