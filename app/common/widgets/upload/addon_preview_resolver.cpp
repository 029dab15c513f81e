/*
 * Chooses the picture source for one side of an add-on card: a usable web address wins and carries
 * the asset pictures as fallbacks, then come the assets alone, then nothing. The asset part
 * follows the state of AddonPreviewAssets, so the same add-on can resolve differently once its
 * list is read.
 */
#include "common/widgets/upload/addon_preview_resolver.h"

#include "common/widgets/upload/addon_preview_assets.h"

#include <QUrl>

namespace zarvi {

namespace {

AddonPreviewSource resolve(const AddonModel& addon, const std::optional<QString>& url, bool before)
{
    const QStringList candidates = AddonPreviewAssets::candidatesFor(addon.key, before);
    if (AddonPreviewResolver::isUsableNetworkUrl(url))
        return AddonPreviewNetwork{url->trimmed(), candidates};
    // This check is what keeps AddonPreviewAssetCandidates from being empty; the fallbacks of a
    // network source may be.
    if (candidates.isEmpty())
        return AddonPreviewNone{};
    return AddonPreviewAssetCandidates{candidates};
}

} // namespace

bool AddonPreviewResolver::isUsableNetworkUrl(const std::optional<QString>& text)
{
    if (!text)
        return false;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.authority().isEmpty() && !url.host().isEmpty();
}

AddonPreviewSource AddonPreviewResolver::resolveBefore(const AddonModel& addon)
{
    return resolve(addon, addon.beforePreviewUrl, true);
}

AddonPreviewSource AddonPreviewResolver::resolveAfter(const AddonModel& addon)
{
    return resolve(addon, addon.afterPreviewUrl, false);
}

} // namespace zarvi
