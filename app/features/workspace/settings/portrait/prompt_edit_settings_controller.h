#pragma once
// The settings holder of "prompt-edit": one prompt for every image.
#include "core/controller.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/shared/addon_prompt_field.h"

namespace zarvi {

class ServiceContainer;

class PromptEditSettingsController final : public Controller,
                                           public AddonSettingsHolder,
                                           public AddonApplySettings,
                                           public AddonApplyValidityChanges,
                                           public AddonHistorySettings {
    Q_OBJECT
public:
    static constexpr int kPromptLimit = 4000;
    static inline const QString kSuggestedPrompt = QStringLiteral("make the sky bluer and add clouds");

    // `container`: the one it is registered in, where its workspace is found.
    explicit PromptEditSettingsController(ServiceContainer& container);
    // The container it is registered in (its workspace's).
    ServiceContainer& container() const { return m_container; }

    AddonPromptField promptField;

    void suggestPrompt() { promptField.setText(kSuggestedPrompt); }

    // Raised whenever something the Apply test reads changes.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

    // ---- AddonApplySettings
    bool isValid() const override { return promptField.filled(kPromptLimit); }
    QString prompt() const override { return promptField.prompt.value(); }
    // {"image_url", "prompt" (trimmed), "file_id" (or null)} per image.
    std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;

    // ---- AddonSettingsHolder
    void resetWorkspaceFields() override { promptField.clear(); }

private:
    ServiceContainer& m_container;
};

} // namespace zarvi
