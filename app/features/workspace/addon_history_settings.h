#pragma once
// What the output-history inference reads of an add-on's settings holder
// beyond the Apply side (AddonApplySettings: tab, prompt, selected
// template, scale, no-light-rays switch, reference image). Each holder
// implements the part that concerns its add-on; the defaults answer "no
// such setting".
#include "data/models/addon_model.h"
#include "data/models/image_model.h"
#include "features/workspace/addon_settings_holder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi {

class AddonHistorySettings {
public:
    virtual ~AddonHistorySettings() = default;

    // The templates the holder loaded for the open add-on (enabled ones,
    // sorted by order); empty before they came or for a holder without.
    virtual QList<AddonTemplateModel> historyTemplates() const { return {}; }
    // One template per group (face and makeup retouch): (category, template
    // value) in the holder's order.
    virtual QList<QPair<QString, QString>> historyGroupChoices() const { return {}; }
    // An on/off option by its request key ("keep_clothes", "remove_glasses",
    // "keep_blemishes", "smooth_skin", "skin_tone", "draw_hair",
    // "remove_scratch", "surface_shine", ...); none when the holder has no
    // such option.
    virtual std::optional<bool> historyOption(const QString& key) const
    {
        Q_UNUSED(key);
        return std::nullopt;
    }
    // A text option by its request key: "size" (ID photo), "color" (ID
    // photo, already normalised to "#RRGGBB"), "age" (restore), "amount"
    // (visual effect). Empty when the holder has none.
    virtual QString historyText(const QString& key) const
    {
        Q_UNUSED(key);
        return {};
    }
    // The chosen body-shape level.
    virtual std::optional<int> historyLevel() const { return std::nullopt; }

    // ---- face swap
    virtual ImageModelPtr historyTargetImage() const { return {}; }
    virtual ImageModelPtr historyPrimarySourceImage() const { return {}; }
    // The chosen source faces, in the order they were chosen.
    virtual QStringList historySourceFaceIds() const { return {}; }
    // The target face mapped to a source face; empty when none.
    virtual QString historyTargetFaceFor(const QString& sourceFaceId) const
    {
        Q_UNUSED(sourceFaceId);
        return {};
    }
};

// The registered holder of that kind as the history sees it, or none.
inline AddonHistorySettings* historySettingsOf(AddonSettingsHolderKind kind)
{
    return dynamic_cast<AddonHistorySettings*>(AddonSettingsHolders::find(kind));
}

} // namespace zarvi
