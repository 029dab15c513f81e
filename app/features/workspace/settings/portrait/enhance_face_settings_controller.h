#pragma once
#include "core/controller.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"

namespace zarvi {

class ServiceContainer;

// The settings holder of "enhance-face" ("ai_enhancement"): no options;
// Apply needs a selected workspace image.
class EnhanceFaceSettingsController final : public Controller, public AddonSettingsHolder, public AddonApplySettings {
    Q_OBJECT
public:
    // `container` is the one it is registered in: the workspace's
    // selection is read there.
    explicit EnhanceFaceSettingsController(ServiceContainer& container) : m_container(container) {}

    bool isValid() const override;
    // The rows of the images on the server: {"image_url", "file_id" when
    // not blank}.
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    // None without a selection or images, or when no image gives a row.
    std::optional<QList<QJsonObject>> buildBatchDataForQueueSlice(const QList<ImageModelPtr>& images) const override;

private:
    ServiceContainer& m_container;
};

} // namespace zarvi
