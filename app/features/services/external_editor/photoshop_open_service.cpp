/*
 * Puts an image's result and its original into one work folder, writes a script that joins them
 * into a layered PSD and starts the editor with it. openAddonImage downloads the result and leaves
 * the document open for the user; exportPsdAlongside takes a file already exported and has the
 * document closed once saved. Both claim and tidy the folder, draw a token for the file names,
 * settle the original, write the script and launch. They share the isOpening flag, so one runs at
 * a time: the first gives up when it is set, the second waits.
 */
#include "features/services/external_editor/photoshop_open_service.h"

#include "core/clock.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/external_editor/photoshop_jsx_builder.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "features/services/external_editor/photoshop_open_action.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/network_hooks.h"
#include "utils/network/request_error.h"
#include "utils/storage/key_value_store.h"
#include "utils/storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorofuture.h>

namespace zarvi {
namespace {

void debugLine(const QString& line)
{
    Network::debug(line);
}

// Throws the stored exception again to learn its type. The first fitting handler wins, so the two
// types with a message of their own must stay ahead of std::exception. The pointer must not be
// null; the callers here pass the exception they are just handling.
QString errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ZExceptions& e) {
        return e.message;
    } catch (const RequestError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Of no type we know: the failure is handed on as this text alone.
        return QStringLiteral("unknown error");
    }
}

// A failure of the open, worded by `key`.
ShownFailure openFailure(const QString& key)
{
    return PhotoshopOpenAction::photoshopFailure(key);
}

// The pool's task holds its own copies of the path and the bytes, so it does not depend on the
// caller's variables while it runs.
QCoro::Task<bool> writeInBackground(QString path, QByteArray bytes)
{
    // The editor's work files: the user's pictures, owner-only.
    QFuture<bool> writing = runInBackground([path, bytes] { return private_files::writeFile(path, bytes); });
    const bool written = co_await writing;
    co_return written;
}

// QFile::copy does not overwrite: it gives false when the target exists. The targets here carry a
// fresh token in their names.
QCoro::Task<bool> copyInBackground(QString source, QString target)
{
    QFuture<bool> copying = runInBackground([source, target] { return QFile::copy(source, target); });
    const bool copied = co_await copying;
    co_return copied;
}

// The header's size, read on the pool; else the decoder's.
QCoro::Task<std::optional<QSize>> pixelSizeOf(QString path)
{
    QFuture<std::optional<QSize>> reading =
        runInBackground([path] { return ZImageUtils::readImagePixelSizeSync(path); });
    std::optional<QSize> size = co_await reading;
    if (!size) {
        auto decoding = ZImageUtils::readImagePixelSize(path);
        size = co_await decoding;
    }
    co_return size;
}

// 16 bytes cover the longest test in extensionFromContent, which looks at 12. A file that cannot
// be opened gives an empty head, which fits no signature.
QByteArray headOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(16);
}

QString sizeText(const std::optional<QSize>& size)
{
    return size ? QStringLiteral("%1×%2").arg(size->width()).arg(size->height()) : QStringLiteral("null");
}

// Everything from the first question mark on is cut before the tests, so "photo.JPG?w=200" is read
// as "photo.jpg". ".jpg" and ".webp" also count in the middle, for addresses that add something
// after the name; ".tif" and ".png" must stand at the end. The longer spellings are folded:
// ".jpeg" gives ".jpg" and ".tiff" gives ".tif".
std::optional<QString> knownExtension(const QString& addressOrPath)
{
    QString lower = addressOrPath.toLower();
    const qsizetype query = lower.indexOf(QLatin1Char('?'));
    if (query >= 0)
        lower = lower.left(query);
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ||
        lower.contains(QLatin1String(".jpg")))
        return QStringLiteral(".jpg");
    if (lower.endsWith(QLatin1String(".webp")) || lower.contains(QLatin1String(".webp")))
        return QStringLiteral(".webp");
    if (lower.endsWith(QLatin1String(".tif")) || lower.endsWith(QLatin1String(".tiff")))
        return QStringLiteral(".tif");
    if (lower.endsWith(QLatin1String(".png")))
        return QStringLiteral(".png");
    return std::nullopt;
}

std::optional<QString> extensionFromContent(const QByteArray& head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral(".png");
    if (head.startsWith("\xff\xd8\xff"))
        return QStringLiteral(".jpg");
    // A WebP file is a RIFF container: "RIFF" in bytes 0 to 3, a length in 4 to 7, "WEBP" in 8 to
    // 11. Hence the minimum of 12 bytes.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral(".webp");
    if (head.startsWith("II*\0") || head.startsWith("MM\0*"))
        return QStringLiteral(".tif");
    return std::nullopt;
}

} // namespace

// The container is kept by reference and asked for the key-value store at each launch, so it must
// outlive the service.
PhotoshopOpenService::PhotoshopOpenService(ServiceContainer& container, QObject* parent)
    : Service(parent), m_container(container)
{
}

// Looks before it creates, because a second service would have a busy flag of its own and the two
// could run side by side.
PhotoshopOpenService& PhotoshopOpenService::registeredIn(ServiceContainer& container)
{
    if (auto* service = container.findOrNull<PhotoshopOpenService>())
        return *service;
    return *container.put<PhotoshopOpenService>(new PhotoshopOpenService(container), true);
}

QString PhotoshopOpenService::_guessExt(const QString& address)
{
    return knownExtension(address).value_or(QStringLiteral(".png"));
}

// The name decides first; the bytes are looked at when it shows no known extension, as with an
// address ending in a bare id. When neither tells, the file is named ".png".
QString PhotoshopOpenService::_workFileExtension(const QString& addressOrPath, const QByteArray& head)
{
    if (const std::optional<QString> known = knownExtension(addressOrPath))
        return *known;
    return extensionFromContent(head).value_or(QStringLiteral(".png"));
}

// Replaces the last extension and counts up until a name is free: for "shot.png" it tries
// "shot.psd", "shot (1).psd", "shot (2).psd". "a.b.png" keeps its inner dot and gives "a.b.psd".
// The name is free at the time of the test but is not reserved.
QString PhotoshopOpenService::_firstFreePsdPath(const QString& psdPath)
{
    const QFileInfo info(psdPath);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    QString candidate = QDir(folder).filePath(base + QStringLiteral(".psd"));
    // exists() follows links and gives false for one whose target is gone, so links are tested
    // separately and their names count as taken.
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = QDir(folder).filePath(QStringLiteral("%1 (%2).psd").arg(base).arg(n));
    return candidate;
}

// Id128 is 32 hex digits without braces or dashes. The first 12 lie before the version digit, so
// they are all random, and they can stand in a file name as they are.
QString PhotoshopOpenService::_newToken()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Web addresses are sorted out before the disk is touched, since the image's path fields may hold
// either. A folder or a missing file counts as no path, and what comes back is trimmed.
std::optional<QString> PhotoshopOpenService::_existingLocalPath(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    const QString trimmed = path->trimmed();
    const QString lower = trimmed.toLower();
    if (trimmed.isEmpty() || lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return std::nullopt;
    if (!QFileInfo(trimmed).isFile())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> PhotoshopOpenService::_httpUrl(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Lower case serves the test alone; the address is returned in its own spelling, as its path
    // may depend on upper and lower case.
    const QString trimmed = text->trimmed();
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return trimmed;
    return std::nullopt;
}

// Claims the folder first and cleans it second, so nothing is deleted in a folder that was
// refused. Both are finished before the caller writes its own files.
QCoro::Task<QString> PhotoshopOpenService::_ensureWorkDir()
{
    auto temporary = m_temporaryRoot.isEmpty() ? ZHelperFunctions::getAppTemporaryDirectory()
                                               : ZHelperFunctions::getAppTemporaryDirectory(m_temporaryRoot);
    const QString root = co_await temporary;
    const QString folder = QDir(root).filePath(kWorkFolderName);
    // Never through a link or into a folder somebody else can write into.
    QFuture<bool> claiming = runInBackground([folder] { return private_files::claimFolder(folder); });
    const bool claimed = co_await claiming;
    // Thrown instead of returned: openAddonImage lets it through to its caller after freeing the
    // flag, exportPsdAlongside logs it and gives none.
    if (!claimed)
        throw std::runtime_error("the editor's work folder is not private");
    auto cleaning = _cleanupOldFiles(folder);
    co_await cleaning;
    co_return folder;
}

// Work files cannot be deleted right after a launch, because the editor reads them later on its
// own. They are left to age and are removed by a later run.
QCoro::Task<> PhotoshopOpenService::_cleanupOldFiles(QString folder)
{
    const QDateTime cutoff = Clock::instance().now().addSecs(-kWorkFileLifetimeSeconds);
    QFuture<void> cleaning = runInBackground([folder, cutoff] {
        // Caught inside the task, since an exception kept in the future would be thrown again at
        // the co_await and stop an open over mere tidying.
        try {
            const QFileInfoList entries =
                QDir(folder).entryInfoList({kFilePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
            for (const QFileInfo& entry : entries) {
                // Only our own regular files: a link is never followed or removed.
                if (entry.isSymLink() || !entry.isFile())
                    continue;
                // A file exactly at the cutoff stays. The result of the removal is not looked at,
                // so a file that cannot be deleted now is tried again by the next run.
                if (entry.lastModified() < cutoff)
                    QFile::remove(entry.absoluteFilePath());
            }
        } catch (...) {
            logUnexpected(QStringLiteral("the clean-up of old hand-off files"), std::current_exception());
        }
    });
    co_await cleaning;
}

// Takes the first path that exists as a file: originalFullPath, then the store's candidates in
// their given order, then fullPath. The image must not be null; openNow and exportNow make sure of
// that before they come here.
QCoro::Task<std::optional<QString>> PhotoshopOpenService::_bestExistingLocalOriginalPath(ImageModelPtr image)
{
    if (const std::optional<QString> path = _existingLocalPath(image->originalFullPath)) {
        debugLine(QStringLiteral("[PhotoshopOpenService] local original (originalFullPath): ") + *path);
        co_return path;
    }
    auto finding = SavedAddonImagesStore::findLocalOriginalPathCandidates(
        image->fileId.value_or(QString()), image->imageUrl.value_or(QString()), image->uuid);
    const QStringList candidates = co_await finding;
    for (const QString& candidate : candidates) {
        if (const std::optional<QString> path = _existingLocalPath(candidate)) {
            debugLine(QStringLiteral("[PhotoshopOpenService] local original (store): ") + *path);
            co_return path;
        }
    }
    if (const std::optional<QString> path = _existingLocalPath(image->fullPath)) {
        debugLine(QStringLiteral("[PhotoshopOpenService] local original (fullPath): ") + *path);
        co_return path;
    }
    co_return std::nullopt;
}

// Gives the file for the bottom layer, from the best source to the last resort: the local original
// cropped to the target's shape, a plain copy of it, a copy of the local preview, a download. A
// local original whose copy fails ends the search with a failure, while a preview that cannot be
// copied lets it go on to the download. The target size comes from the result, so that both layers
// have the same shape.
QCoro::Task<Result<QString>> PhotoshopOpenService::_resolveOriginalBasePath(QString token, ImageModelPtr image,
                                                                            int targetWidth, int targetHeight,
                                                                            QString workDir, int maxLongEdge)
{
    const QDir work(workDir);
    const QString stem = kFilePrefix + token;
    auto findingLocal = _bestExistingLocalOriginalPath(image);
    const std::optional<QString> local = co_await findingLocal;
    if (local) {
        debugLine(QStringLiteral("[PhotoshopOpenService] Original local: ") + *local);
        const QString cropped = work.filePath(stem + QStringLiteral("_base.png"));
        auto cropping =
            ZImageUtils::cropCoverToAspectAtNativeSize(*local, cropped, targetWidth, targetHeight, maxLongEdge);
        const bool ok = co_await cropping;
        if (ok) {
            // Measured for the log line alone; a crop whose size cannot be read is still used.
            auto measuring = pixelSizeOf(cropped);
            const std::optional<QSize> size = co_await measuring;
            debugLine(QStringLiteral("[PhotoshopOpenService] Original crop native ") + sizeText(size));
            co_return cropped;
        }
        debugLine(QStringLiteral("[PhotoshopOpenService] crop native thất bại — dùng file local gốc"));
        // The copy keeps the source's own format, so its extension is worked out instead of being
        // fixed as for the crop.
        const QString copy = work.filePath(stem + QStringLiteral("_base") + _workFileExtension(*local, headOf(*local)));
        auto copying = copyInBackground(*local, copy);
        const bool copyingDone = co_await copying;
        if (!copyingDone)
            co_return openFailure(PhotoshopOpenAction::kDownloadFailed);
        co_return copy;
    }
    if (const std::optional<QString> preview = _existingLocalPath(image->previewFullPath)) {
        const QString copy =
            work.filePath(stem + QStringLiteral("_base") + _workFileExtension(*preview, headOf(*preview)));
        auto copying = copyInBackground(*preview, copy);
        const bool copied = co_await copying;
        if (copied) {
            debugLine(QStringLiteral("[PhotoshopOpenService] Original preview local: ") + *preview);
            co_return copy;
        }
    }
    const QString resultAddress = image->imageEditedUrl.trimmed();
    QString address;
    // originalFullPath may be a web address, and then it comes before imageUrl. If it equals the
    // result's address it is passed over and imageUrl is tried.
    if (const std::optional<QString> original = _httpUrl(image->originalFullPath);
        original && *original != resultAddress)
        address = *original;
    else
        address = image->imageUrl.value_or(QString()).trimmed();
    // The result must not serve as its own original, or both layers would show the same picture.
    // When imageUrl is the result's address too, nothing is left and the open fails with
    // kMissingBase.
    if (!resultAddress.isEmpty() && address == resultAddress)
        address.clear();
    if (address.isEmpty()) {
        debugLine(QStringLiteral("[PhotoshopOpenService] missing imageUrl và không có file local"));
        co_return openFailure(PhotoshopOpenAction::kMissingBase);
    }
    debugLine(QStringLiteral("[PhotoshopOpenService] download Original CDN: ") + address);
    QByteArray bytes;
    try {
        auto downloading = ZImageUtils::downloadBytes(QUrl(address));
        bytes = co_await downloading;
    } catch (...) {
        debugLine(QStringLiteral("[PhotoshopOpenService] download uploaded failed: ") +
                  errorText(std::current_exception()));
        co_return openFailure(PhotoshopOpenAction::kDownloadFailed);
    }
    // The downloaded bytes themselves serve as the head, for an address without a known extension.
    const QString downloaded = work.filePath(stem + QStringLiteral("_base_cdn") + _workFileExtension(address, bytes));
    auto writing = writeInBackground(downloaded, bytes);
    const bool writingDone = co_await writing;
    if (!writingDone)
        co_return openFailure(PhotoshopOpenAction::kDownloadFailed);
    co_return downloaded;
}

// True when the local original, cropped to the result's shape, still has a longer edge than the 4K
// quality gives. The crop is what counts, not the full picture, since only the crop ends up in the
// document. An equal edge gives false, and so does anything that cannot be measured.
QCoro::Task<bool> PhotoshopOpenService::_shouldPreferOriginalCanvasOver4k(ImageModelPtr image, int targetWidth,
                                                                          int targetHeight)
{
    auto findingLocal = _bestExistingLocalOriginalPath(image);
    const std::optional<QString> local = co_await findingLocal;
    if (!local || targetWidth <= 0 || targetHeight <= 0)
        co_return false;
    auto measuring = pixelSizeOf(*local);
    const std::optional<QSize> size = co_await measuring;
    if (!size || size->isEmpty())
        co_return false;
    const QSize crop =
        ZImageUtils::nativeCoverCropSize(size->width(), size->height(), targetWidth, targetHeight, kDefaultMaxLongEdge);
    co_return std::max(crop.width(), crop.height()) > ZImageUtils::maxLongEdgeFromPreviewQuality(QStringLiteral("4K"));
}

namespace {

// Starts the editor: none when it started, else the open's failure (the
// launcher's keys are the open's own).
QCoro::Task<std::optional<ShownFailure>> launchScript(KeyValueStore& store, QString script, QString logPrefix)
{
    // Empty until the launcher has answered; a launcher that throws leaves through the handler as
    // kOpenFailed, so below the try it always holds a result.
    std::optional<Result<PhotoshopInstall>> started;
    try {
        auto running = PhotoshopLauncher::runJsx(store, script);
        started = co_await running;
    } catch (...) {
        debugLine(logPrefix + QStringLiteral(" launch error: ") + errorText(std::current_exception()));
        co_return openFailure(PhotoshopOpenAction::kOpenFailed);
    }
    if (started->hasValue())
        co_return std::nullopt;
    const QString code = started->failureKey();
    debugLine(logPrefix + QStringLiteral(" launch failed: ") + code);
    co_return openFailure(code);
}

} // namespace

QCoro::Task<PhotoshopOpenOutcome> PhotoshopOpenService::openAddonImage(ImageModelPtr image)
{
    // A press during a running open or export is dropped: the outcome is a success holding no
    // files, so the caller shows no error.
    if (isOpening.value())
        co_return std::optional<PhotoshopPreparedFiles>();
    // No co_await lies between the test and this line, so no other call on the same thread can
    // slip in between.
    isOpening.set(true);
    try {
        auto opening = openNow(image);
        PhotoshopOpenOutcome outcome = co_await opening;
        isOpening.set(false);
        co_return outcome;
    } catch (...) {
        // The flag must be freed on this way out too, or every later open would be dropped and
        // every export would wait without end.
        isOpening.set(false);
        throw;
    }
}

QCoro::Task<PhotoshopOpenOutcome> PhotoshopOpenService::openNow(ImageModelPtr image)
{
    // A null image is treated like one without a result, and both end before the work folder is
    // touched.
    const QString resultAddress = image ? image->imageEditedUrl.trimmed() : QString();
    if (resultAddress.isEmpty())
        co_return openFailure(PhotoshopOpenAction::kMissingResult);
    auto preparing = _ensureWorkDir();
    const QString workDir = co_await preparing;
    const QString token = _newToken();
    // All files of one open share this beginning and differ in their endings: "_result", "_base",
    // ".psd", ".jsx".
    const QString stem = QDir(workDir).filePath(kFilePrefix + token);

    debugLine(QStringLiteral("[PhotoshopOpenService] download result CDN: ") + resultAddress);
    QByteArray bytes;
    try {
        auto downloading = ZImageUtils::downloadBytes(QUrl(resultAddress));
        bytes = co_await downloading;
    } catch (...) {
        debugLine(QStringLiteral("[PhotoshopOpenService] download result failed: ") +
                  errorText(std::current_exception()));
        co_return openFailure(PhotoshopOpenAction::kDownloadFailed);
    }
    const QString resultPath = stem + QStringLiteral("_result") + _workFileExtension(resultAddress, bytes);
    auto writing = writeInBackground(resultPath, bytes);
    const bool writingDone = co_await writing;
    if (!writingDone) {
        debugLine(QStringLiteral("[PhotoshopOpenService] download result failed: the file could not be written"));
        co_return openFailure(PhotoshopOpenAction::kDownloadFailed);
    }
    auto measuring = pixelSizeOf(resultPath);
    const std::optional<QSize> size = co_await measuring;
    // The size is needed to crop the original to the same shape, so an unreadable result ends the
    // open here, before the original is looked for.
    if (!size || size->isEmpty()) {
        debugLine(QStringLiteral("[PhotoshopOpenService] không đọc được size Result"));
        co_return openFailure(PhotoshopOpenAction::kDownloadFailed);
    }
    debugLine(QStringLiteral("[PhotoshopOpenService] result ") + sizeText(size));

    auto resolving = _resolveOriginalBasePath(token, image, size->width(), size->height(), workDir);
    const Result<QString> base = co_await resolving;
    if (base.isFailure())
        co_return base.failure();
    const QString basePath = base.value();
    const QString psdPath = stem + QStringLiteral(".psd");
    const QString scriptPath = stem + QStringLiteral(".jsx");
    // The first false makes the original the canvas with the result fitted to it; the second
    // leaves the document open for the user.
    const QString script = PhotoshopJsxBuilder::build(basePath, psdPath, resultPath, false, false);
    auto writingScript = writeInBackground(scriptPath, script.toUtf8());
    const bool writingScriptDone = co_await writingScript;
    if (!writingScriptDone)
        co_return openFailure(PhotoshopOpenAction::kOpenFailed);
    debugLine(QStringLiteral("[PhotoshopOpenService] workDir=") + workDir + QStringLiteral(" jsx=") + scriptPath +
              QStringLiteral(" base=") + basePath + QStringLiteral(" openInPhotoshop=true"));
    auto launching = launchScript(m_container.find<KeyValueStore>(), scriptPath, QStringLiteral("[PhotoshopOpenService]"));
    std::optional<ShownFailure> launchFailure = co_await launching;
    if (launchFailure)
        co_return std::move(*launchFailure);
    // A filled optional, in contrast to the empty one a busy service gives. It tells that the
    // editor was started, not that the PSD is finished.
    co_return std::optional<PhotoshopPreparedFiles>(PhotoshopPreparedFiles{});
}

// Unlike openAddonImage it waits its turn instead of giving up, as the caller expects a file. No
// failure leaves it as an exception: whatever goes wrong is logged and gives none.
QCoro::Task<std::optional<QString>> PhotoshopOpenService::exportPsdAlongside(ImageModelPtr image, QString exportedPath,
                                                                             QString psdPath)
{
    // The flag is tested again after each pause, because another waiting call may have taken it
    // meanwhile. Between the last test and the set there is no co_await.
    while (isOpening.value()) {
        auto pause = Clock::instance().sleep(kWaitStepMs);
        co_await pause;
    }
    isOpening.set(true);
    std::optional<QString> written;
    try {
        auto exporting = exportNow(image, exportedPath, psdPath);
        written = co_await exporting;
    } catch (...) {
        debugLine(QStringLiteral("[PhotoshopOpenService] export PSD failed: ") + errorText(std::current_exception()));
    }
    // Reached after success and after a caught exception alike. The flag covers the preparation
    // and the launch, not the time the editor needs for the script.
    isOpening.set(false);
    co_return written;
}

QCoro::Task<std::optional<QString>> PhotoshopOpenService::exportNow(ImageModelPtr image, QString exportedPath,
                                                                    QString psdPath)
{
    // The exported file must already be complete on disk; it is measured next and becomes the
    // upper layer.
    if (!image || !QFileInfo(exportedPath).isFile()) {
        debugLine(QStringLiteral("[PhotoshopOpenService] export PSD missing exported file: ") + exportedPath);
        co_return std::nullopt;
    }
    auto measuring = pixelSizeOf(exportedPath);
    const std::optional<QSize> size = co_await measuring;
    if (!size || size->isEmpty()) {
        debugLine(QStringLiteral("[PhotoshopOpenService] export PSD không đọc được size ảnh đã xuất"));
        co_return std::nullopt;
    }
    auto preparing = _ensureWorkDir();
    const QString workDir = co_await preparing;
    const QString token = _newToken();
    auto deciding = _shouldPreferOriginalCanvasOver4k(image, size->width(), size->height());
    const bool preferOriginal = co_await deciding;
    // For an exported picture of 4096×2304 the original is held to a long edge of 4096, as more
    // would be lost on a canvas of that size. When the original is to be the canvas, the general
    // limit applies and its extra detail is kept.
    const int maxLongEdge = preferOriginal ? kDefaultMaxLongEdge : std::max(size->width(), size->height());
    auto resolving = _resolveOriginalBasePath(token, image, size->width(), size->height(), workDir, maxLongEdge);
    const Result<QString> base = co_await resolving;
    if (base.isFailure()) {
        debugLine(QStringLiteral("[PhotoshopOpenService] export PSD failed: ") + base.failureKey());
        co_return std::nullopt;
    }
    const QString basePath = base.value();
    // Chosen late, shortly before the script is written, because the script stops with an error if
    // the PSD exists by the time it runs.
    const QString target = _firstFreePsdPath(psdPath);
    const QString scriptPath = QDir(workDir).filePath(kFilePrefix + token + QStringLiteral("_export.jsx"));
    // The canvas is the exported file unless the original was preferred. The script names the
    // exported file at its own place, not a copy in the work folder, so it must stay there until
    // the editor has read it.
    const QString script = PhotoshopJsxBuilder::build(basePath, target, exportedPath, !preferOriginal, true);
    auto writingScript = writeInBackground(scriptPath, script.toUtf8());
    const bool writingScriptDone = co_await writingScript;
    // Caught by exportPsdAlongside, which logs it and gives none.
    if (!writingScriptDone)
        throw std::runtime_error("the script could not be written");
    debugLine(QStringLiteral("[PhotoshopOpenService] export PSD preferOriginal=%1 exported %2 jsx=%3")
                  .arg(preferOriginal ? QStringLiteral("true") : QStringLiteral("false"), sizeText(size), scriptPath));
    auto launching =
        launchScript(m_container.find<KeyValueStore>(), scriptPath, QStringLiteral("[PhotoshopOpenService] export PSD"));
    const std::optional<ShownFailure> launchFailure = co_await launching;
    if (launchFailure) {
        debugLine(QStringLiteral("[PhotoshopOpenService] export PSD failed: ") + launchFailure->key);
        co_return std::nullopt;
    }
    // The path the PSD will have: the editor has only just been started, so the file may not exist
    // yet.
    co_return target;
}

} // namespace zarvi
