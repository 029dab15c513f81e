#pragma once
// The settings holder of "skin-retouch": five enhancement flags and a
// prompt, both sent whichever tab is shown; Generate walks through the
// templates' prompts and four built-in ones.
#include "core/controller.h"
#include "core/observable.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/shared/addon_prompt_field.h"
#include "features/workspace/settings/shared/addon_template_fetch.h"

#include <QStringList>

namespace zarvi {

class ServiceContainer;

class SkinRetouchSettingsController final : public Controller,
                                            public AddonSettingsHolder,
                                            public AddonApplySettings,
                                            public AddonApplyValidityChanges,
                                            public AddonHistorySettings {
    Q_OBJECT
public:
    static constexpr int kPromptLimit = 4000;
    // The prompts Generate offers after the templates' own; the first is in
    // the current language, the others are the service's English prompts.
    static QStringList builtInPrompts();

    // `container`: the one it is registered in, where its workspace is found.
    explicit SkinRetouchSettingsController(ServiceContainer& container);
    // The container it is registered in (its workspace's).
    ServiceContainer& container() const { return m_container; }

    Observable<int> currentTab{0};
    Observable<bool> smoothSkin{true};
    Observable<bool> skinLightening{true};
    Observable<bool> whitePinkSkin{true};
    Observable<bool> facialDetail{false};
    Observable<bool> skinTone{false};
    AddonPromptField promptField;
    ObservableList<AddonTemplateModel> templates;
    Observable<bool> isLoadingTemplates{false};

    void changeTab(int tab) { currentTab = tab; }
    // The next prompt after the field's text in the templates' prompts and
    // the built-in ones; the first when the text is none of them.
    void generatePrompt();
    bool anyFlag() const;

    // Raised whenever something the Apply test reads changes.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

    // ---- AddonApplySettings
    bool isValid() const override;
    // "prompt" (trimmed, or null) and the five flags.
    QJsonObject buildItemOptions() const override;
    int tab() const override { return currentTab.value(); }
    QString prompt() const override { return promptField.prompt.value(); }
    std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    QJsonObject finalizeBatchRow(const QJsonObject& row) const override { return finalizeRow(row); }
    // The row the service receives (pure).
    static QJsonObject finalizeRow(const QJsonObject& row);

    // ---- AddonHistorySettings
    std::optional<bool> historyOption(const QString& key) const override;
    QList<AddonTemplateModel> historyTemplates() const override { return templates.values(); }

    // ---- AddonSettingsHolder: the reset clears only the prompt
    QCoro::Task<> fetchTemplates() override;
    void resetWorkspaceFields() override { promptField.clear(); }

protected:
    void onInit() override;

private:
    ServiceContainer& m_container;
    AddonTemplateFetch m_fetch;
};

} // namespace zarvi
