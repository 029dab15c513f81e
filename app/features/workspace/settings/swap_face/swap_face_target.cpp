// The face-swap target photo: picked or dropped, uploaded with the add-on
// key, and its face-detect job followed over the broker and by HTTP polling
// at once; the first final answer settles the job and stops both channels.
#include "common/services/file_operation/file_operation_service.h"
#include "common/services/file_operation/last_import_directory_service.h"
#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"
#include "localization/locale_settings.h"
#include "localization/translated_string.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"
#include "utils/response/upload_response.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUuid>

// Takes one photo as the face-swap target and carries it from the file on disk to the faces found
// in it. Picking and dropping both end in _takeTargetFile, which drops the old job, sets a new
// record and starts the upload; the reply's job id then goes to _registerJobListener, and both
// answer channels meet in _handleFaceDetectJobResult. The steps share targetImage,
// targetJobHandlers and isDetectingTargetFaces. Since a target can be replaced during any wait,
// results are written to the record they belong to, while the form is normally touched only if
// that record is still the current target.
Q_DECLARE_LOGGING_CATEGORY(lcSwapFace)

namespace zarvi {

namespace {

void debugLine(const QString& line)
{
    qCDebug(lcSwapFace).noquote() << QStringLiteral("[SwapFace] ") + line;
}

// Absent and blank text both come out empty, so callers need a single isEmpty test.
QString trimmed(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

// The two exception types of the application carry their text in members of their own; what() is
// read, as UTF-8, only for other exceptions.
QString errorText(const std::exception& error)
{
    if (const auto* service = dynamic_cast<const ServiceError*>(&error))
        return service->message();
    if (const auto* z = dynamic_cast<const ZExceptions*>(&error))
        return z->message;
    return QString::fromUtf8(error.what());
}

void retryWarning(const QString& message)
{
    ZLoaders::warningSnackBar(t().general().retry(), message);
}

void retryError(const QString& message)
{
    ZLoaders::errorSnackBar(t().general().retry(), QVariant(message));
}

// What a file on disk is, read off the UI thread.
struct FileFacts {
    bool exists = false;
    qint64 size = 0;
};

// The path is copied into the lambda, so the background read shares nothing with this coroutine. A
// directory counts as not existing, because isFile must hold too.
QCoro::Task<FileFacts> factsOf(QString path)
{
    const QString file = path;
    auto reading = inBackground([file] {
        const QFileInfo info(file);
        return FileFacts{info.exists() && info.isFile(), info.size()};
    });
    const FileFacts facts = co_await reading;
    co_return facts;
}

// Each call makes a new uuid, so choosing the same file twice gives two separate records. Both
// path fields start out the same; _ensureBeUploadPreview later reads the original one first.
ImageModelPtr newTargetRecord(const QString& path)
{
    ImageModelPtr record = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                              QFileInfo(path).fileName());
    record->fullPath = path;
    record->originalFullPath = path;
    return record;
}

} // namespace

QCoro::Task<> SwapFaceSettingsController::pickAndUploadImageTarget()
{
    try {
        // With no dialog service registered the pick ends silently, and a dialog closed without a
        // choice does the same further down. Neither is reported as an error.
        auto* dialogs = m_container.findOrNull<IFileOperationService>();
        if (!dialogs)
            co_return;
        PickFilesOptions options;
        options.allowMultiple = false;
        options.dialogTitle = t().addons().swapChooseTargetTitle();
        auto picking = whileOpen(dialogs->pickFiles(FilePickKind::image, options));
        const FilePickResult picked = co_await picking;
        if (!picked || picked->isEmpty() || picked->first().isEmpty())
            co_return;
        const QString path = picked->first();
        auto reading = whileOpen(factsOf(path));
        const FileFacts facts = co_await reading;
        // Existence is tested before the extension, so a file that vanished after the pick is
        // reported as missing whatever its name is.
        if (!facts.exists) {
            retryError(t().addons().swapImageFileNotFound());
            co_return;
        }
        if (!hasAcceptedExtension(path)) {
            retryWarning(t().addons().swapSupportedFormatsOnly());
            co_return;
        }
        auto taking = whileOpen(_takeTargetFile(path, facts.size));
        co_await taking;
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("pickAndUploadImageTarget error: ") + errorText(error));
        retryError(errorText(error));
    }
}

QCoro::Task<> SwapFaceSettingsController::onDropTargetImage(QStringList paths)
{
    // Cleared before anything can return or throw, so the drag highlight state ends with every
    // drop, including one without a usable image.
    isDraggingOverTarget = false;
    try {
        QString chosen;
        // The first path with an accepted extension wins. If the first of three is refused and the
        // second accepted, the second is used and the third is not looked at.
        for (const QString& path : std::as_const(paths)) {
            if (hasAcceptedExtension(path)) {
                chosen = path;
                break;
            }
        }
        if (chosen.isEmpty()) {
            retryWarning(t().addons().swapNoValidImageFound());
            co_return;
        }
        auto reading = whileOpen(factsOf(chosen));
        const FileFacts facts = co_await reading;
        if (!facts.exists) {
            retryError(t().addons().swapImageFileNotFound());
            co_return;
        }
        // This runs before the size check in _takeTargetFile, so the directory is saved even when
        // the photo turns out to be too large.
        LastImportDirectoryService::saveLastImportDirectory(chosen); // not awaited; never fails
        auto taking = _takeTargetFile(chosen, facts.size);
        co_await taking;
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("onDropTargetImage error: ") + errorText(error));
        retryError(errorText(error));
    }
}

QCoro::Task<> SwapFaceSettingsController::_takeTargetFile(QString path, qint64 bytes)
{
    // The limit itself is allowed: a file of exactly kMaxTargetBytes passes, one byte more is
    // refused. The check precedes all changes, so a refused file leaves the present target and its
    // job as they were.
    if (bytes > kMaxTargetBytes) {
        retryWarning(t().addons().swapSizeLimitExceeded());
        co_return;
    }
    // Must come before setTarget: the listener finds the old job through the record in
    // targetImage. After the switch it would see the new record, which has no job id yet, and the
    // old job would stay followed.
    _stopTargetFaceDetectListener();
    const ImageModelPtr record = newTargetRecord(path);
    setTarget(record);
    auto uploading = whileOpen(_uploadAndDetectTargetFace(record));
    co_await uploading;
}

// Fills previewFullPath before the upload reads the record. The source is the original path, or
// fullPath when that is blank; without a source or a uuid the record is left unchanged.
QCoro::Task<> SwapFaceSettingsController::_ensureBeUploadPreview(ImageModelPtr record)
{
    if (!record)
        co_return;
    const QString original = trimmed(record->originalFullPath);
    const QString source = original.isEmpty() ? record->fullPath.trimmed() : original;
    const QString uuid = record->uuid.trimmed();
    if (uuid.isEmpty() || source.isEmpty())
        co_return;
    auto ensuring = ZImageUtils::ensureAddonUploadCropReferencePath(record->previewFullPath, source, uuid);
    const QString path = co_await ensuring;
    // Getting the source path itself back means there is no separate preview file, so
    // previewFullPath keeps its value.
    if (path != source)
        record->previewFullPath = path;
}

QCoro::Task<> SwapFaceSettingsController::_uploadAndDetectTargetFace(ImageModelPtr record)
{
    // Read before the first wait, so it stands for the target this upload was started for. The
    // later checks compare both this number and the record.
    const quint64 generation = m_targetGeneration;
    // Only the current target's upload moves the flag.
    const auto current = [this, generation, record] {
        return m_targetGeneration == generation && targetImage.value() == record;
    };
    const auto endDetecting = [this, current] {
        if (current())
            isDetectingTargetFaces = false;
    };
    isDetectingTargetFaces = true;
    try {
        auto previewing = whileOpen(_ensureBeUploadPreview(record));
        co_await previewing;
        auto uploading = whileOpen([&] { return files().uploadFilesAddons({record}, QLatin1String(kAddonKey)); });
        const UploadResponse response = co_await uploading;
        if (!response.success) {
            // Each failure below follows the same pattern: the message appears only for the
            // current target, and endDetecting checks again, so an old upload can't clear the flag
            // a newer one has set.
            if (current())
                retryError(t().addons().swapUploadFailed());
            endDetecting();
            co_return;
        }
        const QList<UploadedFile> replyFiles = response.files.value_or(QList<UploadedFile>{});
        if (replyFiles.isEmpty()) {
            if (current())
                retryError(t().addons().swapNoUploadDataReturned());
            endDetecting();
            co_return;
        }
        // One record was sent, so only the first entry of the reply matters. The reference stays
        // valid because replyFiles lives as long as this coroutine.
        const UploadedFile& file = replyFiles.first();
        if (!trimmed(file.error).isEmpty()) {
            if (current())
                retryError(trimmed(file.error));
            endDetecting();
            co_return;
        }
        // The reply is stored even if the target was replaced meanwhile, since it belongs to this
        // record. Old faces must be cleared here: _handleFaceDetectJobResult ignores a failure for
        // a record that still has faces.
        record->fileId = file.id;
        record->imageUrl = file.url;
        record->jobId = file.jobId;
        record->persons.clear();
        record->cropError.clear();
        const QString jobId = trimmed(file.jobId);
        if (jobId.isEmpty()) {
            if (current())
                retryError(t().addons().swapNoJobIdToDetect());
            endDetecting();
            co_return;
        }
        // A target replaced during its upload is followed no further.
        if (!current()) {
            // The detecting flag is left alone, as it now belongs to the newer target.
            debugLine(QStringLiteral("job %1 belongs to a replaced target; not followed").arg(jobId));
            co_return;
        }
        _registerJobListener(jobId, record);
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("_uploadAndDetectTargetFace error: ") + errorText(error));
        if (current())
            retryError(errorText(error));
        endDetecting();
    }
}

void SwapFaceSettingsController::_registerJobListener(const QString& jobId, const ImageModelPtr& record)
{
    if (targetJobHandlers.contains(jobId))
        debugLine(QStringLiteral("job %1: the handler is replaced (a re-upload)").arg(jobId));
    // The entry must exist before either channel starts, because an answer for an unknown job id
    // is dropped. Inserting an id again resets settled to false, so the new run can be answered.
    targetJobHandlers.insert(jobId, TargetJob{record, false});

    // The polling service keeps its callback as a plain function, which no
    // scope or connection context of this holder ends: it asks itself.
    QPointer<SwapFaceSettingsController> self(this);
    FaceDetectPollingService& polling = FaceDetectPollingService::ensure(m_container);
    // The callback holds no owning reference. Its body never suspends, so the holder can't
    // disappear between the check and the call.
    polling.startPollingImmediate(jobId, [self, jobId](QJsonObject result) -> QCoro::Task<> {
        if (self)
            self->_handleFaceDetectJobResult(jobId, result);
        co_return;
    });
    debugLine(QStringLiteral("job %1: polling started").arg(jobId));

    // Not awaited: while the broker is away the polling follows the job.
    launch(
        [](QPointer<SwapFaceSettingsController> holder, QPointer<RabbitMQClient> client, QString id) -> QCoro::Task<> {
            // Everything this coroutine needs comes in as parameters, which are copied into its
            // frame. Captures would live in the temporary lambda and be gone once it suspends and
            // the statement ends.
            if (!client)
                co_return;
            try {
                auto listening = client->listenToQueue(
                    [holder, id](QJsonValue message) -> QCoro::Task<> {
                        if (holder)
                            holder->_handleFaceDetectJobResult(id, message);
                        co_return;
                    },
                    id, RabbitMQClient::defaultArguments());
                co_await listening;
                debugLine(QStringLiteral("job %1: listening to its queue").arg(id));
            } catch (const std::exception& error) {
                // A broker failure is only logged: polling has already been started for the same
                // job, so the user needn't be told.
                debugLine(QStringLiteral("job %1: listening failed: %2").arg(id, QString::fromUtf8(error.what())));
            }
        }(self, &broker(), jobId));
}

void SwapFaceSettingsController::_handleFaceDetectJobResult(const QString& jobId, const QJsonValue& message)
{
    // Only a job still followed by this holder is answered; the handler is
    // gone once a new target replaced it or the holder closed.
    auto found = targetJobHandlers.find(jobId);
    if (found == targetJobHandlers.end()) {
        debugLine(QStringLiteral("job %1: answer for a job no longer followed; dropped").arg(jobId));
        return;
    }
    try {
        QJsonValue value = message;
        // An answer may come as JSON text or as a ready value. Text that doesn't hold a JSON
        // object becomes null, and a payload the normalizer can't use becomes an empty map.
        if (value.isString()) {
            const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
            value = document.isObject() ? QJsonValue(document.object()) : QJsonValue();
        }
        const QJsonObject map = FaceDetectPollingService::normalizeJobPayload(value).value_or(QJsonObject{});
        const QString status = FaceDetectPollingService::jobStatusFromPayload(map);
        const ImageModelPtr record = found->record;
        if (!FaceDetectPollingService::isFinalStatus(status)) {
            debugLine(QStringLiteral("job %1 status=%2 uuid=%3")
                          .arg(jobId, map.contains(QStringLiteral("status")) ? status : QStringLiteral("invalid"),
                               record ? record->uuid : QString()));
            return;
        }
        // The first final answer of either channel settles the job; a later
        // one (the other channel) must not refresh the target again.
        if (found->settled) {
            debugLine(QStringLiteral("job %1: already settled; %2 ignored").arg(jobId, status));
            return;
        }
        const bool isCurrent = record && targetImage.value() == record;

        if (status == QLatin1String("done")) {
            // Without crop_data the job is not settled and its handler stays, so a later answer
            // that does carry the faces is still accepted.
            if (!map.contains(QStringLiteral("crop_data"))) {
                debugLine(QStringLiteral("job %1 done without crop_data").arg(jobId));
                if (isCurrent)
                    isDetectingTargetFaces = false;
                return;
            }
            // Set before tracking is stopped, so an answer already on its way from the other
            // channel finds the job settled. The entry itself stays in the map for that purpose.
            found->settled = true;
            QList<Person> persons;
            // Entries that aren't objects are skipped: an object, a number and another object give
            // two persons. An empty array, or a value that isn't an array, settles the job with no
            // faces.
            for (const QJsonValue& entry : map.value(QStringLiteral("crop_data")).toArray())
                if (entry.isObject())
                    persons.append(Person::fromJson(entry.toObject()));
            if (record) {
                record->persons = persons;
                record->cropError.clear();
            }
            _stopFaceDetectTracking(jobId);
            debugLine(QStringLiteral("job %1 done: %2 face(s)").arg(jobId).arg(persons.size()));
            if (isCurrent) {
                // The record was changed in place and targetImage still holds the same pointer, so
                // the change has to be announced by hand.
                targetImage.refresh();
                isDetectingTargetFaces = false;
            }
            // A replaced target keeps its faces on its own record only.
            return;
        }

        debugLine(QStringLiteral("job %1 status=%2 uuid=%3").arg(jobId, status, record ? record->uuid : QString()));
        const QJsonValue cropData = map.value(QStringLiteral("crop_data"));
        // A final status other than "done" is handled as a failure only when crop_data is an
        // object with a crop_error key; otherwise the job stays unsettled.
        if (!cropData.isObject() || !cropData.toObject().contains(QStringLiteral("crop_error")))
            return;
        found->settled = true;
        _stopFaceDetectTracking(jobId);
        // Faces already on the record outweigh a failure: they are kept and no crop error is
        // written.
        if (record && !record->persons.isEmpty()) {
            debugLine(QStringLiteral("job %1: late failure after %2 face(s); ignored")
                          .arg(jobId)
                          .arg(record->persons.size()));
            return;
        }
        const QString key = cropData.toObject().value(QStringLiteral("crop_error")).toString().trimmed();
        // crop_error is a translation key. A blank key, a key without a translation and an empty
        // translation all lead to the general crop message.
        std::optional<QString> text = key.isEmpty() ? std::nullopt : getTranslatedString(key);
        if (!text || text->isEmpty())
            text = t().error().image_crop_face().image_crop_failed();
        if (record) {
            record->persons.clear();
            record->cropError = *text;
        }
        // A replaced target keeps the error on its own record, but the user sees no message about
        // a photo that is no longer shown.
        if (!isCurrent)
            return;
        ZLoaders::errorSnackBar(t().error().image_process().image_process_error(), QVariant(*text));
        targetImage.refresh();
        isDetectingTargetFaces = false;
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("job %1: handling failed: %2").arg(jobId, QString::fromUtf8(error.what())));
        isDetectingTargetFaces = false;
    }
}

void SwapFaceSettingsController::stopJob(const QString& jobId)
{
    // Started and not awaited, so callers stay synchronous. The client and queue name are
    // parameters, because the lambda is gone before the coroutine may resume.
    [](QPointer<RabbitMQClient> client, QString queue) -> QCoro::Task<> {
        if (client)
            co_await client->stopListening(queue);
    }(&broker(), jobId);
    // Asking for an existing instance first keeps a mere stop from creating the polling service.
    if (m_container.isRegistered<FaceDetectPollingService>() && m_container.hasInstance<FaceDetectPollingService>())
        m_container.find<FaceDetectPollingService>().stopPolling(jobId);
}

void SwapFaceSettingsController::_stopFaceDetectTracking(const QString& jobId)
{
    stopJob(jobId);
}

// Ends the current target's job, including the settled entry that a finished job leaves in the
// map. An upload still under way has no job id yet, so nothing is stopped here; that upload
// notices the replacement itself before it registers a job.
void SwapFaceSettingsController::_stopTargetFaceDetectListener()
{
    const ImageModelPtr current = targetImage.value().value_or(nullptr);
    const QString jobId = current ? trimmed(current->jobId) : QString();
    if (jobId.isEmpty())
        return;
    targetJobHandlers.remove(jobId);
    stopJob(jobId);
    debugLine(QStringLiteral("job %1: no longer followed").arg(jobId));
}

} // namespace zarvi
