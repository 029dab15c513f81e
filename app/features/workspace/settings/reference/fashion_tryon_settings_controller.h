#pragma once
// The settings holder of "fashion-tryon": a template (tab 0), the outfit
// image of the user's (tab 1) or a prompt (tab 2); a row carries exactly
// the one of its tab.
#include "features/workspace/settings/scene/reference_image_choice.h"
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class FashionTryonSettingsController final : public SceneSettingsController, public ReferenceImageHolder {
    Q_OBJECT
public:
    static inline const QString kAddonKey = QStringLiteral("fashion-tryon");

    explicit FashionTryonSettingsController(ServiceContainer& container);

    NullableObservable<ImageModelPtr> referenceImage;
    Observable<bool> isUploadingReference{false};
    Observable<bool> isDraggingOver{false};
    // The category the template selector reported last (not sent).
    Observable<QString> category;
    ObservableList<QString> selectedFilters{QList<QString>{QStringLiteral("all")}};

    // ---- the image tab (ReferenceImageHolder)
    bool hasReferenceImage() const override { return referenceImageUsable(); }

    // ---- templates and prompt
    // "all" alone, or the other categories toggled ("all" when none is left).
    void toggleFilter(const QString& value);
    // All with "all" or none chosen; else the templates with a field whose
    // value is a list holding a chosen category (plain values never match).
    QList<AddonTemplateModel> filteredTemplates() const;
    static bool templateMatches(const AddonTemplateModel& model, const QString& category);
    bool hasSelectedTemplate() const { return !selectedTemplateId.value().isEmpty(); }
    int maxPromptLength() const { return configuredPromptLimit(currentAddon()); }
    bool _promptWithinLimit() const { return promptWithin(maxPromptLength()); }
    // The add-on's "supports_template"; true without a current add-on.
    bool supportsTemplate() const;

    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override
    {
        return rowsWithItemOptions(images);
    }
    // No "_enqueue_uuid"; "reference_image_url" and "prompt" trimmed and
    // removed when empty; "template_id" removed when missing or null.
    static QJsonObject finalizeRow(const QJsonObject& row);
    QJsonObject finalizeBatchRow(const QJsonObject& row) const override { return finalizeRow(row); }
    void resetWorkspaceFields() override;

protected:
    void onInit() override;
    ImageModelPtr chosenImage() const override { return referenceImage.value().value_or(nullptr); }
};

} // namespace zarvi
