/*
 * Keeps the user's image collections in the local database and brings new pictures into them.
 * onInit subscribes to a live query that refills `collections`, so the methods that change rows
 * never touch the list themselves. A drop and a pick both end in _processFilePaths, which scans
 * the paths off the UI thread, writes the collection and image rows in one database job, selects
 * the last image in the editor and then starts the upload. The upload goes batch by batch through
 * a retry layer; the server's answers are matched to rows by uuid, and their job ids are handed to
 * the tracker. Rename and removal are database jobs of their own.
 */
#include "features/editor/controllers/collections_controller.h"

#include "common/services/file_operation/file_operation_service.h"
#include "common/services/file_operation/last_import_directory_service.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/file_repository.h"
#include "data/repositories/local/merged_image_repository.h"
#include "data/repositories/repository_hooks.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/services/collection_face_detect_tracker.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QUuid>

namespace zarvi {

Q_LOGGING_CATEGORY(lcCollections, "zarvi.collections")

namespace {

void logLine(const QString& line)
{
    // Without noquote() QDebug would wrap the line in quotation marks and escape its line breaks.
    qCDebug(lcCollections).noquote() << line;
}

// Picks the most specific text an exception carries. The two app types are tried before what(),
// because their own message is already a QString; what() is read as UTF-8, which is also how
// ImportFailure stores its text.
QString errorText(const std::exception& error)
{
    if (const auto* z = dynamic_cast<const ZExceptions*>(&error))
        return z->message;
    if (const auto* service = dynamic_cast<const ServiceError*>(&error))
        return service->message();
    return QString::fromUtf8(error.what());
}

// What the scan of an import found (computed off the UI thread).
struct ScanResult {
    // Full paths, since the import opens and stores them; the two skipped lists below hold bare
    // file names, because they are only shown to the user.
    QStringList accepted;
    QStringList raw;
    QStringList overBudget;
    // Bytes of the accepted files alone; raw and over-budget files are not counted.
    qint64 total = 0;
};

// Sorts the paths in the order given, and the size budget is spent in that order. A file that does
// not fit is skipped without ending the scan: with 10 MB left, a 12 MB file is refused and a 4 MB
// file after it is still accepted.
ScanResult scanPaths(const QStringList& paths)
{
    ScanResult result;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue; // missing files are named nowhere
        const QString name = info.fileName();
        // Tested before the size, so a raw file uses up none of the budget and is reported as raw
        // even when it is also too large.
        if (ZImageUtils::isRawFile(path)) {
            result.raw.append(name);
            continue;
        }
        const qint64 length = info.size();
        // A file that brings the total exactly to the budget still fits; one byte more does not.
        if (result.total + length > CollectionsController::kSizeBudget) {
            result.overBudget.append(name);
            logLine(QStringLiteral("❌ ") + name + QStringLiteral(" - ") + CollectionsController::mebibytes(length) +
                    QStringLiteral("MB - BỎ QUA DO DUNG LƯỢNG"));
            continue;
        }
        result.accepted.append(path);
        result.total += length;
        logLine(QStringLiteral("✅ ") + name + QStringLiteral(" - ") + CollectionsController::mebibytes(length) +
                QStringLiteral("MB"));
    }
    return result;
}

// Thrown inside the database job with a text already in the user's language. The text travels as
// UTF-8 through what(), comes back through errorText and is recognised by _friendlyImportError.
class ImportFailure : public std::runtime_error {
public:
    explicit ImportFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

void removePersonsOf(db::Session& s, qint64 imageId)
{
    // Selected through the link to the image, so this has to run while the image row still exists.
    s.deleteAll(personEntitys().where(PersonEntity::image_(ImageEntity::idEqualTo(imageId))));
}

// The image's undo steps and their merged images (files go after commit).
void removeStepsOf(db::Session& s, qint64 imageId)
{
    QList<UndoEntity> steps = s.findAll(undoEntitys().where(UndoEntity::image_(ImageEntity::idEqualTo(imageId))));
    for (UndoEntity& step : steps) {
        // The id is copied before the step's row is removed, as the step is the only thing here
        // that leads to its merged image. A step without a merged image loses just its row.
        const std::optional<qint64> merged = step.mergedImage.targetId;
        s.remove<UndoEntity>(step.id);
        if (merged)
            MergedImageRepository::deleteByIdWithFileInTxn(s, *merged);
    }
}

} // namespace

CollectionsController::CollectionsController(ServiceContainer& container, QObject* parent)
    : CollectionsController(container, Options{}, parent)
{
}

// m_givenTracker is initialised from m_options, not from the moved-from parameter, so m_options
// has to stay declared before it in the class.
CollectionsController::CollectionsController(ServiceContainer& container, Options options, QObject* parent)
    : Controller(parent), m_container(container), m_options(std::move(options)), m_givenTracker(m_options.tracker)
{
    // The user id is settled once, at construction: the option given by the caller wins, then the
    // repositories' hook, and the key-value store is looked up only when neither is set. A later
    // change of user does not reach this object.
    if (m_options.userId)
        m_userId = m_options.userId();
    else if (Repositories::hooks().currentUserId)
        m_userId = Repositories::hooks().currentUserId();
    else
        m_userId = Repositories::currentUserId(m_container.find<KeyValueStore>());
}

CollectionsController::~CollectionsController() = default;

FileRepository& CollectionsController::files() const
{
    return m_options.files ? *m_options.files : m_container.find<FileRepository>();
}

// For work that needs a tracker. Code that must cope with there being none, such as onClose, goes
// through existingTracker instead.
CollectionFaceDetectTracker& CollectionsController::tracker() const
{
    return m_options.tracker ? *m_options.tracker : CollectionFaceDetectTracker::registeredIn(m_container);
}

CollectionFaceDetectTracker* CollectionsController::existingTracker() const
{
    // A tracker passed in is read through m_givenTracker and not through the raw pointer in
    // m_options, which would stay set after the tracker was destroyed.
    if (m_options.tracker)
        return m_givenTracker.data();
    // Asked first so that a container without a tracker answers null here.
    if (!m_container.isRegistered<CollectionFaceDetectTracker>())
        return nullptr;
    return m_container.findOrNull<CollectionFaceDetectTracker>();
}

std::shared_ptr<db::Database> CollectionsController::database() const
{
    return m_container.find<LocalDatabaseService>().database();
}

// The list belongs to the tracker, so the reference must not be kept longer than the tracker
// lives.
const ObservableList<QString>& CollectionsController::listeningJobIds() const
{
    return tracker().listeningJobIds;
}

void CollectionsController::onInit()
{
    // Without a user id the query asks for collections whose user id is the empty string. The
    // value is copied into the query's lambda, which therefore does not reach back into this
    // controller.
    const QString user = m_userId.value_or(QString());
    try {
        m_live = database()
                     ->live<QList<CollectionEntity>>([user](db::Session& s) {
                         Query<CollectionEntity> query =
                             collectionEntitys().where(CollectionEntity::userIdEqualTo(user));
                         CollectionEntity::sortByCreatedAtDesc(query);
                         // With their images: the editor's strip and bottom
                         // bar list them, and an image change refreshes it.
                         QList<CollectionEntity> found = s.findAll(query);
                         // The images are loaded inside the query, while the session is at hand;
                         // subscribers receive entities whose image lists are already filled.
                         for (CollectionEntity& c : found)
                             s.load(c, &CollectionEntity::images);
                         return found;
                     })
                     // m_live goes with this controller and drops what it
                     // has not delivered yet.
                     .subscribe([this](const QList<CollectionEntity>& list) { collections.assign(list); });
    } catch (const std::exception& error) {
        // A watch that cannot be started is only logged: the controller stays usable, but
        // `collections` is not filled from the database.
        logLine(QStringLiteral("collections watch error: ") + QString::fromUtf8(error.what()));
    }
}

void CollectionsController::onClose()
{
    // The subscription is cancelled first, so no new list is assigned to a controller that is
    // closing.
    m_live.cancel();
    // The polls still out keep going; their results land in the tracker.
    if (CollectionFaceDetectTracker* owner = existingTracker())
        owner->releaseBrokerListeners();
}

QString CollectionsController::mebibytes(qint64 bytes)
{
    // Two decimals, counted in units of 1024 × 1024 bytes: 1572864 bytes give "1.50".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 2);
}

QString CollectionsController::namesText(const QStringList& names)
{
    // Up to kNamesListed names are written out in full. With two names more than that, the text
    // lists the first kNamesListed and gives the count as "2".
    if (names.size() <= kNamesListed)
        return names.join(QStringLiteral(", "));
    return t().addons().skippedNamesMore({.names = names.mid(0, kNamesListed).join(QStringLiteral(", ")),
                                          .count = QString::number(names.size() - kNamesListed)});
}

// Turns a technical failure into a text for the user by searching the message for known phrases,
// in order; the first match wins and anything unknown becomes the general import failure. A change
// in the wording thrown by the database or by the import job has to be followed here.
QString CollectionsController::_friendlyImportError(const QString& text)
{
    if (text.contains(QLatin1String("Unique index")) || text.contains(QLatin1String("unique index")) ||
        text.contains(QLatin1String("unique constraint")))
        return t().collections().imageAlreadyExists();
    // The failures the import's own transaction throws, in the texts of the
    // locale they were thrown in.
    if (text.contains(t().collections().notFound()) || text.contains(t().collections().selectedNotFound()))
        return t().collections().selectedNotFoundRetry();
    // The path of a failed creation: the write job throws ImportFailure with the notCreated text,
    // errorText returns it unchanged, and this test swaps it for the version that asks the user to
    // try again.
    if (text.contains(t().collections().notCreated()))
        return t().collections().notCreatedRetry();
    return t().collections().importFailed();
}

// ---- import ------------------------------------------------------------------

QCoro::Task<> CollectionsController::onDropImages(QStringList paths, std::optional<qint64> collectionId)
{
    isDragging = false;
    QStringList images;
    for (const QString& path : paths) {
        // Only the part after the last dot counts, in lower case: "trip.v2.JPG" gives "jpg". A
        // path without a dot gives an empty extension. The check goes by name alone and the file
        // is not opened.
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : path.mid(dot + 1).toLower();
        if (kDropExtensions.contains(extension))
            images.append(path);
    }
    // Files of other types are dropped silently as long as one image remains; the warning appears
    // only when nothing is left.
    if (images.isEmpty()) {
        ZLoaders::warningSnackBar(
            t().general().notifications(),
            t().addons().noValidImageFound({.extensions = QStringLiteral("JPG, PNG, GIF, BMP, WEBP, TIFF, HEIC")}));
        co_return;
    }
    auto importing = _processFilePaths(images, collectionId);
    co_await importing;
}

QCoro::Task<> CollectionsController::onClickToImport(std::optional<qint64> collectionId)
{
    const std::optional<qint64> target = collectionId;
    auto* dialogs = m_container.findOrNull<IFileOperationService>();
    if (!dialogs) {
        // Nothing to pick with: told like any other failed import.
        logLine(QStringLiteral("onClickToImport: no file dialogs registered"));
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(t().collections().importFailed()));
        co_return;
    }
    try {
        PickFilesOptions options;
        options.allowMultiple = true;
        options.dialogTitle = t().collections().selectImages();
        auto picking = whileOpen(dialogs->pickFiles(FilePickKind::image, options));
        const FilePickResult picked = co_await picking;
        // No result and an empty result are treated alike, as a dialog closed without a choice, so
        // no message is shown.
        if (!picked || picked->isEmpty()) {
            logLine(QStringLiteral("No image selected."));
            co_return;
        }
        // Too many files refuse the whole selection; it is not cut down to the first kMaxFiles.
        // The same check stands in _processFilePaths, because dropped files do not pass through
        // here.
        if (picked->size() > kMaxFiles) {
            ZLoaders::errorSnackBar(t().general().retry(),
                                    QVariant(t().edit().maxImagesLimit({.count = QString::number(kMaxFiles)})));
            co_return;
        }
        QStringList paths;
        for (const QString& path : *picked)
            if (!path.isEmpty())
                paths.append(path);
        // _processFilePaths reports its own failures, so the catch below mainly serves the dialog.
        auto importing = whileOpen(_processFilePaths(paths, target));
        co_await importing;
    } catch (const std::exception& error) {
        logLine(QStringLiteral("onClickToImport error: ") + errorText(error));
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(_friendlyImportError(errorText(error))));
    }
}

// The shared import path: check the count, scan, tell what is skipped, write the rows, select,
// upload. Without a collection id a new collection is made; with one, the images are added to it,
// and the import is refused if it is gone.
QCoro::Task<> CollectionsController::_processFilePaths(QStringList paths, std::optional<qint64> collectionId)
{
    const QStringList given = paths;
    const std::optional<qint64> target = collectionId;
    if (given.isEmpty())
        co_return;
    try {
        // Remembered without waiting.
        LastImportDirectoryService::saveLastImportDirectory(QFileInfo(given.first()).absolutePath());
        if (given.size() > kMaxFiles) {
            ZLoaders::errorSnackBar(t().general().retry(),
                                    QVariant(t().edit().maxImagesLimit({.count = QString::number(kMaxFiles)})));
            co_return;
        }
        // The scan reads file details from disk, which can be slow, so it runs in the background.
        // The lambda holds its own copy of the path list and does not depend on this coroutine's
        // frame.
        auto scanning = whileOpen(inBackground([given] { return scanPaths(given); }));
        const ScanResult scan = co_await scanning;

        // One notice covers both kinds of skipped file and ends with what will still be uploaded,
        // even when that count is 0. The processing toast is shown only when nothing was skipped.
        // If the paths were all missing files, neither appears.
        if (!scan.raw.isEmpty() || !scan.overBudget.isEmpty()) {
            QString message;
            if (!scan.raw.isEmpty())
                message += t().addons().skippedRawFiles(
                               {.count = QString::number(scan.raw.size()), .list = namesText(scan.raw)}) +
                           QStringLiteral("\n\n");
            if (!scan.overBudget.isEmpty())
                message += t().addons().skippedSizeFiles(
                               {.count = QString::number(scan.overBudget.size()), .list = namesText(scan.overBudget)}) +
                           QStringLiteral("\n\n");
            message += t().addons().willUpload(
                {.count = QString::number(scan.accepted.size()), .size = mebibytes(scan.total)});
            // Shown 500 ms later; the import goes on meanwhile (and the
            // notice outlives a closed page).
            [](QString text) -> QCoro::Task<> {
                // The text comes in as a parameter, which lives in the coroutine's frame. A
                // capture would live in the temporary lambda, which is destroyed before the wait
                // is over.
                const QString shown = text;
                auto waiting = Clock::instance().sleep(kNoticeDelayMs);
                co_await waiting;
                ZLoaders::errorSnackBar(t().collections().filesSkipped(), QVariant(shown));
            }(message);
        } else if (!scan.accepted.isEmpty()) {
            ZLoaders::customToast(t().collections().processingImages(
                {.count = QString::number(scan.accepted.size()), .size = mebibytes(scan.total)}));
        }
        if (scan.accepted.isEmpty())
            co_return;

        // The values the database job needs are copied here and captured by value, since the job
        // runs on another thread and must not read members of this controller.
        const QStringList accepted = scan.accepted;
        const std::optional<QString> user = m_userId;
        const std::function<void()> afterRow = m_options.afterCollectionRow;
        struct Imported {
            // The collection chosen to import into is no longer there: a
            // refusal, nothing was written.
            bool collectionGone = false;
            qint64 collectionId = 0;
            QList<ImageEntity> images;
        };
        // The one clock's time, taken here: the job runs on the database thread.
        const QDateTime now = Clock::instance().now();
        // The failure's text too: the locale is read on this thread.
        const QString notMade = t().collections().notCreated();
        // The collection row and the image rows are written in one job, so the live query does not
        // have to show a new collection before its images are in.
        auto writing = whileOpen(
            database()->write([accepted, target, user, afterRow, now, notMade](db::Session& s) -> Imported {
                std::optional<CollectionEntity> collection;
                if (!target) {
                    CollectionEntity made;
                    // A new collection is named after the first accepted file, extension included:
                    // "beach.jpg" first gives a collection called "beach.jpg".
                    made.collectionName = QFileInfo(accepted.first()).fileName();
                    // Empty, not null: both are stored as "".
                    made.fullPath = QStringLiteral("");
                    made.url = QStringLiteral("");
                    made.userId = user;
                    made.createdAt = now;
                    made.updatedAt = now;
                    const qint64 id = s.put(made);
                    collection = s.get<CollectionEntity>(id);
                    if (afterRow)
                        afterRow();
                } else {
                    // The chosen collection may have been deleted since the user picked it. That
                    // is returned as a result and not thrown, before any row is put.
                    collection = s.get<CollectionEntity>(*target);
                    if (!collection) {
                        Imported refused;
                        refused.collectionGone = true;
                        return refused;
                    }
                }
                // Reached with nothing only when a collection just put could not be read back.
                if (!collection)
                    throw ImportFailure(notMade);
                Imported imported;
                imported.collectionId = collection->id;
                for (const QString& path : accepted) {
                    ImageEntity image;
                    // The key that ties the row to the server's answer: _uploadBatchStreaming
                    // finds the row again by this uuid. It is stored without braces, and the
                    // lookup has to use the same form.
                    image.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    // Until the upload is answered the url points at the local file;
                    // _uploadBatchStreaming replaces it with the server's.
                    image.url = QStringLiteral("file://") + path;
                    image.fileName = QFileInfo(path).fileName();
                    image.fullPath = path;
                    image.isUploaded = false;
                    image.isFaceDetected = false;
                    image.createdAt = now;
                    image.updatedAt = now;
                    image.collection.set(*collection);
                    const qint64 id = s.put(image);
                    // Read back so that the returned entity is the stored one, with its id; the
                    // editor and the upload work with these copies.
                    std::optional<ImageEntity> stored = s.get<ImageEntity>(id);
                    if (!stored)
                        continue;
                    imported.images.append(*stored);
                }
                collection->updatedAt = now;
                s.put(*collection);
                return imported;
            }));
        const Imported imported = co_await writing;
        if (imported.collectionGone) {
            logLine(QStringLiteral("_processFilePaths: the chosen collection is gone"));
            ZLoaders::errorSnackBar(t().general().retry(), QVariant(t().collections().selectedNotFoundRetry()));
            co_return;
        }
        // Tells that the images are in the local database. The upload has not begun yet, and its
        // failures are reported separately for each batch.
        ZLoaders::successSnackBar(t().success().title(),
                                  t().success().addImagesSuccess({.count = QString::number(imported.images.size())}));
        // The last image is selected before the upload starts, so the editor can show it from the
        // local file. When its batch is answered, _uploadBatchStreaming hands the editor the
        // refreshed row.
        if (!imported.images.isEmpty())
            if (auto* editor = m_container.findOrNull<EditController>())
                editor->setSelectedImage(imported.images.last());
        auto uploading = whileOpen(uploadImageStreaming(imported.images, imported.collectionId));
        co_await uploading;
    } catch (const std::exception& error) {
        logLine(QStringLiteral("_processFilePaths error: ") + errorText(error));
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(_friendlyImportError(errorText(error))));
    }
}

// ---- upload ------------------------------------------------------------------

QCoro::Task<> CollectionsController::uploadImageStreaming(QList<ImageEntity> images, qint64 collectionId)
{
    const QList<ImageEntity> all = images;
    const qint64 target = collectionId;
    for (qsizetype start = 0; start < all.size(); start += kBatchSize) {
        const QList<ImageEntity> batch = all.mid(start, kBatchSize);
        try {
            auto sending = whileOpen(_uploadBatchStreamingWithRetry(batch, target));
            co_await sending;
        } catch (const std::exception& error) {
            logLine(QStringLiteral("uploadImageStreaming batch error: ") + errorText(error));
            ZLoaders::errorSnackBar(t().error().general().title(), QVariant(errorText(error)));
        }
        // The second number is the batch count rounded up. With a batch size of 3 and 7 images,
        // the starts are 0, 3 and 6 and the log counts to (7 + 2) / 3 = 3.
        logLine(QStringLiteral("uploadImageStreaming: xong lô %1/%2")
                    .arg(start / kBatchSize + 1)
                    .arg((all.size() + kBatchSize - 1) / kBatchSize));
        // The pause falls between batches only; after the last one there is nothing to wait for.
        if (start + kBatchSize < all.size()) {
            auto pausing = whileOpen(Clock::instance().sleep(kBatchPauseMs));
            co_await pausing;
        }
    }
}

QCoro::Task<> CollectionsController::_uploadBatchStreamingWithRetry(QList<ImageEntity> batch, qint64 collectionId,
                                                                    int retryCount)
{
    const QList<ImageEntity> images = batch;
    const qint64 target = collectionId;
    // Declared outside the loop: g++ 12 lays out a local of the loop's body
    // that lives across the pause below over other values of the frame
    // (the next attempt then reads a broken image list).
    std::optional<qint64> delay;
    // Tries the batch until it succeeds or fails for good. Counting starts at retryCount, so a
    // start of 0 allows the first attempt and then kMaxRetries repeats. Each repeat sends the
    // whole batch again.
    for (int attempt = retryCount;; ++attempt) {
        delay.reset();
        try {
            auto sending = whileOpen(_uploadBatchStreaming(images, target));
            co_await sending;
            co_return;
        } catch (const ZExceptions& error) {
            // Only a ZExceptions with code "429", the HTTP status for too many requests, is worth
            // waiting for. Other codes, and the last permitted attempt, are passed on to
            // uploadImageStreaming.
            if (error.code.value_or(QString()) != QLatin1String("429") || attempt >= kMaxRetries)
                throw;
            // The wait grows by two seconds a time: attempt 0 waits 2000 ms, attempt 1 waits 4000
            // ms.
            delay = 2000 * (attempt + 1);
            logLine(
                QStringLiteral("Gặp lỗi 429 trong Collections, retry lần %1 sau %2ms...").arg(attempt + 1).arg(*delay));
        }
        // Waited for here because C++ does not allow co_await inside a catch handler. `delay` is
        // set whenever this line is reached: success returns above and the other failures throw.
        auto waiting = whileOpen(Clock::instance().sleep(*delay));
        co_await waiting;
    }
}

// Uploads one batch, copies the server's answer into the matching rows, refreshes the editor's
// selection and then follows the face detection jobs.
QCoro::Task<> CollectionsController::_uploadBatchStreaming(QList<ImageEntity> batch, qint64 collectionId)
{
    const QList<ImageEntity> images = batch;
    const qint64 target = collectionId;
    try {
        auto uploading = whileOpen([&] { return files().uploadFilesStreaming(images); });
        const UploadResponse response = co_await uploading;
        // An unsuccessful or empty answer ends the batch without an exception, so it sets off
        // neither a retry nor an error message.
        if (!response.success)
            co_return;
        if (!response.files || response.files->isEmpty()) {
            logLine(QStringLiteral("Không có file nào được server trả về."));
            co_return;
        }
        // Keyed by the returned file name without its last extension, which is expected to be the
        // image's uuid: "ab12.jpg" is looked up as "ab12". If two files share a name, the later
        // one replaces the earlier.
        QHash<QString, UploadedFile> byUuid;
        for (const UploadedFile& file : *response.files)
            if (file.originalName)
                byUuid.insert(QFileInfo(*file.originalName).completeBaseName(), file);

        std::optional<qint64> selectedId;
        EditController* editor = m_container.findOrNull<EditController>();
        if (editor && editor->selectedImage.value())
            selectedId = editor->selectedImage.value()->id;

        QList<ImageEntity> updated;
        if (!byUuid.isEmpty()) {
            const QDateTime now = Clock::instance().now();
            auto writing = whileOpen(database()->write([byUuid, target, now](db::Session& s) {
                QList<ImageEntity> changed;
                for (auto it = byUuid.cbegin(); it != byUuid.cend(); ++it) {
                    std::optional<ImageEntity> image =
                        s.findFirst(imageEntitys().where(ImageEntity::uuidEqualTo(it.key())));
                    // An answer without a row is passed over; the image may have been removed
                    // while it was uploading.
                    if (!image)
                        continue;
                    const UploadedFile& file = it.value();
                    image->remoteId = file.id;
                    image->contentType = file.mimetype;
                    image->isUploaded = file.isUploaded.value_or(false);
                    image->url = file.url;
                    image->jobId = file.jobId;
                    image->updatedAt = now;
                    changed.append(*image);
                }
                s.putAll(changed);
                // The collection may have been deleted meanwhile. The image changes are kept
                // either way, and no collection is created again.
                if (std::optional<CollectionEntity> collection = s.get<CollectionEntity>(target)) {
                    collection->updatedAt = now;
                    s.put(*collection);
                }
                return changed;
            }));
            updated = co_await writing;
        }
        // Looked up afresh, because the editor may have been closed while the write was awaited
        // and the earlier pointer would then dangle.
        editor = m_container.findOrNull<EditController>();
        if (editor && selectedId)
            for (const ImageEntity& image : updated)
                if (image.id == *selectedId)
                    editor->setSelectedImage(image);

        // Gathered from the whole answer, not from the updated rows, so a job is followed even
        // when its file matched no image.
        QStringList jobIds;
        for (const UploadedFile& file : *response.files)
            if (file.jobId && !file.jobId->isEmpty())
                jobIds.append(*file.jobId);
        if (jobIds.isEmpty()) {
            logLine(QStringLiteral("Không có job_id trong response."));
            co_return;
        }
        // Awaited without whileOpen, unlike the upload and the write above, which fits onClose
        // leaving running polls to the tracker. The batch counts as done only when this returns.
        auto following = tracker().follow(jobIds);
        co_await following;
    } catch (const std::exception& error) {
        logLine(QStringLiteral("_uploadBatchStreaming error: ") + errorText(error));
        // A bare throw keeps the exception's own type, which the retry layer needs to recognise a
        // ZExceptions with code "429".
        throw;
    }
}

// ---- maintenance -------------------------------------------------------------

QCoro::Task<> CollectionsController::renameCollection(qint64 collectionId, QString name)
{
    const QString trimmed = name.trimmed();
    const qint64 id = collectionId;
    // Tested after trimming, so a name of blanks is refused, while "  Trip " is stored as "Trip".
    if (trimmed.isEmpty()) {
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(t().collections().nameEmpty()));
        co_return;
    }
    try {
        const QDateTime now = Clock::instance().now();
        // Translated before the job starts, on this thread; the job itself answers only true or
        // false.
        const QString gone = t().collections().notFound();
        // Whether the collection was there to rename.
        auto writing = database()->write([id, trimmed, now](db::Session& s) {
            std::optional<CollectionEntity> collection = s.get<CollectionEntity>(id);
            if (!collection)
                return false;
            collection->collectionName = trimmed;
            collection->updatedAt = now;
            s.put(*collection);
            return true;
        });
        const bool renamed = co_await writing;
        if (!renamed) {
            logLine(gone);
            ZLoaders::errorSnackBar(t().error().general().title(),
                                    QVariant(t().collections().renameFailed({.error = gone})));
            co_return;
        }
        ZLoaders::successSnackBar(t().success().title(), t().collections().renamed());
    } catch (const std::exception& error) {
        logLine(errorText(error));
        ZLoaders::errorSnackBar(t().error().general().title(),
                                QVariant(t().collections().renameFailed({.error = errorText(error)})));
    }
}

// Removes the collection with everything that hangs on it in one database job, working from the
// outermost rows inwards: persons, steps and merged images, then the images, then the collection.
QCoro::Task<> CollectionsController::removeCollection(qint64 collectionId)
{
    const qint64 id = collectionId;
    try {
        auto writing = database()->write([id](db::Session& s) {
            // The ids are collected first, since the images are found through their link to the
            // collection that is about to go.
            const QList<qint64> images =
                s.findIds(imageEntitys().where(ImageEntity::collection_(CollectionEntity::idEqualTo(id))));
            for (qint64 image : images) {
                removePersonsOf(s, image);
                // Their steps and merged images too: nothing could reach
                // them any more, and the cache clean-up keeps what the
                // database refers to.
                removeStepsOf(s, image);
            }
            s.removeAll<ImageEntity>(images);
            s.remove<CollectionEntity>(id);
        });
        co_await writing;
        ZLoaders::successSnackBar(t().success().title(), t().collections().updated());
    } catch (const std::exception& error) {
        logLine(errorText(error));
        ZLoaders::errorSnackBar(t().error().general().title(),
                                QVariant(t().collections().deleteFailed({.error = errorText(error)})));
    }
}

// Removes one image, and the collection with it when that was the last one. The database job only
// returns an outcome; messages and navigation follow after it, back in this coroutine.
QCoro::Task<> CollectionsController::removeImageFromCollection(qint64 collectionId, qint64 imageId)
{
    const qint64 id = collectionId;
    const qint64 imageKey = imageId;
    enum class Outcome { collectionGone, notInCollection, someLeft, collectionEmptied };
    try {
        const std::function<void()> afterSteps = m_options.afterImageSteps;
        const QDateTime now = Clock::instance().now();
        const QString gone = t().collections().notFound();
        auto writing = database()->write([id, imageKey, afterSteps, now](db::Session& s) {
            std::optional<CollectionEntity> collection = s.get<CollectionEntity>(id);
            if (!collection)
                return Outcome::collectionGone;
            // Membership is checked before anything is deleted, so an image id from another
            // collection changes nothing.
            s.load(*collection, &CollectionEntity::images);
            bool found = false;
            for (const ImageEntity& image : collection->images.list())
                found = found || image.id == imageKey;
            if (!found)
                return Outcome::notInCollection;
            removePersonsOf(s, imageKey);
            // Merged-image files go once the transaction committed.
            removeStepsOf(s, imageKey);
            if (afterSteps)
                afterSteps();
            s.remove<ImageEntity>(imageKey);
            // Loaded again because the list read above still contains the removed image. Of two
            // images one is left and the collection gets a new time; of one image none is left and
            // the collection is deleted too.
            s.load(*collection, &CollectionEntity::images);
            if (!collection->images.list().isEmpty()) {
                collection->updatedAt = now;
                s.put(*collection);
                return Outcome::someLeft;
            }
            s.remove<CollectionEntity>(id);
            return Outcome::collectionEmptied;
        });
        const Outcome outcome = co_await writing;
        switch (outcome) {
        case Outcome::collectionGone:
            logLine(gone);
            ZLoaders::errorSnackBar(t().error().general().title(),
                                    QVariant(t().collections().imageRemoveFailed({.error = gone})));
            break;
        case Outcome::notInCollection:
            ZLoaders::errorSnackBar(t().general().notifications(), QVariant(t().collections().imageNotInCollection()));
            break;
        case Outcome::someLeft:
            ZLoaders::successSnackBar(t().success().title(), t().collections().imageRemoved());
            break;
        case Outcome::collectionEmptied:
            ZLoaders::successSnackBar(t().success().title(), t().collections().imageRemovedCollectionEmpty());
            // The emptied collection no longer exists, so the user is taken to the collections
            // route; without a current navigator only the message appears.
            if (Navigator* navigator = Navigator::current())
                navigator->offNamed(ZRoutes::collection);
            break;
        }
    } catch (const std::exception& error) {
        logLine(errorText(error));
        ZLoaders::errorSnackBar(t().error().general().title(),
                                QVariant(t().collections().imageRemoveFailed({.error = errorText(error)})));
    }
}

} // namespace zarvi
