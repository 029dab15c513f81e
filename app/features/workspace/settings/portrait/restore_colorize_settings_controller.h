#pragma once
// The settings holder of "restore-colorize": six switches, each offered only
// where the add-on's configuration does not switch it off, an optional
// prompt (same rule) and an optional age.
#include "core/controller.h"
#include "core/observable.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/shared/addon_prompt_field.h"

#include <QList>

namespace zarvi {

class ServiceContainer;

class RestoreColorizeSettingsController final : public Controller,
                                                public AddonSettingsHolder,
                                                public AddonApplySettings,
                                                public AddonApplyValidityChanges,
                                                public AddonHistorySettings {
    Q_OBJECT
public:
    static constexpr int kPromptLimit = 4000;

    // `container`: the one it is registered in, where its workspace is found.
    explicit RestoreColorizeSettingsController(ServiceContainer& container);
    // The container it is registered in (its workspace's).
    ServiceContainer& container() const { return m_container; }

    Observable<bool> drawHair{true};
    Observable<bool> asian{true};
    Observable<bool> drawClothing{true};
    Observable<bool> enhanceBackground{true};
    Observable<bool> followFaceDetails{true};
    Observable<bool> signature{false};
    AddonPromptField promptField;
    // The age field's text (digits only); empty when not given.
    Observable<QString> age;
    Observable<int> currentTab{0};

    // One switch: its request key, support key and value, in the form's order.
    struct Switch {
        const char* requestKey;
        const char* supportKey;
        Observable<bool>* value;
    };
    const QList<Switch>& switches() const { return m_switches; }
    QList<const Switch*> supportedSwitches() const;

    bool supportsDrawHair() const;
    bool supportsAsian() const;
    bool supportsDrawClothing() const;
    bool supportsEnhanceBackground() const;
    bool supportsFollowFaceDetails() const;
    bool supportsSignature() const;
    bool supportsPrompt() const;

    // The age field's integer; none when it gives none.
    std::optional<int> ageNumber() const;
    void incrementAge();
    void decrementAge();
    void changeTab() { currentTab = 0; }

    // Raised whenever something the Apply test reads changes.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

    // ---- AddonApplySettings
    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QString prompt() const override { return promptField.prompt.value(); }
    // {"image_url"} and the options; no "file_id".
    std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;

    // ---- AddonHistorySettings
    std::optional<bool> historyOption(const QString& key) const override;
    QString historyText(const QString& key) const override;

    // ---- AddonSettingsHolder
    void resetWorkspaceFields() override { promptField.clear(); }

private:
    ServiceContainer& m_container;
    QList<Switch> m_switches;
};

} // namespace zarvi
