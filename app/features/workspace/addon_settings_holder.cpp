/*
 * Maps add-on slugs to holder kinds, and kinds to the functions that answer the live holder. A
 * slug goes through the constant slug table to a kind, and the kind goes through the lookup map to
 * a function that is called on the spot, so no holder pointer is kept here. The lookup map is the
 * only state that changes: install, uninstall and clear write it, and find and isInstalled read
 * it. An owner has to install its lookup before find can answer its holder. The reset and template
 * lists are fixed and hold kinds, not holders, so each kind still has to be looked up when it is
 * used.
 */
#include "features/workspace/addon_settings_holder.h"

#include <QHash>
#include <map>

namespace zarvi {

namespace {

using Kind = AddonSettingsHolderKind;

// Built on first use, so a lookup can be installed during static initialisation of another source
// file without depending on the order in which the files are initialised.
std::map<Kind, AddonSettingsHolders::Lookup>& lookups()
{
    static std::map<Kind, AddonSettingsHolders::Lookup> installed;
    return installed;
}

// Several spellings may share a kind, as "bodyshape", "body-shape" and "body_shape" all give
// BodyShape. Matching is exact and case-sensitive, and an underscore spelling works only where it
// has its own entry: "head_swap" is found, "id_photo" is not.
const QHash<QString, Kind>& slugTable()
{
    static const QHash<QString, Kind> table{
        {QStringLiteral("fashion-tryon"), Kind::FashionTryon},
        {QStringLiteral("product-background"), Kind::ProductBackground},
        {QStringLiteral("head-swap"), Kind::HeadSwap},
        {QStringLiteral("head_swap"), Kind::HeadSwap},
        {QStringLiteral("swapface"), Kind::SwapFace},
        {QStringLiteral("background-replace"), Kind::BackgroundReplace},
        {QStringLiteral("prompt-edit"), Kind::PromptEdit},
        {QStringLiteral("portrait"), Kind::Portrait},
        {QStringLiteral("lighting-effect"), Kind::LightingEffect},
        {QStringLiteral("weather-effect"), Kind::WeatherEffect},
        {QStringLiteral("visual-effect"), Kind::VisualEffect},
        {QStringLiteral("visual_effect"), Kind::VisualEffect},
        {QStringLiteral("id-photo"), Kind::IDPhoto},
        {QStringLiteral("restore-colorize"), Kind::RestoreColorize},
        {QStringLiteral("product-retouch"), Kind::ProductRetouch},
        {QStringLiteral("skin-retouch"), Kind::SkinRetouch},
        {QStringLiteral("skin_retouch"), Kind::SkinRetouch},
        {QStringLiteral("style-transfer"), Kind::StyleTransfer},
        {QStringLiteral("style_transfer"), Kind::StyleTransfer},
        {QStringLiteral("beautify-surface"), Kind::BeautifySurface},
        {QStringLiteral("beautify-house"), Kind::BeautifyHouse},
        {QStringLiteral("bodyshape"), Kind::BodyShape},
        {QStringLiteral("body-shape"), Kind::BodyShape},
        {QStringLiteral("body_shape"), Kind::BodyShape},
        {QStringLiteral("face-retouch"), Kind::FaceRetouch},
        {QStringLiteral("face_retouch"), Kind::FaceRetouch},
        {QStringLiteral("makeup-retouch"), Kind::MakeupRetouch},
        {QStringLiteral("makeup_retouch"), Kind::MakeupRetouch},
        {QStringLiteral("enhance-face"), Kind::EnhanceFace},
        {QStringLiteral("upscale"), Kind::Upscale},
        {QStringLiteral("remove-object"), Kind::RemoveObject},
        {QStringLiteral("inpaint-white-mask"), Kind::InpaintWhiteMask},
    };
    return table;
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a name.
QString holderName(AddonSettingsHolderKind kind)
{
    switch (kind) {
    case Kind::FashionTryon:
        return QStringLiteral("FashionTryonSettingsController");
    case Kind::ProductBackground:
        return QStringLiteral("ProductBackgroundSettingsController");
    case Kind::HeadSwap:
        return QStringLiteral("HeadSwapSettingsController");
    case Kind::SwapFace:
        return QStringLiteral("SwapFaceSettingsController");
    case Kind::BackgroundReplace:
        return QStringLiteral("BackgroundReplaceSettingsController");
    case Kind::PromptEdit:
        return QStringLiteral("PromptEditSettingsController");
    case Kind::Portrait:
        return QStringLiteral("PortraitSettingsController");
    case Kind::LightingEffect:
        return QStringLiteral("LightingEffectSettingsController");
    case Kind::WeatherEffect:
        return QStringLiteral("WeatherEffectSettingsController");
    case Kind::VisualEffect:
        return QStringLiteral("VisualEffectSettingsController");
    case Kind::IDPhoto:
        return QStringLiteral("IDPhotoSettingsController");
    case Kind::RestoreColorize:
        return QStringLiteral("RestoreColorizeSettingsController");
    case Kind::ProductRetouch:
        return QStringLiteral("ProductRetouchSettingsController");
    case Kind::SkinRetouch:
        return QStringLiteral("SkinRetouchSettingsController");
    case Kind::StyleTransfer:
        return QStringLiteral("StyleTransferSettingsController");
    case Kind::BeautifySurface:
        return QStringLiteral("BeautifySurfaceSettingsController");
    case Kind::BeautifyHouse:
        return QStringLiteral("BeautifyHouseSettingsController");
    case Kind::BodyShape:
        return QStringLiteral("BodyShapeSettingsController");
    case Kind::FaceRetouch:
        return QStringLiteral("FaceRetouchSettingsController");
    case Kind::MakeupRetouch:
        return QStringLiteral("MakeupRetouchSettingsController");
    case Kind::EnhanceFace:
        return QStringLiteral("EnhanceFaceSettingsController");
    case Kind::Upscale:
        return QStringLiteral("UpscaleSettingsController");
    case Kind::RemoveObject:
        return QStringLiteral("RemoveObjectSettingsController");
    case Kind::InpaintWhiteMask:
        return QStringLiteral("InpaintWhiteMaskSettingsController");
    }
    // Reached only by a value outside the enum, such as a bad cast; it gives a null string.
    return {};
}

// A second install for the same kind replaces the first.
void AddonSettingsHolders::install(AddonSettingsHolderKind kind, Lookup lookup)
{
    // An empty function is stored as no entry at all. This keeps every stored lookup callable,
    // since calling an empty std::function in find would throw.
    if (lookup)
        lookups().insert_or_assign(kind, std::move(lookup));
    else
        lookups().erase(kind);
}

void AddonSettingsHolders::uninstall(AddonSettingsHolderKind kind)
{
    lookups().erase(kind);
}

// True means only that a lookup is there; find may still answer null when the lookup has no holder
// to give.
bool AddonSettingsHolders::isInstalled(AddonSettingsHolderKind kind)
{
    return lookups().count(kind) > 0;
}

void AddonSettingsHolders::clear()
{
    lookups().clear();
}

AddonSettingsHolder* AddonSettingsHolders::find(AddonSettingsHolderKind kind)
{
    const auto it = lookups().find(kind);
    // The lookup runs on every call and its answer is not cached, so a holder that comes or goes
    // is noticed at once. It runs from inside the map entry, so it must not uninstall or replace
    // its own kind while it runs.
    return it == lookups().end() ? nullptr : it->second();
}

std::optional<AddonSettingsHolderKind> AddonSettingsHolders::kindForSlug(const QString& slug)
{
    const auto it = slugTable().constFind(slug);
    if (it == slugTable().constEnd())
        return std::nullopt;
    return *it;
}

// Null has three causes the caller cannot tell apart: an unknown slug, a kind without a lookup, or
// a lookup that answered null.
AddonSettingsHolder* AddonSettingsHolders::forSlug(const QString& slug)
{
    const auto kind = kindForSlug(slug);
    return kind ? find(*kind) : nullptr;
}

// Follows the enum's order and stops after BodyShape: FaceRetouch, MakeupRetouch, EnhanceFace,
// Upscale, RemoveObject and InpaintWhiteMask are left out.
const QList<AddonSettingsHolderKind>& AddonSettingsHolders::workspaceResetOrder()
{
    static const QList<Kind> order{
        Kind::FashionTryon,      Kind::ProductBackground, Kind::HeadSwap,      Kind::SwapFace,
        Kind::BackgroundReplace, Kind::PromptEdit,        Kind::Portrait,      Kind::LightingEffect,
        Kind::WeatherEffect,     Kind::VisualEffect,      Kind::IDPhoto,       Kind::RestoreColorize,
        Kind::ProductRetouch,    Kind::SkinRetouch,       Kind::StyleTransfer, Kind::BeautifySurface,
        Kind::BeautifyHouse,     Kind::BodyShape,
    };
    return order;
}

// Chosen separately from the reset list and in its own order: FaceRetouch and MakeupRetouch are
// here though they are not reset, while HeadSwap is reset but not here.
const QList<AddonSettingsHolderKind>& AddonSettingsHolders::templateHolders()
{
    static const QList<Kind> holders{
        Kind::WeatherEffect, Kind::VisualEffect,    Kind::StyleTransfer,     Kind::ProductBackground, Kind::Portrait,
        Kind::MakeupRetouch, Kind::SkinRetouch,     Kind::LightingEffect,    Kind::IDPhoto,           Kind::FaceRetouch,
        Kind::FashionTryon,  Kind::BeautifySurface, Kind::BackgroundReplace,
    };
    return holders;
}

} // namespace zarvi
