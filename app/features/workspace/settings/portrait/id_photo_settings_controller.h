#pragma once
// The settings holder of "id-photo": a template (or the original outfit) or
// a prompt, an aspect ratio among the add-on's "ratio_data", a background
// colour kept as #RRGGBB, and three switches.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/addon_model.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/shared/addon_prompt_field.h"
#include "features/workspace/settings/shared/addon_template_fetch.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace zarvi {

class KeyValueStore;
class ServiceContainer;

class IDPhotoSettingsController final : public Controller,
                                        public AddonSettingsHolder,
                                        public AddonApplySettings,
                                        public AddonApplyValidityChanges,
                                        public AddonHistorySettings {
    Q_OBJECT
public:
    static constexpr int kPromptLimit = 4000;
    static inline const QString kBadgeKey = QStringLiteral("has_interacted_id_photo_keep_blemishes");
    static inline const QString kSuggestedPrompt = QStringLiteral("beach sunset with palm trees");
    static const QStringList& defaultSizes();

    // `container` is the one it is registered in: the workspace's viewed
    // image is followed there. `store`: where the badge is remembered; the
    // container's store when null.
    explicit IDPhotoSettingsController(ServiceContainer& container, KeyValueStore* store = nullptr);
    // The container it is registered in (its workspace's).
    ServiceContainer& container() const { return m_container; }
    ~IDPhotoSettingsController() override;

    Observable<int> currentTab{0};
    Observable<QString> selectedTemplate;
    AddonPromptField promptField;
    ObservableList<AddonTemplateModel> templates;
    Observable<bool> isLoadingTemplates{false};
    Observable<QString> size;
    ObservableList<QString> sizeOptions;
    // Empty, or "#RRGGBB".
    Observable<QString> color;
    Observable<bool> removeGlasses{false};
    Observable<bool> keepBlemishes{false};
    Observable<bool> showBlemishesHint{true};
    Observable<bool> keepClothes{false};

    // Trimmed, upper case, "#" in front; "#RGB" doubled to "#RRGGBB"; none
    // when it is no colour code.
    static std::optional<QString> normalizeHex(const QString& text);
    static bool isValidHex(const QString& text) { return normalizeHex(text).has_value(); }
    // The sizes of a configuration's "ratio_data" (the defaults when it has
    // none); none when "ratio_data" is present but not a list.
    static std::optional<QStringList> sizesFromConfig(const std::optional<QJsonObject>& config);

    void changeTab(int tab) { currentTab = tab; }
    void selectTemplate(const AddonTemplateModel& model);
    void setKeepClothes(bool value);
    void setKeepBlemishes(bool value);
    void markKeepBlemishesInteracted();
    void selectSize(const QString& value);
    void selectBackgroundColor(const QString& hex, bool toggle = false);
    void clearBackgroundColor() { color = QString(); }
    bool isColorSelected(const QString& hex) const;
    void suggestPrompt() { promptField.setText(kSuggestedPrompt); }

    // Raised whenever something the Apply test reads changes.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

    // ---- AddonApplySettings
    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    int tab() const override { return currentTab.value(); }
    std::optional<QString> selectedTemplateId() const override;
    QString prompt() const override { return promptField.prompt.value(); }
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;

    // ---- AddonHistorySettings
    QList<AddonTemplateModel> historyTemplates() const override { return templates.values(); }
    std::optional<bool> historyOption(const QString& key) const override;
    QString historyText(const QString& key) const override;

    // ---- AddonSettingsHolder
    QCoro::Task<> fetchTemplates() override;
    void resetWorkspaceFields() override;

protected:
    void onInit() override;
    void onClose() override;

private:
    void applySizeOptions(const QStringList& options);
    KeyValueStore& store() const;

    ServiceContainer& m_container;
    KeyValueStore* m_store;
    AddonTemplateFetch m_fetch;
    QMetaObject::Connection m_viewedWatch;
};

} // namespace zarvi
