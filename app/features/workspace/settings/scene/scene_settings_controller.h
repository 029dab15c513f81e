#pragma once
// What the settings holders of the scene add-ons share: the open tab, the
// chosen template (its `order` as decimal text), the add-on's templates,
// the prompt text the form edits, and the parts of a request row every
// holder builds the same way. Each add-on's holder adds its own choices.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/addon_model.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/shared/addon_template_fetch.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class QTextDocument;

namespace zarvi {

// The apply side's readers under names of their own, so that the holders
// can keep their fields under the names the forms use.
class SceneApplySettings : public AddonApplySettings {
public:
    std::optional<QString> selectedTemplateId() const final { return chosenTemplateText(); }
    QString prompt() const final { return promptText(); }
    bool noRunray() const final { return lightRaysRemoved(); }
    ImageModelPtr referenceImage() const final { return chosenImage(); }

protected:
    virtual std::optional<QString> chosenTemplateText() const = 0;
    virtual QString promptText() const = 0;
    virtual bool lightRaysRemoved() const { return false; }
    virtual ImageModelPtr chosenImage() const { return {}; }
};

class ServiceContainer;

class SceneSettingsController : public Controller,
                                public AddonSettingsHolder,
                                public SceneApplySettings,
                                public AddonApplyValidityChanges {
    Q_OBJECT
public:
    static constexpr int kPromptLimit = 4000;

    // `container`: the one the holder is registered in, where its workspace
    // and file dialogs are found; `slug`: the add-on the holder serves;
    // `templated`: it offers templates.
    SceneSettingsController(ServiceContainer& container, QString slug, bool templated, QObject* parent = nullptr);
    ~SceneSettingsController() override;

    const QString& slug() const { return m_slug; }
    bool isTemplated() const { return m_templated; }

    Observable<int> currentTab{0};
    Observable<QString> selectedTemplateId;
    ObservableList<AddonTemplateModel> templates;
    Observable<bool> isLoadingTemplates{false};
    // The prompt field's text, owned by the holder; `prompt` follows it.
    QTextDocument* const promptController;
    Observable<QString> prompt;

    void changeTab(int tab) { currentTab = tab; }
    // Chooses the template of that `order` text; the text already chosen
    // chooses none.
    void selectTemplate(const QString& text);
    // A tap on a template card: the chosen card again clears the choice
    // and the prompt field (whatever it holds by now); another card becomes
    // the choice and puts its prompt, when it has one, into the field.
    void tapTemplate(const AddonTemplateModel& model);
    // Sets the prompt field's text (and so `prompt`).
    void setPromptText(const QString& text);

    // ---- shared rules
    // The current add-on of the holder's workspace, when one lives.
    std::optional<AddonModel> currentAddon() const;
    ServiceContainer& container() const { return m_container; }
    // The trimmed prompt's UTF-16 length is 1 … limit.
    bool promptFilled(int limit = kPromptLimit) const;
    // The trimmed prompt's UTF-16 length is at most limit.
    bool promptWithin(int limit) const;
    // The add-on config's "prompt_max_length" when it is a number above 0
    // (its integer part), else 4000.
    static int configuredPromptLimit(const std::optional<AddonModel>& addon);
    // `selectedTemplateId` read as a decimal integer; none when it is not one.
    std::optional<qint64> templateNumber() const;
    // "template_id" when the chosen template is a number (0 included).
    void insertTemplateId(QJsonObject& row) const;
    // "image_url" and "file_id" of a prepared image, then the options.
    static QJsonObject imageRow(const ImageModelPtr& image, const QJsonObject& options);
    // The rows for images whose options are the holder's item options.
    QList<QJsonObject> rowsWithItemOptions(const QList<ImageModelPtr>& images) const;
    // The filter choice after a tap on `value` where several may be chosen:
    // "all" clears the others; another value joins the choice or leaves it,
    // and an empty choice falls back to "all".
    static QList<QString> toggledFilters(QList<QString> chosen, const QString& value);
    // All templates with "all" or nothing chosen; else those, in order, that
    // match one of the chosen values.
    static QList<AddonTemplateModel> templatesMatchingAny(const QList<AddonTemplateModel>& all,
                                                          const QList<QString>& chosen,
                                                          bool (*matches)(const AddonTemplateModel&, const QString&));

    // ---- AddonSettingsHolder
    QCoro::Task<> fetchTemplates() override;

    // ---- AddonApplySettings
    int tab() const override { return currentTab.value(); }

    // Raised whenever a value the Apply test reads changes: the shared
    // fields here, each holder's own through `relayValidity`.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

protected:
    void onInit() override;
    std::optional<QString> chosenTemplateText() const override;
    QString promptText() const override { return prompt.value(); }
    void relayValidity(std::initializer_list<const ObservableBase*> sources);
    // Empties the prompt field and `prompt`.
    void clearPrompt();
    // The log line's lead of a failed template fetch.
    virtual QString fetchErrorLead() const { return QStringLiteral("fetchTemplates error: "); }

private:
    ServiceContainer& m_container;
    QString m_slug;
    bool m_templated;
    AddonTemplateFetch m_fetch;
};

} // namespace zarvi
