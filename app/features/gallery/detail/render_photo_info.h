#pragma once
// What the detail page's information panel tells about a rendered photo:
// the values read from its record and settings, the add-on tests on its
// service name, the sections that have data and the formatters of each
// shown value. Plain functions of the photo (and of the catalogue's list,
// when one is given), so the panel only lays them out.
#include "data/models/addon_model.h"
#include "utils/response/render_photo_response.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zarvi {

using AddonModelPtr = std::shared_ptr<AddonModel>;

struct RenderPhotoInfo {
    // ---- values
    static QString serviceName(const RenderPhotoModel& photo);
    static QString prompt(const RenderPhotoModel& photo);
    static QString effectAmount(const RenderPhotoModel& photo);
    static std::optional<qint64> slimmingLevel(const RenderPhotoModel& photo);
    static QString referenceImage(const RenderPhotoModel& photo);
    static QString lightPosition(const RenderPhotoModel& photo);
    static QString age(const RenderPhotoModel& photo); // empty when none
    static bool hasAge(const RenderPhotoModel& photo);
    // A settings entry that is exactly the truth value true (or false).
    static bool settingIs(const RenderPhotoModel& photo, const QString& key, bool value);
    static QString settingText(const RenderPhotoModel& photo, const QString& key);
    static bool settingPresent(const RenderPhotoModel& photo, const QString& key);

    // ---- add-on tests on the service name
    static QString normalisedService(const RenderPhotoModel& photo);
    static bool _isRestoreColorize(const RenderPhotoModel& photo);
    static bool _isProductRetouch(const RenderPhotoModel& photo);
    static bool _isBackgroundReplace(const RenderPhotoModel& photo);
    static bool _isVisualEffect(const RenderPhotoModel& photo);
    static bool _isBodyShape(const RenderPhotoModel& photo);
    static bool _isSkinRetouch(const RenderPhotoModel& photo);
    static bool _isLightingEffect(const RenderPhotoModel& photo);
    static bool _isIdPhoto(const RenderPhotoModel& photo);

    // ---- sections, in the panel's order, and their option texts
    enum class Section {
        restoration,
        productRetouch,
        referenceImage,
        effectAmount,
        slimming,
        skin,
        lighting,
        prompt,
        idPhoto
    };
    static QList<Section> sectionsWithData(const RenderPhotoModel& photo);
    static QStringList restoreOptions(const RenderPhotoModel& photo);
    static QStringList productRetouchOptions(const RenderPhotoModel& photo);
    static QStringList skinOptions(const RenderPhotoModel& photo);
    static QStringList idPhotoOptions(const RenderPhotoModel& photo);
    // "Age (Optional)" without its parenthesised parts: "Age".
    static QString ageLabel();

    // ---- formatters
    static QString _fallback(const QString& text);
    static QString _formatAddonName(const QString& serviceName, const QList<AddonModelPtr>* catalogue,
                                    const QString& languageCode);
    static QString _formatTemplateName(const QString& serviceName, std::optional<qint64> templateId,
                                       const QList<AddonModelPtr>* catalogue, const QString& languageCode);
    static QString _formatStatus(const QString& status);
    static QString _formatRenderTime(std::optional<double> seconds);
    static QString _formatCreateTime(const std::optional<QString>& createdAt);
    static QString _formatEffectAmount(const QString& amount);
    static QString _formatBodyShapeLevel(qint64 level);
    static std::optional<QColor> _parseColor(const QString& text);
    // The catalogue's add-on for a service name (resolved key, else the
    // normalised name); null when none.
    static AddonModelPtr findAddon(const QString& serviceName, const QList<AddonModelPtr>& catalogue);
};

} // namespace zarvi
