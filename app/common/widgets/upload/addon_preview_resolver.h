#pragma once
#include "data/models/addon_model.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace zarvi {

// Nothing to show for this side.
struct AddonPreviewNone {
    bool operator==(const AddonPreviewNone&) const = default;
};
// Asset pictures to try in order; never empty.
struct AddonPreviewAssetCandidates {
    QStringList assetPaths;
    bool operator==(const AddonPreviewAssetCandidates&) const = default;
};
// A picture on the web, with asset pictures to try in order when it fails.
struct AddonPreviewNetwork {
    QString url; // trimmed
    QStringList fallbackAssetPaths;
    bool operator==(const AddonPreviewNetwork&) const = default;
};
using AddonPreviewSource = std::variant<AddonPreviewNone, AddonPreviewAssetCandidates, AddonPreviewNetwork>;

// Where the "before" and "after" example pictures of an add-on's catalogue
// card come from: a usable web address, the preview pictures delivered
// with the application, or nothing.
class AddonPreviewResolver {
public:
    AddonPreviewResolver() = delete;

    // Trimmed, parses as an address with an http(s) scheme and a non-empty host.
    static bool isUsableNetworkUrl(const std::optional<QString>& text);
    static AddonPreviewSource resolveBefore(const AddonModel& addon);
    static AddonPreviewSource resolveAfter(const AddonModel& addon);
};

} // namespace zarvi
