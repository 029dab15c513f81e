#pragma once
// Builds the AddonOutputHistory record that tells the user how a result
// was produced: from the stored request row an image was submitted with
// (the normal source), or from the live settings of the open add-on's
// holder. Holds no state: every operation is a function of its arguments
// (the workspace holder among them, which may be none), the settings
// holders (AddonSettingsHolders) and,
// for a reference image, that one local file (its length and its header).
// Nothing here fails; what cannot be read stays empty.
#include "data/models/addon_model.h"
#include "data/models/image_model.h"
#include "features/workspace/output_history/addon_output_history.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

class AddonDetailController;

class AddonOutputHistoryInferer {
public:
    AddonOutputHistoryInferer() = delete;

    // From the live state of the open add-on's settings holder. Only the
    // holder of the open add-on is read (the first registered one of the
    // table when no add-on is open).
    static AddonOutputHistory inferFromActiveSettings(const AddonDetailController* workspace, const QString& addonName,
                                                      const std::optional<QString>& languageCode = std::nullopt);
    // From the row of options stored for one image when Apply was pressed.
    static AddonOutputHistory inferFromPayload(const AddonDetailController* workspace, const QString& addonKey,
                                               const QString& addonName, const std::optional<QString>& languageCode,
                                               const QJsonObject& row);

    // The name of the template `templateValue` (an order number or an id)
    // within `categoryValue`; the value itself when nothing names it.
    static QString resolveTemplateValLabel(const AddonDetailController* workspace, const QString& categoryValue,
                                           const QString& templateValue, const QString& languageCode,
                                           const QList<AddonTemplateModel>& templates = {});
    // The label of a template category from the open add-on's schema, else
    // the value in capitalised words ("hair_color" gives "Hair Color").
    static QString resolveCategoryLabel(const AddonDetailController* workspace, const QString& categoryValue,
                                        const QString& languageCode);
    // The template chosen by `selected` (its id or order): its name, its
    // prompt, "Template #<order>"; "Template #<n>" for an unknown number,
    // the value itself for anything else; none for a blank value.
    static std::optional<QString> resolveTemplateName(const QList<AddonTemplateModel>& templates,
                                                      const std::optional<QString>& selected,
                                                      const QString& languageCode);
    // Fills the reference fields from a workspace image (name, path, pixel
    // size; the file's size and, when the record has no pixel size, its
    // header).
    static void extractTargetImage(AddonOutputHistory& record, const ImageModelPtr& image);
    static QString formatBytes(qint64 bytes) { return AddonOutputHistory::formatFileSize(bytes); }

    // The language used when none is given: the current one, "vi" when none.
    static QString defaultLanguage();
};

} // namespace zarvi
