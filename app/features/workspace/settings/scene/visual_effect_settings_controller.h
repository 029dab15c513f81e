#pragma once
// The settings holder of "visual-effect": a template, narrowed by one
// category at a time, with an effect amount, or a prompt (tabs 0 and 1).
#include "features/workspace/settings/scene/scene_settings_controller.h"
#include "features/workspace/settings/shared/addon_template_filter.h"

namespace zarvi {

class VisualEffectSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    explicit VisualEffectSettingsController(ServiceContainer& container);

    Observable<QString> amount{QStringLiteral("medium")}; // "low", "medium", "high"
    ObservableList<QString> selectedFilters{QList<QString>{QStringLiteral("all")}};
    // The `id` of the template card under the pointer; empty for none.
    Observable<QString> hoveredTemplateId;

    // The categories of the add-on's template field schema (the selector's
    // rule); none without an add-on, a schema or a qualifying entry.
    QList<TemplateCategory> categoriesList() const;
    // One category at a time: "all", or the chosen category again, returns
    // to all; any other value becomes the one category.
    void toggleFilter(const QString& value);
    // All templates with "all" or nothing chosen; else those, in order,
    // whose fields hold a chosen value under any key.
    QList<AddonTemplateModel> filteredTemplates() const;
    // A field entry holds the value: a list holding it as a text element,
    // or any other entry whose text is the value. Unlike the selector's
    // category rows, the schema's key is not consulted, and a list's
    // numbers never match.
    static bool templateMatches(const AddonTemplateModel& model, const QString& value);
    void setAmount(const QString& value) { amount = value; }
    // The add-on's "prompt_max_length", else 4000.
    int maxPromptLength() const { return configuredPromptLimit(currentAddon()); }

protected:
    QString fetchErrorLead() const override { return QStringLiteral("VisualEffect fetchTemplates error: "); }

public:
    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;
};

} // namespace zarvi
