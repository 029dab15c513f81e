/*
 * Turns rendered photos into the parameters of the download dialog and opens it.
 * openRenderPhotoDownloadModal() awaits prepare(), which drops blank and repeated addresses,
 * converts the remaining photos one after another with renderPhotoToImageModel(), and then checks
 * the daily export quota. Stores, quota, notices and dialog services are reached through the
 * functions in Lookups, most of which are tested before use and may be left empty. Each coroutine
 * takes its arguments by value because it can outlive the caller's variables while suspended.
 */
#include "features/gallery/detail/render_photo_download.h"

#include "common/widgets/layout/z_frame_services.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/gallery/addon_render_photo_controller.h"
#include "features/workspace/export_dialog/addon_download_modal.h"
#include "localization/locale_settings.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/popups/z_loaders.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QPointer>

namespace zarvi {

namespace {

// A name that is blank or a bare UUID after trimming counts as no name, which sends the conversion
// on to the stored file names.
bool usable(const QString& name)
{
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && !ZHelperFunctions::isUuidString(trimmed);
}

} // namespace

// The container is captured by reference and must outlive the returned lookups. Gallery and quota
// are looked up at each call, so one registered later is still found.
RenderPhotoDownload::Lookups RenderPhotoDownload::Lookups::application(ServiceContainer& container)
{
    Lookups l;
    l.findOriginalFileName = [](QString id, QString originId, QString processId, QString resultUrl, QString sourceUrl,
                                QString uuid) {
        return SavedAddonImagesStore::findOriginalFileName(id, originId, processId, resultUrl, sourceUrl, uuid);
    };
    l.localOriginals = [](QString fileId, QString imageUrl, QString uuid) {
        return SavedAddonImagesStore::findLocalOriginalPathCandidates(fileId, imageUrl, uuid);
    };
    l.resolveLatest = [&container](const RenderPhotoModel& photo) {
        return AddonRenderPhotoController::resolveLatestRenderPhoto(AddonRenderPhotoController::find(container), photo);
    };
    l.quota = [&container] { return container.findOrNull<HeaderQuotaReadings>(); };
    l.errorNotice = [](QString title, QString message) { ZLoaders::errorSnackBar(title, QVariant(message)); };
    l.dialogServices = [&container] { return AddonDownloadModalServices::application(container); };
    return l;
}

// The order is the priority: with both "name" and "original_name" in the settings, "original_name"
// is taken.
const QStringList& RenderPhotoDownload::nameKeys()
{
    static const QStringList keys{QStringLiteral("original_name"), QStringLiteral("original_file_name"),
                                  QStringLiteral("originalName"),  QStringLiteral("originalFileName"),
                                  QStringLiteral("file_name"),     QStringLiteral("fileName"),
                                  QStringLiteral("name"),          QStringLiteral("input_file_name")};
    return keys;
}

// Tries the origin id, then the process id, then the photo's own id, and takes the first that is
// not blank. An origin id of two spaces with process id "p7" gives "p7"; three blank ids give
// none.
std::optional<QString> RenderPhotoDownload::resolveRenderPhotoExportFileId(const RenderPhotoModel& photo)
{
    for (const QString& candidate : {photo.originId.value_or(QString()), photo.processId, photo.id}) {
        const QString trimmed = candidate.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

QCoro::Task<ImageModelPtr> RenderPhotoDownload::renderPhotoToImageModel(RenderPhotoModel given, Lookups lookups)
{
    const RenderPhotoModel photo = lookups.resolveLatest ? lookups.resolveLatest(given) : given;
    QString candidate = photo.fileName;
    // A string in the settings replaces the photo's own file name, and the first key that holds
    // one ends the search. Missing keys and values of other types are passed over.
    if (photo.settings) {
        for (const QString& key : nameKeys()) {
            const QJsonValue value = photo.settings->value(key);
            if (value.isString()) {
                candidate = value.toString();
                break;
            }
        }
    }
    const QString source = photo.beforeImageUrl.value_or(QString()).trimmed();
    const QString result = photo.imageUrl.trimmed();
    // The store is asked only when neither the settings nor the photo gave a usable name, and its
    // answer has to pass the same test.
    if (!usable(candidate) && lookups.findOriginalFileName) {
        auto asking = lookups.findOriginalFileName(photo.id, photo.originId.value_or(QString()), photo.processId,
                                                   photo.imageUrl, source, photo.uuid);
        const std::optional<QString> stored = co_await asking;
        if (stored && usable(*stored))
            candidate = stored->trimmed();
    }
    // Without a usable name the record keeps the photo's file name unchanged, and the last
    // argument stays empty to mark that no original name is known.
    const bool named = usable(candidate);
    // Outside names reach the disk only through the dialog's name rule and
    // the export writer's sanitising.
    ImageModelPtr record = ImageModel::create(photo.uuid, resolveRenderPhotoExportFileId(photo),
                                              named ? candidate.trimmed() : photo.fileName,
                                              named ? std::optional<QString>(candidate.trimmed()) : std::nullopt);
    record->imageEditedUrl = result;
    // A photo without a before image uses its result for both addresses.
    record->imageUrl = source.isEmpty() ? result : source;
    if (lookups.localOriginals) {
        const QString fileId = photo.originId.value_or(photo.id);
        auto finding = lookups.localOriginals(fileId, source, photo.uuid);
        const QStringList candidates = co_await finding;
        // The first candidate that exists as a regular file wins. Web addresses are skipped, since
        // only a path on this disk may go into fullPath.
        for (const QString& path : candidates) {
            const QString trimmed = path.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                trimmed.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
                continue;
            if (QFileInfo(trimmed).isFile()) {
                record->originalFullPath = trimmed;
                record->fullPath = trimmed;
                break;
            }
        }
    }
    // With no local file, the before image's address stands in, so originalFullPath can hold
    // either a path or a web address; fullPath is not set in that case.
    if (!record->originalFullPath && !source.isEmpty())
        record->originalFullPath = source;
    co_return record;
}

// Gives none when no photo has an address or the export quota is used up; only the second case
// shows a notice.
QCoro::Task<std::optional<AddonDownloadModalParams>>
RenderPhotoDownload::prepare(QList<RenderPhotoModel> photos, RenderPhotoModel current,
                             std::optional<QList<RenderPhotoModel>> initialSelected, Lookups lookups)
{
    AddonDownloadModalParams params;
    params.addonFunction = AddonDownloadModalState::kRenderPhoto;
    for (const RenderPhotoModel& photo : std::as_const(photos)) {
        const QString url = photo.imageUrl.trimmed();
        // The address is the identity here. Skipped photos enter neither list, so imageUrls and
        // images stay parallel: position i in both is the same photo.
        if (url.isEmpty() || params.imageUrls.contains(url))
            continue;
        params.imageUrls.append(url);
        auto converting = renderPhotoToImageModel(photo, lookups);
        ImageModelPtr record = co_await converting;
        params.images.append(record);
    }
    if (params.imageUrls.isEmpty())
        co_return std::nullopt;
    if (HeaderQuotaReadings* quota = lookups.quota ? lookups.quota() : nullptr) {
        const std::optional<int> limit = quota->exportLimit();
        // A missing or zero limit does not block, and an unknown use counts as 0. With a limit of
        // 5, a use of 4 passes and a use of 5 stops.
        if (limit && *limit > 0 && quota->exportUsed().value_or(0) >= *limit) {
            if (lookups.errorNotice)
                lookups.errorNotice(t().general().retry(),
                                    t().error().export_().daily_export_limit_reached({.limit_export = *limit}));
            co_return std::nullopt;
        }
    }
    const QString currentUrl = current.imageUrl.trimmed();
    // A current photo that is not among the addresses falls back to the first one, which exists
    // because an empty list has already returned.
    params.initialUrl = params.imageUrls.contains(currentUrl) ? currentUrl : params.imageUrls.first();
    if (initialSelected && !initialSelected->isEmpty()) {
        QList<int> indices;
        for (const RenderPhotoModel& photo : std::as_const(*initialSelected)) {
            // Positions are looked up in the list without repeats, not in `photos`. With addresses
            // A, B, A, C the list is A, B, C, so selecting C and then the second A gives 2, 0, in
            // the order of the selection.
            const int index = int(params.imageUrls.indexOf(photo.imageUrl.trimmed()));
            if (!photo.imageUrl.trimmed().isEmpty() && index >= 0 && !indices.contains(index))
                indices.append(index);
        }
        if (!indices.isEmpty())
            params.initialSelectedIndices = indices;
    }
    co_return params;
}

QCoro::Task<> RenderPhotoDownload::openRenderPhotoDownloadModal(QList<RenderPhotoModel> photos,
                                                                RenderPhotoModel current,
                                                                std::optional<QList<RenderPhotoModel>> initialSelected,
                                                                Navigator* navigator, Lookups lookups)
{
    // The navigator is settled before the wait, so the dialog opens where the download was asked
    // for even if another becomes current meanwhile. The QPointer notices if it is destroyed in
    // that time.
    QPointer<Navigator> target = navigator ? navigator : Navigator::current();
    // `lookups` is copied rather than moved, because dialogServices is still needed after the
    // wait.
    auto preparing = prepare(std::move(photos), std::move(current), std::move(initialSelected), lookups);
    std::optional<AddonDownloadModalParams> params = co_await preparing;
    if (!params || !target || !lookups.dialogServices)
        co_return;
    AddonDownloadModal::open(std::move(*params), target, lookups.dialogServices());
}

} // namespace zarvi
