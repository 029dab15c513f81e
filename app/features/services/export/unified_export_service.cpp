/*
 * Exports images to disk in two ways. A local export downloads the source and, on a background
 * worker, decodes, scales, encodes and writes it. A 4K export posts the items to the service and
 * registers each accepted process with the tracker, together with the folder and name for its
 * file; when the bytes arrive, saveExport4kResult writes them. Both share the same format rules
 * and file writer. Expected failures come back as a Result, while cancelling is thrown as
 * CancelledError.
 */
#include "features/services/export/unified_export_service.h"

#include "core/clock.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "features/services/export/export_4k_registrar.h"
#include "features/services/export/export_step_hook.h"
#include "localization/locale_settings.h"
#include "utils/helpers/background_task.h"
#include "utils/image/export_image.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/request_error.h"
#include "utils/storage/kept_file_writer.h"
#include "utils/storage/key_value_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QPair>
#include <QUrl>
#include <atomic>

namespace zarvi {

Q_LOGGING_CATEGORY(lcExport, "zarvi.export")

namespace {

// Empty until one is installed; the batch export then simply skips the warm-up.
std::function<void()> g_warmBackgroundServices;

// Guards g_stepHook, which is set on one thread and read on the export's worker thread.
QMutex g_hookMutex;
std::function<void(const QString&)> g_stepHook;

// Copies the hook under the lock and calls it after the lock is released. Called under the lock, a
// hook that installs or removes a hook would deadlock, as QMutex is not recursive.
void step(const QString& name)
{
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_stepHook;
    }
    if (hook)
        hook(name);
}

// An empty function means that the export cannot be cancelled. Cancelling is thrown and not
// returned, so it stays apart from the failures that carry a text for the user.
void throwIfCancelled(const std::function<bool()>& isCancelled)
{
    if (isCancelled && isCancelled())
        throw CancelledError();
}

// For log lines only: missing and blank text both appear as "(null)".
QString orNull(const std::optional<QString>& text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("(null)") : trimmed;
}

// Makes a missing value and a blank one the same empty text, so callers need a single isEmpty
// test.
QString trimmedOf(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

// The service's own message when it gave one, else our text of `key`.
ShownFailure serviceOr(const QString& message, const char* key, QString ours)
{
    // Our own text travels with its translation key; the service's message has none and is passed
    // on as it came.
    return message.isEmpty() ? ShownFailure::worded(QString::fromLatin1(key), std::move(ours))
                             : ShownFailure::plain(message);
}

} // namespace

void setExportStepHook(std::function<void(const QString&)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_stepHook = std::move(hook);
}

// ---------------------------------------------------------------- texts

QString UnifiedExportService::noImageText()
{
    return t().export_().noImage();
}

QString UnifiedExportService::decodeText()
{
    return t().export_().cannotReadToSave();
}

QString UnifiedExportService::convertText(const QString& format)
{
    // The format arrives in lower case, so "png" is shown as "PNG".
    return t().export_().cannotReadToConvert({.format = format.toUpper()});
}

QString UnifiedExportService::no4kResultText()
{
    return t().export_().fourKNoResult();
}

QString UnifiedExportService::failed4kText()
{
    return t().export_().fourKFailed();
}

QString UnifiedExportService::invalid4kItemText()
{
    return t().export_().fourKInvalidItem();
}

// ---------------------------------------------------------------- rules

QString UnifiedExportService::_normalizeQuality(const QString& quality)
{
    // Maps free text to "4k", "2k", "sd" or "hd". The test for a 4 comes first and wins over a 2;
    // " 2K " gives "2k", and text that matches nothing, such as "full" or an empty string, gives
    // "hd".
    const QString q = quality.trimmed().toLower();
    if (q == QLatin1String("4k") || q.contains(QLatin1Char('4')))
        return QStringLiteral("4k");
    if (q == QLatin1String("2k") || q.contains(QLatin1Char('2')))
        return QStringLiteral("2k");
    if (q == QLatin1String("sd"))
        return QStringLiteral("sd");
    return QStringLiteral("hd");
}

// Anything that contains "png" in either case becomes "png", so "image/PNG" does too; everything
// else, including "webp" and empty text, becomes "jpg".
QString UnifiedExportService::_normalizeFormat(const QString& format)
{
    return format.trimmed().toLower().contains(QLatin1String("png")) ? QStringLiteral("png") : QStringLiteral("jpg");
}

bool UnifiedExportService::is4kExportQuality(const QString& quality)
{
    // Goes through the same normalising as the export itself, so both agree on what counts as 4K.
    return _normalizeQuality(quality) == QLatin1String("4k");
}

// Gives the longest side allowed for the saved image, or nullopt to keep its size. A positive cap
// wins over the quality: a cap of 800 with "2k" gives 800. A cap of 0 or less counts as none, so
// "2k" then keeps the size, "sd" takes its own limit and every other quality takes the hd limit.
std::optional<int> UnifiedExportService::localLongEdge(std::optional<int> maxLongEdgeCap, const QString& normalQuality)
{
    if (maxLongEdgeCap && *maxLongEdgeCap > 0)
        return maxLongEdgeCap;
    if (normalQuality == QLatin1String("2k"))
        return std::nullopt;
    return normalQuality == QLatin1String("sd") ? kSdLongEdge : kHdLongEdge;
}

// ---------------------------------------------------------------- local export

Result<QByteArray> UnifiedExportService::_localExportBytes(const QByteArray& downloaded,
                                                           std::optional<int> maxLongEdgeCap,
                                                           const QString& normalFormat, const QString& normalQuality,
                                                           const std::function<bool()>& isCancelled)
{
    // The same test as in localLongEdge; the two must agree, or the shortcut below could skip a
    // resize that the cap asks for.
    const bool capped = maxLongEdgeCap && *maxLongEdgeCap > 0;
    const bool fullSize = !capped && normalQuality == QLatin1String("2k");
    // A full-size PNG keeps the downloaded bytes when they are PNG already;
    // anything else is decoded and encoded, so a ".png" file always holds PNG.
    if (fullSize && normalFormat == QLatin1String("png") && export_image::isPng(downloaded))
        return downloaded;

    cv::Mat image;
    try {
        image = export_image::decode(downloaded);
    } catch (const export_image::DecodeError&) {
        // A full-size export only changes the format, so its message names that format; a scaled
        // one gets the general text about saving.
        if (fullSize)
            return ShownFailure::worded(QStringLiteral("export.cannotReadToConvert"), convertText(normalFormat));
        return ShownFailure::worded(QStringLiteral("export.cannotReadToSave"), decodeText());
    }
    step(QStringLiteral("decoded"));
    throwIfCancelled(isCancelled);
    // No limit means neither a resize nor a "scaled" step.
    if (const std::optional<int> edge = localLongEdge(maxLongEdgeCap, normalQuality)) {
        image = export_image::resizeIfNeeded(image, *edge);
        step(QStringLiteral("scaled"));
        throwIfCancelled(isCancelled);
    }
    try {
        // The hook runs after encoding, but cancelling is not tested again here;
        // _resizeLocalAndSaveSync does that before it writes.
        QByteArray encoded = export_image::encodeByFormat(image, normalFormat);
        step(QStringLiteral("encoded"));
        return encoded;
    } catch (const export_image::EncodeError& e) {
        return ShownFailure::plain(QString::fromUtf8(e.what()));
    }
}

// The worker's part of a local export: turns the downloaded bytes into the final ones and writes
// them as a new file. It blocks until the file is written, so exportAndSave runs it in the
// background.
Result<QString> UnifiedExportService::_resizeLocalAndSaveSync(const QByteArray& downloaded, const QString& baseName,
                                                              std::optional<int> maxLongEdgeCap,
                                                              const QString& normalFormat, const QString& normalQuality,
                                                              const QString& targetDirectory,
                                                              const std::function<bool()>& isCancelled)
{
    const Result<QByteArray> bytes =
        _localExportBytes(downloaded, maxLongEdgeCap, normalFormat, normalQuality, isCancelled);
    if (bytes.isFailure())
        return bytes.failure();
    throwIfCancelled(isCancelled);
    kept_files::Options options;
    // The writer gets the same test, so an export can also be cancelled while the file is being
    // written.
    options.isCancelled = isCancelled;
    try {
        return kept_files::writeNew(targetDirectory, baseName, normalFormat, bytes.value(), options);
    } catch (const kept_files::Cancelled&) {
        // Translated so that callers meet a single exception for cancelling, whichever step
        // noticed it.
        throw CancelledError();
    }
}

// Runs a local export from start to end: checks and normalises the input, downloads, then hands
// the image work and the writing to a background worker. Cancelling is tested before and after the
// download and between the worker's steps. A download error that is not a cancel is passed on as
// an exception, not as a Result.
QCoro::Task<Result<UnifiedExportResult>>
UnifiedExportService::exportAndSave(QString exportFileName, QString fileNamePrefix, QString sourceUrl,
                                    std::optional<int> maxLongEdgeCap, QString format, QString quality,
                                    QString targetDirectory, std::shared_ptr<CancelToken> cancel)
{
    const QString source = sourceUrl.trimmed();
    if (source.isEmpty())
        co_return ShownFailure::worded(QStringLiteral("export.noImage"), noImageText());
    const QString normalFormat = _normalizeFormat(format);
    const QString normalQuality = _normalizeQuality(quality);
    const QString folder = targetDirectory.trimmed();
    // The worker reads this flag from its own thread, so it is atomic and shared; the lambda's
    // copy keeps it alive without the token. Without a token the flag is null and the test answers
    // false.
    std::shared_ptr<const std::atomic<bool>> flag = cancel ? cancel->flag() : nullptr;
    const std::function<bool()> isCancelled = [flag] { return flag && flag->load(); };
    throwIfCancelled(isCancelled);

    QByteArray downloaded;
    try {
        auto downloading = ZImageUtils::downloadBytes(QUrl(source), cancel);
        downloaded = co_await downloading;
    } catch (const RequestError& e) {
        // A request broken off by cancelling can arrive as an ordinary request error, so the flag
        // decides which of the two it was.
        if (isCancelled())
            throw CancelledError();
        throw;
    }
    throwIfCancelled(isCancelled);

    const QString name = exportFileName.trimmed();
    // Without a given name the prefix and the current time in milliseconds make one: "banner" at
    // 1700000000000 gives "banner_1700000000000". The extension is passed to the writer
    // separately.
    const QString baseName = !name.isEmpty() ? name
                                             : fileNamePrefix.trimmed() + QLatin1Char('_') +
                                                   QString::number(Clock::instance().now().toMSecsSinceEpoch());
    // Everything is captured by value, since the worker must not depend on this coroutine's
    // variables.
    auto working =
        inBackground([downloaded, baseName, maxLongEdgeCap, normalFormat, normalQuality, folder, isCancelled] {
            return _resizeLocalAndSaveSync(downloaded, baseName, maxLongEdgeCap, normalFormat, normalQuality, folder,
                                           isCancelled);
        });
    const Result<QString> written = co_await working;
    if (written.isFailure())
        co_return written.failure();
    co_return UnifiedExportResult{written.value()};
}

// ---------------------------------------------------------------- 4K export

QCoro::Task<Result<AddonBatchResultItem>>
UnifiedExportService::export4kSingleAndRegister(ServiceContainer& container, QString exportFileName, QString fileId,
                                                QString fileNamePrefix, QString sourceUrl, QString format,
                                                ImageModelPtr image, QString targetDirectory)
{
    // A null image leaves the list empty. The batch export then still posts the item but registers
    // no process for it.
    QList<ImageModelPtr> sources;
    if (image)
        sources.append(image);
    QList<Export4kItem> items;
    items.append(Export4kItem{fileId, sourceUrl});
    auto submitting =
        export4kBatchAndSave(container, exportFileName, fileNamePrefix, items, format, sources, targetDirectory);
    const Result<QList<AddonBatchResultItem>> submitted = co_await submitting;
    if (submitted.isFailure())
        co_return submitted.failure();
    const QList<AddonBatchResultItem>& results = submitted.value();
    if (results.isEmpty())
        co_return ShownFailure::worded(QStringLiteral("export.fourKNoResult"), no4kResultText());
    const AddonBatchResultItem& first = results.first();
    // The batch as a whole can succeed while its one item fails. Success without a process id is
    // treated as a failure too, as there would be nothing to follow.
    if (first.success && !trimmedOf(first.processId).isEmpty())
        co_return first;
    co_return serviceOr(trimmedOf(first.error), "export.fourKFailed", failed4kText());
}

// Posts the items in one request and returns the service's result for each. Registering the
// processes is an extra: when it is skipped, for one item or for all, the results still come back
// unchanged.
QCoro::Task<Result<QList<AddonBatchResultItem>>>
UnifiedExportService::export4kBatchAndSave(ServiceContainer& container, QString exportFileName, QString fileNamePrefix,
                                           QList<Export4kItem> items, QString format, QList<ImageModelPtr> sourceImages,
                                           QString targetDirectory)
{
    // The session's background services warm up while the export posts
    // (started, never awaited).
    if (g_warmBackgroundServices)
        g_warmBackgroundServices();
    QList<QPair<QString, QString>> posted;
    // All items are checked before anything is sent, so one blank id or address refuses the whole
    // batch and no process is started for the others.
    for (const Export4kItem& item : items) {
        const QString fileId = item.fileId.trimmed();
        const QString imageUrl = item.imageUrl.trimmed();
        if (fileId.isEmpty() || imageUrl.isEmpty())
            co_return ShownFailure::worded(QStringLiteral("export.fourKInvalidItem"), invalid4kItemText());
        posted.append({fileId, imageUrl});
    }
    if (posted.isEmpty())
        co_return ShownFailure::worded(QStringLiteral("export.noImage"), noImageText());

    const QString normalFormat = _normalizeFormat(format);
    qCDebug(lcExport).noquote() << "[export-4k] POST v2 | format=" + normalFormat +
                                       " | items=" + QString::number(posted.size());
    FileRepository& files = container.find<FileRepository>();
    const ExportFilesResponse reply = co_await files.exportFiles(posted, normalFormat);
    if (!reply.success) {
        const QString message = trimmedOf(reply.message);
        qCDebug(lcExport).noquote() << "[export-4k] API FAIL | message=" +
                                           (message.isEmpty() ? QStringLiteral("(empty)") : message);
        co_return serviceOr(message, "export.fourKFailed", failed4kText());
    }
    // A successful reply without a result list is treated as an empty one; the single export turns
    // that into its "no result" failure.
    const QList<AddonBatchResultItem> results = reply.results.value_or(QList<AddonBatchResultItem>{});
    qCDebug(lcExport).noquote() << "[export-4k] API OK | results=" + QString::number(results.size()) +
                                       " | batch_id=" + orNull(reply.submitBatchId);

    // A tracked process needs a source image for its uuid and thumbnail, and a tracker to hold it.
    // Missing either, the accepted export goes on untracked.
    if (sourceImages.isEmpty() || !container.findOrNull<Export4kProcessRegistrar>()) {
        qCDebug(lcExport).noquote() << "[export-4k] bỏ qua đăng ký Task Manager | registerMq=true | sourceImages=" +
                                           QString::number(sourceImages.size()) + " | pmRegistered=" +
                                           (container.findOrNull<Export4kProcessRegistrar>() ? "true" : "false");
        co_return results;
    }

    bool registered = false;
    for (int index = 0; index < results.size(); ++index) {
        const AddonBatchResultItem& result = results.at(index);
        const QString processId = trimmedOf(result.processId);
        // One refused item does not stop the rest; it is logged and the loop moves on.
        if (!result.success || processId.isEmpty()) {
            qCDebug(lcExport).noquote() << "[export-4k] bỏ qua result index=" + QString::number(index) +
                                               " | success=" + (result.success ? "true" : "false") +
                                               " | processId=" + orNull(result.processId);
            continue;
        }
        // Finds the source image that belongs to this result. The file id decides first; only when
        // it is missing or matches nothing does the result's own index count, so index 1 then
        // means the second source image.
        const QString resultFileId = trimmedOf(result.fileId);
        ImageModelPtr image;
        if (!resultFileId.isEmpty())
            for (const ImageModelPtr& candidate : sourceImages)
                if (candidate && trimmedOf(candidate->fileId) == resultFileId) {
                    image = candidate;
                    break;
                }
        if (!image) {
            // The index comes from the service, so it is checked against the list before use; out
            // of range, the result is left untracked.
            if (result.index < 0 || result.index >= sourceImages.size())
                continue;
            image = sourceImages.at(qsizetype(result.index));
        }
        if (!image)
            continue;
        // The first non-empty value wins: the image's uuid, then its file id, then the process id,
        // which is known to be non-empty here. The tracker thus never receives a blank uuid.
        QString uuid = image->uuid.trimmed();
        if (uuid.isEmpty())
            uuid = trimmedOf(image->fileId);
        if (uuid.isEmpty())
            uuid = processId;

        // Prefers the edited image, then the address posted for this file id, then the image's
        // original address. If all are blank, the tracker gets no source address.
        QString thumbnail = image->imageEditedUrl.trimmed();
        if (thumbnail.isEmpty())
            for (const auto& [fileId, imageUrl] : posted)
                if (fileId == resultFileId) {
                    thumbnail = imageUrl;
                    break;
                }
        if (thumbnail.isEmpty())
            thumbnail = trimmedOf(image->imageUrl);

        qCDebug(lcExport).noquote() << "[export-4k] đăng ký process | processId=" + processId +
                                           " | fileId=" + orNull(result.fileId) + " | polling=true (MQ + HTTP backup)";
        // The tracker is looked up again after every wait: it may have gone
        // (sign-out) meanwhile.
        auto* registrar = container.findOrNull<Export4kProcessRegistrar>();
        // With the tracker gone no later result could be registered either, so the loop ends
        // instead of moving on.
        if (!registrar)
            break;
        const QStringList uuids{uuid};
        // The message is the tracker's own marker of a 4K export; the task
        // manager shows it in the user's language.
        co_await registrar->createProcess(result.estimatedSeconds, processId, 0.0, QString::fromLatin1(k4kAddonKey),
                                          QStringLiteral("pending"), Export4kProcessRegistrar::kExport4kMessage,
                                          uuids, true);
        // The pointer from before the wait may be stale, so it is fetched anew before the disk
        // target is handed over. The process has to exist first, because the target is remembered
        // under its id.
        registrar = container.findOrNull<Export4kProcessRegistrar>();
        if (!registrar)
            break;
        registrar->registerExport4kDiskSave(exportFileName, fileNamePrefix, format, processId,
                                            thumbnail.isEmpty() ? std::nullopt : std::optional<QString>(thumbnail),
                                            targetDirectory);
        registered = true;
    }
    // Done once after the loop, not per process, and only if at least one was fully registered.
    if (registered)
        if (auto* registrar = container.findOrNull<Export4kProcessRegistrar>())
            registrar->recomputeTaskManagerHeaderBadge();
    qCDebug(lcExport).noquote() << QStringLiteral("[export-4k] đăng ký xong | registered=") +
                                       (registered ? "true" : "false");
    co_return results;
}

// Cleans the inputs for a later save. A blank prefix becomes "export_4k" and the format becomes an
// extension, so "PNG" gives "png". The file name may stay empty; export4kBaseName then builds one.
Export4kDiskSaveTarget UnifiedExportService::makeExport4kTarget(const QString& fileName, const QString& prefix,
                                                                const QString& format, const QString& folder)
{
    Export4kDiskSaveTarget target;
    target.folder = folder.trimmed();
    target.prefix = prefix.trimmed().isEmpty() ? QStringLiteral("export_4k") : prefix.trimmed();
    target.extension = _normalizeFormat(format);
    target.fileName = fileName.trimmed();
    return target;
}

// A given file name is used as it is. Otherwise the prefix, the first eight characters of the
// process id without dashes, and the time are joined: "export_4k", "12ab-34cd-56ef" and
// 1700000000000 give "export_4k_12ab34cd_1700000000000". A shorter id is used whole.
QString UnifiedExportService::export4kBaseName(const Export4kDiskSaveTarget& target, const QString& processId,
                                               qint64 nowMs)
{
    if (!target.fileName.trimmed().isEmpty())
        return target.fileName.trimmed();
    QString id8 = processId.trimmed();
    id8.remove(QLatin1Char('-'));
    if (id8.size() > 7)
        id8 = id8.left(8);
    return target.prefix + QLatin1Char('_') + id8 + QLatin1Char('_') + QString::number(nowMs);
}

// Writes the finished bytes of a 4K export to the target folder. Checking the format, converting
// and writing all happen on a background worker; the returned text is whatever path the writer
// reports.
QCoro::Task<Result<QString>> UnifiedExportService::saveExport4kResult(Export4kDiskSaveTarget target, QString processId,
                                                                      QByteArray bytes)
{
    // Worked out before the background work starts, so the time in the name is that of the call
    // and not of the write.
    const QString baseName = export4kBaseName(target, processId, Clock::instance().now().toMSecsSinceEpoch());
    const QString asked = target.extension.isEmpty() ? QStringLiteral("jpg") : target.extension;
    auto writing = inBackground([target, baseName, asked, bytes]() -> Result<QString> {
        // The service may send another format than the one asked for: the
        // file holds what its name says. Bytes that cannot be converted keep
        // their own format and are named by it.
        QString extension = asked;
        QByteArray content = bytes;
        const QString real = export_image::extensionByContent(bytes);
        // Bytes already in the wanted format are written untouched. PNG bytes for a "jpg" target
        // are decoded and encoded as JPG.
        if (real != asked) {
            try {
                content = export_image::encodeByFormat(export_image::decode(bytes), asked);
            } catch (const export_image::DecodeError&) {
                // Neither decodable nor recognised by content: there is no honest extension left,
                // so nothing is written.
                if (real.isEmpty())
                    return ShownFailure::worded(QStringLiteral("export.cannotReadToSave"), decodeText());
                extension = real;
            } catch (const export_image::EncodeError& e) {
                return ShownFailure::plain(QString::fromUtf8(e.what()));
            }
        }
        return kept_files::writeNew(target.folder, baseName, extension, content);
    });
    const Result<QString> written = co_await writing;
    co_return written;
}

// ---------------------------------------------------------------- last export folder

void UnifiedExportService::setWarmBackgroundServices(std::function<void()> warm)
{
    g_warmBackgroundServices = std::move(warm);
}

bool UnifiedExportService::hasWarmBackgroundServices()
{
    return bool(g_warmBackgroundServices);
}

// Returns the remembered folder only if it still exists as a directory. The newer key decides
// whenever it is present, even with a blank value; kExportToKey is read only when it is absent. A
// storage error is logged and counts as no folder.
std::optional<QString> UnifiedExportService::getLastExportDirectory(const KeyValueStore& kv)
{
    try {
        const QString key = kv.contains(QString::fromLatin1(kLastExportDirectoryKey))
                                ? QString::fromLatin1(kLastExportDirectoryKey)
                                : QString::fromLatin1(kExportToKey);
        const QString folder = kv.readString(key).trimmed();
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return std::nullopt;
        return folder;
    } catch (const std::exception& error) {
        qCDebug(lcExport).noquote() << QStringLiteral("[export] the last export folder could not be read: ") +
                                           QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

// Writes both keys with the same folder, so readers of either one agree. A blank path leaves the
// stored folder as it was.
QCoro::Task<> UnifiedExportService::saveLastExportDirectory(KeyValueStore& store, QString path)
{
    const QString folder = path.trimmed();
    if (folder.isEmpty())
        co_return;
    try {
        store.write(QString::fromLatin1(kLastExportDirectoryKey), folder);
        store.write(QString::fromLatin1(kExportToKey), folder);
    } catch (...) {
        // The folder is only a convenience for the next export, so a storage failure is logged and
        // does not reach the caller.
        logUnexpected(QStringLiteral("saving the last export folder"), std::current_exception());
    }
    co_return;
}

} // namespace zarvi
