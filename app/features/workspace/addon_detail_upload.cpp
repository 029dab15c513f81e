// Upload of workspace images and the following of their face-detect jobs
// over the broker and HTTP polling, the first answer winning.
#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/addon_detail_controller.h"
#include "localization/locale_settings.h"
#include "localization/translated_string.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/z_loaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

// The same category serves debugLine and the isDebugEnabled check that spares the pixel-size log
// its work.
Q_DECLARE_LOGGING_CATEGORY(lcAddonDetail)

namespace zarvi {

namespace {

// Callers build the whole line before this call, so its text is composed even when the category is
// off. noquote keeps Qt from putting the string in quotation marks.
void debugLine(const QString& line)
{
    qCDebug(lcAddonDetail).noquote() << line;
}

// An absent text and one of blanks alone both come out empty, so callers need a single isEmpty
// test.
QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

QString sourcePathOf(const ImageModel& image)
{
    const QString original = trimmedOrEmpty(image.originalFullPath);
    return original.isEmpty() ? image.fullPath.trimmed() : original;
}

// Falls back to fullPath as it stands, untrimmed, while a preview path comes back trimmed.
QString sentPathOf(const ImageModel& image)
{
    const QString preview = trimmedOrEmpty(image.previewFullPath);
    return preview.isEmpty() ? image.fullPath : preview;
}

// Keys are compared exactly, in letter case too, which is why the hyphen and underscore spellings
// are both listed. No open add-on counts as no face add-on.
bool isFaceAddon(const std::optional<QString>& key)
{
    static const QStringList keys{QStringLiteral("swapface"), QStringLiteral("face-retouch"),
                                  QStringLiteral("face_retouch"), QStringLiteral("makeup-retouch"),
                                  QStringLiteral("makeup_retouch")};
    return key && keys.contains(*key);
}

// Each part of the form is named by its image's uuid (and extension), and
// the service answers that name: a reply file belongs to the image whose
// name it carries, wherever it stands in the list.
ImageModelPtr imageForReplyFile(const QList<ImageModelPtr>& images, const UploadedFile& file)
{
    QString name = trimmedOrEmpty(file.originalName);
    if (name.isEmpty())
        name = trimmedOrEmpty(file.fileName);
    // A nameless file can be placed only when the batch holds a single image. In a larger batch it
    // stays unpaired rather than landing on the wrong image.
    if (name.isEmpty())
        return images.size() == 1 ? images.first() : nullptr;
    // "ab12.jpg" gives the base "ab12". A dot in first place does not count, so ".jpg" stays whole
    // and the base is never empty.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    for (const ImageModelPtr& image : images) {
        const QString uuid = image->uuid.trimmed();
        if (uuid.isEmpty())
            continue;
        // The full name must match exactly, but the base is compared in any letter case, so a
        // reply with another extension still finds its image.
        if (name == FileRepository::uploadName(uuid, image->fileName) || base.compare(uuid, Qt::CaseInsensitive) == 0)
            return image;
    }
    return nullptr;
}

// Takes the first reason at hand: the reply's own error, then the first file that carries one,
// then the translated general text, and the fixed English text last.
QString uploadFailureText(const UploadResponse& response)
{
    const QString error = trimmedOrEmpty(response.error);
    if (!error.isEmpty())
        return error;
    if (response.files) {
        for (const UploadedFile& file : *response.files) {
            const QString text = trimmedOrEmpty(file.error);
            if (!text.isEmpty())
                return file.resolvedErrorMessage();
        }
    }
    const std::optional<QString> text = getTranslatedString(QStringLiteral("error.file.upload_failed"));
    return text && !text->isEmpty() ? *text : QStringLiteral("Upload failed");
}

// The upload's uuids leave `uploadingUuids` however the step ends.
struct UploadingMark {
    // Turns null when the controller is destroyed, which lets the destructor skip a set that no
    // longer exists.
    QPointer<AddonDetailController> holder;
    QSet<QString> uuids;
    ~UploadingMark()
    {
        if (!holder)
            return;
        for (const QString& uuid : uuids)
            holder->uploadingUuids.remove(uuid);
    }
};

} // namespace

// A repository given in the options takes precedence over the container's, and the container is
// asked only when there is none.
FileRepository& AddonDetailController::files() const
{
    return m_options.files ? *m_options.files : m_container.find<FileRepository>();
}

RabbitMQClient& AddonDetailController::broker() const
{
    return m_options.broker ? *m_options.broker : RabbitMQClient::instance();
}

bool AddonDetailController::_addonSkipsFaceDetectOnUpload() const
{
    return !isFaceAddon(currentAddonKey.value());
}

// Turns what the upload throws into image->prepError and answers by the file id. The id is checked
// because _uploadBatch can also end normally without giving the image one, as on a refused reply.
QCoro::Task<bool> AddonDetailController::prepSingleImageUpload(ImageModelPtr image)
{
    if (!_imageBelongsToWorkspace(image))
        co_return false;
    // Cleared first, so that a reason left by an earlier attempt is not taken for this one's.
    image->prepError.reset();
    QString failure;
    QList<ImageModelPtr> batch;
    batch.append(image);
    try {
        auto uploading = whileOpen(_uploadBatchWithRetry(batch));
        co_await uploading;
    } catch (const ZExceptions& error) {
        failure = error.message;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        debugLine(QStringLiteral("prepSingleImageUpload error: ") + failure);
        image->prepError = failure;
        co_return false;
    }
    co_return !trimmedOrEmpty(image->fileId).isEmpty();
}

// Repeats the whole batch while the service answers 429, previews included. An attempt that throws
// has already dropped its UploadingMark, so the images are not listed in uploadingUuids during the
// wait between attempts.
QCoro::Task<> AddonDetailController::_uploadBatchWithRetry(QList<ImageModelPtr> images, int retryCount)
{
    for (;;) {
        // C++ forbids co_await inside a catch handler. The handler therefore only sets this flag,
        // and the waiting happens after it.
        bool rejected = false;
        try {
            auto uploading = whileOpen(_uploadBatch(images));
            co_await uploading;
            co_return;
        } catch (const ZExceptions& error) {
            // The code is compared as text. Any other error, or a 429 once retryCount has reached
            // the limit, goes on to the caller unchanged; with a limit of 3 and a start at 0 that
            // means four attempts.
            if (error.code != QLatin1String("429") || retryCount >= kMaxUploadRetries)
                throw;
            rejected = true;
        }
        if (!rejected)
            co_return;
        // The wait grows by one step each time: one step before the first retry, two before the
        // second, three before the third.
        const qint64 delay = kUploadRetryStepMs * (retryCount + 1);
        debugLine(QStringLiteral("Gặp lỗi 429, retry lần %1 sau %2ms...").arg(retryCount + 1).arg(delay));
        auto waiting = whileOpen(Clock::instance().sleep(delay));
        co_await waiting;
        ++retryCount;
    }
}

// Sends the images as one request, pairs the reply's files with them and, for face add-ons, starts
// following their jobs. What the request throws passes through to _uploadBatchWithRetry, while a
// reply with success=false ends normally and so is not retried.
QCoro::Task<> AddonDetailController::_uploadBatch(QList<ImageModelPtr> images)
{
    // The preview has to be settled before the log, which measures the file previewFullPath names.
    // Images count as uploading only after this loop.
    for (const ImageModelPtr& image : images) {
        auto previewing = whileOpen(_ensureUploadPreviewReady(image));
        co_await previewing;
        auto logging = whileOpen(_logUploadPixelSizeBeforeSend(image));
        co_await logging;
    }

    // The mark's destructor may run after this controller went (a frame
    // ended by the closed scope): it keeps its own check.
    UploadingMark mark{QPointer<AddonDetailController>(this), {}};
    // The mark collects the uuids before the shared set gets them, so nothing enters
    // uploadingUuids that the destructor would not take out again. Images without a uuid are sent
    // but not marked.
    for (const ImageModelPtr& image : images) {
        const QString uuid = image->uuid.trimmed();
        if (!uuid.isEmpty())
            mark.uuids.insert(uuid);
    }
    for (const QString& uuid : mark.uuids)
        uploadingUuids.insert(uuid);

    // Read after the previews, so the request carries the add-on open at the moment of sending. No
    // open add-on becomes an empty key.
    const QString addonKey = currentAddonKey.value().value_or(QString());
    auto uploading = whileOpen([&] { return files().uploadFilesAddons(images, addonKey); });
    const UploadResponse response = co_await uploading;

    if (!response.success) {
        // Kept on each image, so the queue can say why it dropped one.
        const QString reason = uploadFailureText(response);
        debugLine(QStringLiteral("[Upload] success=false: ") + reason);
        for (const ImageModelPtr& image : images)
            image->prepError = reason;
        co_return;
    }
    // A missing list and an empty one are treated alike: the images keep the fields they had.
    const QList<UploadedFile> replyFiles = response.files.value_or(QList<UploadedFile>{});
    if (replyFiles.isEmpty()) {
        debugLine(QStringLiteral("Không có file nào được server trả về."));
        co_return;
    }

    // Lets each image take one reply file, the first that names it; a second one is logged and
    // skipped. The set also tells the job step below which images this reply touched.
    QSet<ImageModel*> paired;
    for (const UploadedFile& file : replyFiles) {
        const ImageModelPtr image = imageForReplyFile(images, file);
        if (!image || paired.contains(image.get())) {
            debugLine(QStringLiteral("[Upload] reply file without its image: ") + trimmedOrEmpty(file.originalName));
            continue;
        }
        paired.insert(image.get());
        // Overwritten even when the file carries an error, so the id, address and job of an
        // earlier upload do not linger beside the new reply's.
        image->fileId = file.id;
        image->imageUrl = file.url;
        image->jobId = file.jobId;
        const QString error = trimmedOrEmpty(file.error);
        image->prepError = error.isEmpty() ? std::nullopt : std::optional<QString>(error);

        const QString originalName = trimmedOrEmpty(file.originalName);
        // The reply may merely echo the uuid the part was sent under, which tells the user
        // nothing. It is taken as a name only when it is no uuid and the image has none yet.
        if (!originalName.isEmpty() && !ZHelperFunctions::isUuidString(originalName) &&
            trimmedOrEmpty(image->originalFileName).isEmpty())
            image->originalFileName = originalName;

        QString name = trimmedOrEmpty(image->originalFileName);
        if (name.isEmpty())
            name = trimmedOrEmpty(image->fileName);
        const QString fileId = trimmedOrEmpty(file.id);
        // Recording needs both a file id as the key and a readable name. The image's original name
        // is preferred, its fileName comes second, and a uuid is not recorded.
        if (!name.isEmpty() && !ZHelperFunctions::isUuidString(name) && !fileId.isEmpty())
            SavedAddonImagesStore::recordFileIdOriginalName(fileId, name, file.url);
    }
    // The images were changed in place behind the list, so it is refreshed by hand, once for the
    // whole reply.
    workspaceImages.refresh();

    QStringList jobIds;
    for (const ImageModelPtr& image : images) {
        const QString jobId = trimmedOrEmpty(image->jobId);
        // An unpaired image may still hold the job of an earlier upload, which must not be
        // followed again. Images sharing a job add it once: jobs a, a, b give a, b.
        if (!jobId.isEmpty() && paired.contains(image.get()) && !jobIds.contains(jobId))
            jobIds.append(jobId);
    }
    const bool faceAddon = !_addonSkipsFaceDetectOnUpload();
    // Missing jobs are worth a line only for face add-ons, since the others do not follow them.
    if (jobIds.isEmpty()) {
        if (faceAddon)
            debugLine(QStringLiteral("Không có job_id trong response (swapface cần job_id để face-detect)."));
        co_return;
    }
    if (!faceAddon)
        co_return;
    // All ids go in before the first await below. waitForFaceDetectComplete reads an absent id as
    // a finished job, so an id added late would end its wait without faces.
    for (const QString& jobId : jobIds)
        detectingJobIds.insert(jobId);
    for (const QString& jobId : jobIds) {
        auto registering = whileOpen(_registerJobListener(jobId));
        co_await registering;
    }
}

// Points previewFullPath at the reference file prepared for this image. A failure is only logged,
// and the upload goes on with the paths the image already has.
QCoro::Task<> AddonDetailController::_ensureUploadPreviewReady(ImageModelPtr image)
{
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (!_imageBelongsToWorkspace(image) || uuid.isEmpty())
        co_return;
    const QString source = sourcePathOf(*image);
    if (source.isEmpty())
        co_return;
    try {
        auto ensuring = ZImageUtils::ensureAddonUploadCropReferencePath(image->previewFullPath, source, uuid);
        const QString path = co_await ensuring;
        // Getting the source back means there is no separate file to point at, so previewFullPath
        // is left alone.
        if (path != source)
            image->previewFullPath = path;
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("_ensureUploadPreviewReady error: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> AddonDetailController::_logUploadPixelSizeBeforeSend(ImageModelPtr image)
{
    // With debug output off, the background read of the image headers is skipped altogether.
    if (!image || !lcAddonDetail().isDebugEnabled())
        co_return;
    const QString sent = sentPathOf(*image);
    const QString source = image->originalFullPath && !image->originalFullPath->trimmed().isEmpty()
                               ? *image->originalFullPath
                               : image->fullPath;
    // The paths are captured by value because the work runs in the background. When both are the
    // same file, its header is read once.
    auto sizing = inBackground([sent, source] {
        const std::optional<QSize> sentSize = image_pixels::headerSize(sent);
        const std::optional<QSize> sourceSize = source == sent ? sentSize : image_pixels::headerSize(source);
        return std::make_pair(sentSize, sourceSize);
    });
    const auto [sentSize, sourceSize] = co_await sizing;
    // A height of zero would make the ratio below a division by zero.
    if (!sentSize || sentSize->height() <= 0)
        co_return;
    const double ratio = double(sentSize->width()) / double(sentSize->height());
    // The size the service's crop is expected at, from the original's.
    const bool compared = sourceSize && sourceSize->width() > 0 && sourceSize->height() > 0;
    const QSize expected =
        compared ? ZImageUtils::addonAiCropDimensions(sourceSize->width(), sourceSize->height(), 3.0) : QSize();
    const double expectedRatio = compared ? double(expected.width()) / double(expected.height()) : ratio;
    // The deviation is relative to the expected ratio: 0.75 sent against 0.80 expected gives 0.05
    // / 0.80, or 6.25 percent. Without a usable source size the ratio is compared with itself and
    // the part is not printed.
    const double delta = std::abs(ratio - expectedRatio) / expectedRatio * 100.0;
    debugLine(QStringLiteral("[Upload] %1 pixel trước upload: %2×%3 (ratio %4)")
                  .arg(image->uuid)
                  .arg(sentSize->width())
                  .arg(sentSize->height())
                  .arg(ratio, 0, 'f', 4) +
              (compared ? QStringLiteral(" | gốc %1×%2 | CDN kỳ vọng %3×%4 (Δ ratio %5%)")
                              .arg(sourceSize->width())
                              .arg(sourceSize->height())
                              .arg(expected.width())
                              .arg(expected.height())
                              .arg(delta, 0, 'f', 2)
                        : QString()) +
              QStringLiteral(" path=") + sent);
}

// ---- face-detect jobs

QCoro::Task<> AddonDetailController::_registerJobListener(QString jobId)
{
    // The handler map doubles as the record of jobs already registered. Going on for a known id
    // would start its polling and listening a second time.
    if (faceDetectJobHandlers.contains(jobId)) {
        debugLine(QStringLiteral("[FaceDetect] đã lắng nghe job ") + jobId);
        co_return;
    }
    // The handlers are this controller's own member.
    faceDetectJobHandlers.insert(
        jobId, [this, jobId](const QJsonValue& message) { _handleFaceDetectJobResult(jobId, message); });

    // The polling service keeps its callback as a plain function, which no
    // scope or connection context of this controller ends: it asks itself.
    QPointer<AddonDetailController> self(this);
    FaceDetectPollingService& polling = FaceDetectPollingService::ensure(m_container);
    // Polling starts before the broker is asked, so the job is followed from the outset. Both
    // routes end in _handleFaceDetectJobResult.
    polling.startPollingImmediate(jobId, [self, jobId](QJsonObject result) -> QCoro::Task<> {
        if (self)
            self->_handleFaceDetectJobResult(jobId, result);
        co_return;
    });
    debugLine(QStringLiteral("[FaceDetect] bật HTTP polling jobId=") + jobId);
    debugLine(QStringLiteral("[FaceDetect] đăng ký MQ listener jobId=") + jobId);

    // Listening is not awaited: the broker may be slow or away, and the
    // polling follows the job meanwhile.
    launch([](QPointer<AddonDetailController> holder, RabbitMQClient* client, QString id) -> QCoro::Task<> {
        // A broker failure ends here as a log line and does not touch the polling. The lambda
        // takes its values as parameters, which are copied into the coroutine's frame; captures
        // would go with the temporary closure.
        try {
            auto listening = client->listenToQueue(
                [holder, id](QJsonValue message) -> QCoro::Task<> {
                    if (holder) {
                        // Looked up when the message arrives. value() gives an empty handler for
                        // an unknown id, hence the test, and the local copy stays valid even if
                        // the map changes during the call.
                        const FaceDetectJobHandler handler = holder->faceDetectJobHandlers.value(id);
                        if (handler)
                            handler(message);
                    }
                    co_return;
                },
                id, RabbitMQClient::defaultArguments());
            co_await listening;
            debugLine(QStringLiteral("[FaceDetect] listenToQueue hoàn tất jobId=") + id);
        } catch (const std::exception& error) {
            debugLine(
                QStringLiteral("[FaceDetect] listenToQueue lỗi jobId=%1: %2").arg(id, QString::fromUtf8(error.what())));
        }
    }(self, &broker(), jobId));
}

// Takes a job's result from either route. "done" and "failed" end the tracking on both routes, and
// any other status is only logged. Exceptions are caught here, so they do not reach the broker's
// or the polling's callback.
void AddonDetailController::_handleFaceDetectJobResult(const QString& jobId, const QJsonValue& result)
{
    try {
        QJsonValue value = result;
        // A message may arrive as JSON text. An object in it is unpacked, while broken text or
        // another kind of JSON, such as "[1]", becomes a null value.
        if (value.isString()) {
            const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
            value = document.isObject() ? QJsonValue(document.object()) : QJsonValue();
        }
        const std::optional<QJsonObject> payload = FaceDetectPollingService::normalizeJobPayload(value);
        const QJsonObject map = payload.value_or(QJsonObject{});
        // Compared in any letter case, as the polling does.
        const QString status = FaceDetectPollingService::jobStatusFromPayload(map);
        // Searched when the result comes, since the images may have changed meanwhile. An image
        // uploaded again carries a new job id, so the old job's result does not reach it.
        const auto findTarget = [this, &jobId]() -> ImageModelPtr {
            for (const ImageModelPtr& image : workspaceImages) {
                if (image && trimmedOrEmpty(image->jobId) == jobId)
                    return image;
            }
            return nullptr;
        };

        if (status == QLatin1String("done")) {
            // No await lies between this removal and the storing of the faces, so a waiter resumed
            // later on this thread finds both done.
            detectingJobIds.remove(jobId);
            _stopFaceDetectTracking(jobId);
            // The job is over even so: it is no longer tracked, and with no faces stored
            // waitForFaceDetectComplete answers false.
            if (!map.contains(QStringLiteral("file_id")) || !map.contains(QStringLiteral("crop_data"))) {
                debugLine(QStringLiteral("[FaceDetect] job %1 done nhưng thiếu file_id hoặc crop_data").arg(jobId));
                return;
            }
            QList<Person> persons;
            // Entries that are no objects are skipped, so a list of object, number, object gives
            // two persons. A value that is no array gives none.
            for (const QJsonValue& entry : map.value(QStringLiteral("crop_data")).toArray()) {
                if (entry.isObject())
                    persons.append(Person::fromJson(entry.toObject()));
            }
            // If the image has left the workspace, the faces are dropped. Otherwise they replace
            // the former ones and clear an earlier failure.
            if (const ImageModelPtr target = findTarget()) {
                target->persons = persons;
                target->cropError.clear();
                debugLine(QStringLiteral("[FaceDetect] job %1 done — %2 face(s), uuid=%3")
                              .arg(jobId)
                              .arg(persons.size())
                              .arg(target->uuid));
                workspaceImages.refresh();
            }
            return;
        }

        debugLine(QStringLiteral("[FaceDetect] job %1 status=%2")
                      .arg(jobId, map.contains(QStringLiteral("status")) ? status : QStringLiteral("invalid")));
        // A job still under way keeps both its polling and its listener.
        if (status != QLatin1String("failed"))
            return;

        const QJsonValue cropData = map.value(QStringLiteral("crop_data"));
        // On failure crop_data is read as an object whose crop_error is a translation key, whereas
        // a finished job carries an array there.
        const QString cropError = cropData.isObject()
                                      ? cropData.toObject().value(QStringLiteral("crop_error")).toString().trimmed()
                                      : QString();
        const ImageModelPtr target = findTarget();
        detectingJobIds.remove(jobId);
        _stopFaceDetectTracking(jobId);
        // Faces already found outweigh a late failure: they stay, and the user sees no error.
        if (target && !target->persons.isEmpty()) {
            debugLine(QStringLiteral("[FaceDetect] Bỏ qua late %1 cho job %2 vì image đã detect thành công trước đó "
                                     "(%3 faces)")
                          .arg(status, jobId)
                          .arg(target->persons.size()));
            return;
        }
        // A failure without a reason fails as well: the image must not stay
        // "detecting" until Apply's wait runs out.
        std::optional<QString> message;
        // The key itself is not shown to the user. Without a translation for it, the general crop
        // message takes its place.
        if (!cropError.isEmpty())
            message = getTranslatedString(cropError);
        if (!message || message->isEmpty())
            message = t().error().image_crop_face().image_crop_failed();
        if (!target)
            return; // the image left the workspace: nothing to tell
        ZLoaders::errorSnackBar(t().error().image_process().image_process_error(), QVariant(*message));
        target->persons.clear();
        target->cropError = *message;
        workspaceImages.refresh();
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("Lỗi xử lý job %1: %2").arg(jobId, QString::fromUtf8(error.what())));
    }
}

void AddonDetailController::_stopFaceDetectTracking(const QString& jobId)
{
    // Started without awaiting, so the result handler can stay a plain function. The client and id
    // are parameters because captures would not outlive the temporary lambda.
    [](RabbitMQClient* client, QString id) -> QCoro::Task<> {
        auto stopping = client->stopListening(id);
        co_await stopping;
    }(&broker(), jobId);
    // Asking for an existing instance first keeps a mere stop from creating the polling service.
    if (m_container.isRegistered<FaceDetectPollingService>() && m_container.hasInstance<FaceDetectPollingService>())
        m_container.find<FaceDetectPollingService>().stopPolling(jobId);
}

// Answers true only when the image has faces. It looks at the state that
// _handleFaceDetectJobResult leaves at intervals, until faces, an error, the end of the job or the
// time limit.
QCoro::Task<bool> AddonDetailController::waitForFaceDetectComplete(ImageModelPtr image)
{
    if (!image)
        co_return false;
    if (!image->persons.isEmpty())
        co_return true;
    const QString jobId = trimmedOrEmpty(image->jobId);
    // A recorded crop error or a missing job means there is nothing to wait for.
    if (!image->cropError.trimmed().isEmpty() || jobId.isEmpty())
        co_return false;
    // Awaited by the server preparation and the queues: when this workspace
    // goes, the wait answers with what is known rather than ending theirs.
    QPointer<AddonDetailController> self(this);
    // Measured on the monotonic clock, so a change of the system time neither shortens nor
    // prolongs the wait.
    const qint64 deadline = Clock::instance().monotonicMs() + kFaceDetectWaitMs;
    while (Clock::instance().monotonicMs() < deadline) {
        if (!image->persons.isEmpty())
            co_return true;
        if (!image->cropError.trimmed().isEmpty())
            co_return false;
        // Not through the scope: a workspace that went answers what is known.
        if (!self || !self->detectingJobIds.contains(jobId))
            co_return !image->persons.isEmpty();
        // The controller may be gone after this sleep, so the loop reaches detectingJobIds through
        // self alone. The image pointer is the coroutine's own copy.
        co_await Clock::instance().sleep(kFaceDetectCheckMs);
    }
    // Faces may have come during the last sleep, so they are checked once more after the limit.
    co_return !image->persons.isEmpty();
}

} // namespace zarvi
