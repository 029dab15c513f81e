/*
 * Answers the questions on which mask-painting add-ons part from the others: which holder takes
 * the painting, which picture is shown and which holder starts an image over. Nothing is stored
 * here; each call works from its arguments, the registered holders and, where a container is
 * passed, the key of the add-on open in it. Exact add-on keys steer the choices, and a missing
 * controller, key, holder or image ends in none, false or no action.
 */
#include "features/workspace/addon_mask_paint_rules.h"

#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_settings_holder.h"

#include <QFileInfo>

namespace zarvi {

namespace {

const QString kRemoveObject = QStringLiteral("remove-object");
const QString kInpaintWhiteMask = QStringLiteral("inpaint-white-mask");
const QString kSwapFace = QStringLiteral("swapface");

std::optional<QString> usablePath(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    const QString trimmed = path->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Web addresses pass on their lower-case prefix alone, without a request. Anything else must
    // be an existing file, so a directory or a deleted copy is passed over.
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")))
        return trimmed;
    if (QFileInfo(trimmed).isFile())
        return trimmed;
    return std::nullopt;
}

std::optional<QString> nonEmptyTrimmed(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The holder of a mask add-on key (exact keys only), or none.
MaskPaintInteraction* maskHolderFor(const QString& addonKey)
{
    // Checked before the lookup, so a holder of another add-on is not asked for its mask
    // interaction.
    if (!isMaskPaintingAddon(addonKey))
        return nullptr;
    AddonSettingsHolder* holder = AddonSettingsHolders::forSlug(addonKey);
    return holder ? holder->maskPaintInteraction() : nullptr;
}

} // namespace

bool isMaskPaintingAddon(const QString& addonKey)
{
    return addonKey == kRemoveObject || addonKey == kInpaintWhiteMask;
}

MaskPaintInteraction* resolveMaskPaintInteraction(ServiceContainer& container)
{
    // Without a registered controller there is no open add-on to ask about.
    if (!container.isRegistered<AddonDetailController>())
        return nullptr;
    const std::optional<QString>& key = container.find<AddonDetailController>().currentAddonKey.value();
    return key ? maskHolderFor(*key) : nullptr;
}

std::optional<QString> maskUploadErrorFor(const QString& addonKey, const QString& imageUuid)
{
    MaskPaintInteraction* holder = maskHolderFor(addonKey);
    if (!holder)
        return std::nullopt;
    const std::optional<MaskUploadState> state = holder->stateFor(imageUuid);
    if (!state || !state->uploadError)
        return std::nullopt;
    return nonEmptyTrimmed(*state->uploadError);
}

std::optional<QString> resolveInpaintNoMaskImageUrl(const ImageModelPtr& image)
{
    if (!image)
        return std::nullopt;
    if (auto edited = nonEmptyTrimmed(image->imageEditedUrl))
        return edited;
    return image->imageUrl ? nonEmptyTrimmed(*image->imageUrl) : std::nullopt;
}

std::optional<QString> addonOriginalDisplayPath(const ImageModelPtr& image)
{
    if (!image)
        return std::nullopt;
    // With the original deleted but the working copy on disk, the working copy is returned, and
    // the preview and address are not tried.
    for (const std::optional<QString>& candidate :
         {image->originalFullPath, std::optional<QString>(image->fullPath), image->previewFullPath, image->imageUrl}) {
        if (auto path = usablePath(candidate))
            return path;
    }
    return std::nullopt;
}

bool addonShowOriginalWhileProcessing(const QString& addonKey, bool busyA, bool busyB, bool busyC)
{
    if (isMaskPaintingAddon(addonKey))
        return false;
    return busyA || busyB || busyC;
}

// An edited result is preferred unless the busy image has to show its original. While processing,
// "remove-object" therefore gives true and "swapface" false.
bool addonStripPreferEditedResult(const QString& addonKey, const ImageModelPtr& image, bool isPrepping,
                                  bool isUploading, bool isProcessing)
{
    if (!image || image->imageEditedUrl.trimmed().isEmpty())
        return false;
    // The flags are passed in another order than they came in, which changes nothing because they
    // are only joined by "or".
    return !addonShowOriginalWhileProcessing(addonKey, isProcessing, isPrepping, isUploading);
}

QCoro::Task<> confirmMaskPaintStartOver(ServiceContainer& container, ImageModelPtr image)
{
    if (!container.isRegistered<AddonDetailController>())
        co_return;
    const QString key = container.find<AddonDetailController>().currentAddonKey.value().value_or(QString());
    // Face swap has a start-over too but is no mask add-on, so maskHolderFor would miss it and the
    // kinds are chosen here.
    AddonSettingsHolder* holder = nullptr;
    if (key == kRemoveObject)
        holder = AddonSettingsHolders::find(AddonSettingsHolderKind::RemoveObject);
    else if (key == kInpaintWhiteMask)
        holder = AddonSettingsHolders::find(AddonSettingsHolderKind::InpaintWhiteMask);
    else if (key == kSwapFace)
        holder = AddonSettingsHolders::find(AddonSettingsHolderKind::SwapFace);
    if (!holder)
        co_return;
    co_await holder->confirmAndResetFromBeginning(std::move(image));
}

} // namespace zarvi
