#pragma once
// The settings holders of "face-retouch" and "makeup-retouch": twins told
// once. Both retouch the faces the service found on each image: a template
// (face retouch: one per category, in the order of choice) or a prompt, on
// the faces the user chose where an image has two or more persons.
// Differences, given by the variant: face retouch keeps group choices and
// sends a `template` map and always a prompt; makeup retouch sends one
// `template_id` and a prompt only when there is one.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/addon_model.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/shared/addon_prompt_field.h"
#include "features/workspace/settings/shared/addon_template_fetch.h"

#include <QSet>
#include <QStringList>

namespace zarvi {

class ServiceContainer;

class FaceMakeupRetouchSettingsController : public Controller,
                                            public AddonSettingsHolder,
                                            public AddonApplySettings,
                                            public AddonApplyValidityChanges,
                                            public AddonHistorySettings,
                                            public FaceSelectionChoice {
    Q_OBJECT
public:
    enum class Variant { face, makeup };
    static constexpr int kPromptLimit = 4000;

    Variant variant() const { return m_variant; }

    Observable<int> currentTab{0};
    // The chosen template's `order` in decimal; empty for none.
    Observable<QString> selectedTemplate;
    // Face retouch: category value to the chosen template's `order`, in the
    // order of choice.
    ObservableMap<QString, QString> groupChoices;
    // The category the template selector reported last.
    Observable<QString> category;
    ObservableList<QString> filters{QList<QString>{QStringLiteral("all")}};
    AddonPromptField promptField;
    ObservableList<AddonTemplateModel> templates;
    Observable<bool> isLoadingTemplates{false};
    // Image key to the ids of the persons chosen on it.
    ObservableMap<QString, QSet<QString>> chosenFaces;

    void changeTab(int tab) { currentTab = tab; }
    // The same value again empties the choice.
    void selectTemplate(const QString& order);
    // Face retouch: the category's choice toggles; the prompt becomes the
    // chosen templates' prompts joined with ", ".
    void selectTemplateInGroup(const QString& group, const AddonTemplateModel& model);
    // The form's tap on a single template: the choice toggles and the prompt
    // follows the template (emptied when the tap took the choice away).
    void onTemplateTap(const AddonTemplateModel& model);
    void toggleFilter(const QString& value);
    QList<AddonTemplateModel> filteredTemplates() const;
    // The current add-on of the holder's workspace, when one lives.
    std::optional<AddonModel> currentAddon() const { return m_fetch.currentAddon(); }
    // The container it is registered in (its workspace's).
    ServiceContainer& container() const { return m_container; }

    // The uuid, else the working path, trimmed.
    static QString imageKey(const ImageModelPtr& image);
    // Every considered image (the selection, else the viewed image) with two
    // or more persons has a choice; true without a workspace.
    bool hasSelectedFaces() const;

    // ---- FaceSelectionChoice (the canvas's face boxes, the stored rows)
    QSet<QString> getSelectedPersonIds(const ImageModelPtr& image) const override;
    void toggleFaceSelection(const ImageModelPtr& image, const QString& personId) override;
    const ObservableBase* faceSelectionRevision() const override { return &chosenFaces; }

    // Raised whenever something the Apply test reads changes.
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

    // ---- AddonApplySettings
    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    int tab() const override { return currentTab.value(); }
    std::optional<QString> selectedTemplateId() const override;
    QString prompt() const override { return promptField.prompt.value(); }
    // {"source_image": {original_file, file_id, xyxy}} plus the options.
    std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    QJsonObject finalizeBatchRow(const QJsonObject& row) const override { return finalizeRow(m_variant, row); }
    // The row the service receives (pure: the input is not changed).
    static QJsonObject finalizeRow(Variant variant, const QJsonObject& row);
    // The chosen persons' face boxes on the image, in person and crop order.
    QJsonArray faceBoxes(const ImageModelPtr& image) const;

    // ---- AddonHistorySettings
    QList<AddonTemplateModel> historyTemplates() const override { return templates.values(); }
    QList<QPair<QString, QString>> historyGroupChoices() const override;

    // ---- AddonSettingsHolder (the workspace reset leaves these holders)
    QCoro::Task<> fetchTemplates() override;
    FaceSelectionChoice* faceSelectionChoice() override { return this; }

protected:
    // `container` is the one it is registered in: the workspace's
    // selection and viewed image are read there.
    FaceMakeupRetouchSettingsController(ServiceContainer& container, Variant variant, QString slug);
    void onInit() override;

private:
    void updateCombinedPrompt();

    ServiceContainer& m_container;
    Variant m_variant;
    AddonTemplateFetch m_fetch;
};

class FaceRetouchSettingsController final : public FaceMakeupRetouchSettingsController {
    Q_OBJECT
public:
    explicit FaceRetouchSettingsController(ServiceContainer& container)
        : FaceMakeupRetouchSettingsController(container, Variant::face, QStringLiteral("face-retouch"))
    {
    }
};

class MakeupRetouchSettingsController final : public FaceMakeupRetouchSettingsController {
    Q_OBJECT
public:
    explicit MakeupRetouchSettingsController(ServiceContainer& container)
        : FaceMakeupRetouchSettingsController(container, Variant::makeup, QStringLiteral("makeup-retouch"))
    {
    }
};

} // namespace zarvi
