#pragma once
// The settings holder of "product-retouch": editing options (check boxes)
// from the add-on's configuration and an optional prompt.
#include "features/workspace/settings/scene/scene_settings_controller.h"

#include <QHash>
#include <QStringList>

namespace zarvi {

class ProductRetouchSettingsController final : public SceneSettingsController {
    Q_OBJECT
public:
    explicit ProductRetouchSettingsController(ServiceContainer& container);

    // The option states by key; an entry is made (off) at its first use and
    // never removed.
    QHash<QString, Observable<bool>*> optionStates;

    // The add-on's "options" (texts trimmed, blanks dropped) when it is a
    // non-empty list, else the three default options.
    QStringList optionKeys() const;
    static QStringList optionKeysOf(const std::optional<AddonModel>& addon);
    Observable<bool>& optionFor(const QString& key);
    // The add-on's "supports_prompt" when it is a truth value, else true.
    bool supportsPrompt() const;
    int maxPromptLength() const { return configuredPromptLimit(currentAddon()); }
    bool hasAnyOptionSelected() const;
    bool hasNonEmptyPrompt() const;

    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override
    {
        return rowsWithItemOptions(images);
    }
    void resetWorkspaceFields() override { clearPrompt(); }

protected:
    void onInit() override;
};

} // namespace zarvi
