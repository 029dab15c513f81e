#pragma once
// The settings holder of "style-transfer": a template, narrowed by category
// chips of which several can be chosen, or a prompt (tabs 0 and 1).
#include "features/workspace/settings/scene/scene_settings_controller.h"

namespace zarvi {

class StyleTransferSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    explicit StyleTransferSettingsController(ServiceContainer& container);

    ObservableList<QString> selectedFilters{QList<QString>{QStringLiteral("all")}};
    // "all" alone, or the other categories toggled ("all" when none is left).
    void toggleFilter(const QString& value);
    // The templates of the chosen categories; all with "all" or none chosen.
    QList<AddonTemplateModel> filteredTemplates() const;
    // A template's fields hold the category: a list containing it, or a
    // value whose text is it.
    static bool templateMatches(const AddonTemplateModel& model, const QString& category);

    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    void resetWorkspaceFields() override;
};

} // namespace zarvi
