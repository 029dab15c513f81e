#pragma once
// The settings holder of "portrait": a template (tab 0) or a prompt (tab 1).
// Choosing a template puts its prompt into the prompt field, so the prompt
// carries the last chosen template's text onto the prompt tab.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/addon_model.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/shared/addon_prompt_field.h"
#include "features/workspace/settings/shared/addon_template_fetch.h"

namespace zarvi {

class ServiceContainer;

class PortraitSettingsController final : public Controller,
                                         public AddonSettingsHolder,
                                         public AddonApplySettings,
                                         public AddonApplyValidityChanges,
                                         public AddonHistorySettings {
    Q_OBJECT
public:
    static constexpr int kPromptLimit = 4000;
    static inline const QString kSuggestedPrompt = QStringLiteral("professional portrait style");

    // `container`: the one it is registered in, where its workspace is found.
    explicit PortraitSettingsController(ServiceContainer& container);
    // The container it is registered in (its workspace's).
    ServiceContainer& container() const { return m_container; }

    Observable<int> currentTab{0};
    // The chosen template's `order` as decimal text; empty for none.
    Observable<QString> selectedTemplate;
    AddonPromptField promptField;
    ObservableList<AddonTemplateModel> templates;
    Observable<bool> isLoadingTemplates{false};

    void changeTab(int tab) { currentTab = tab; }
    // A tap on a template card: the same one again empties the choice and
    // the prompt field; another one is chosen and its prompt, when it has
    // one, fills the field.
    void onTemplateTap(const AddonTemplateModel& model);
    // The suggest action of the prompt tab.
    void suggestPrompt() { promptField.setText(kSuggestedPrompt); }
    std::optional<qint64> templateNumber() const;

    // Raised whenever something the Apply test reads changes.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

    // ---- AddonApplySettings
    bool isValid() const override;
    int tab() const override { return currentTab.value(); }
    std::optional<QString> selectedTemplateId() const override;
    QString prompt() const override { return promptField.prompt.value(); }
    // {"image_url", "file_id" (or null), then "prompt" off tab 0 or
    // "template_id" on tab 0 when the choice is a number}.
    std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;

    // ---- AddonHistorySettings
    QList<AddonTemplateModel> historyTemplates() const override { return templates.values(); }

    // ---- AddonSettingsHolder
    QCoro::Task<> fetchTemplates() override;
    void resetWorkspaceFields() override;

protected:
    void onInit() override;

private:
    ServiceContainer& m_container;
    AddonTemplateFetch m_fetch;
};

} // namespace zarvi
