// Apply for face swap: the wait for the target's faces, then the one request
// row, made after a crop of each chosen target face has been cut from the
// target's upload preview and uploaded.
#include "core/clock.h"
#include "data/local/stored_records.h"
#include "data/repositories/file_repository.h"
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"
#include "localization/locale_settings.h"
#include "utils/helpers/background_task.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/z_loaders.h"
#include "utils/response/upload_response.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QUuid>

Q_DECLARE_LOGGING_CATEGORY(lcSwapFace)

namespace zarvi {

namespace {

// An absent text and one of blanks only both come out empty, so callers need a single isEmpty()
// test.
QString trimmed(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

// Both the file id and the URL must be there; a record with only one of them still counts as not
// ready.
bool serverReady(const ImageModel& image)
{
    return !trimmed(image.fileId).isEmpty() && !trimmed(image.imageUrl).isEmpty();
}

void warn(const QString& message)
{
    ZLoaders::warningSnackBar(t().addons().title(), message);
}

// Used once a step of the work itself has failed (cutting, uploading); warn() is for input that is
// missing or does not fit.
void fail(const QString& message)
{
    ZLoaders::errorSnackBar(t().addons().title(), QVariant(message));
}

// Points into the person's own cropParts, so the result is good only while that list is left
// alone.
const CropPart* firstFace(const Person& person)
{
    for (const CropPart& part : person.cropParts)
        if (part.type == QLatin1String("face"))
            return &part;
    return nullptr;
}

} // namespace

QCoro::Task<bool> SwapFaceSettingsController::ensureTargetServerReady()
{
    // Awaited by the apply flow of the workspace: a holder that closed or
    // went answers "not ready" rather than ending that flow.
    QPointer<SwapFaceSettingsController> self(this);
    if (!targetImage.value().value_or(nullptr))
        co_return false;
    Clock& clock = Clock::instance();
    // Measured on the monotonic clock, so a change of the system time neither shortens nor
    // stretches the wait. With 120000 ms in steps of 250 ms the loop makes at most about 480
    // rounds.
    const qint64 deadline = clock.monotonicMs() + kTargetWaitMs;
    for (;;) {
        // Not through the scope: a holder that closed or went answers "not ready".
        if (!self || isClosed())
            co_return false;
        // Read afresh in each round: the target may have been replaced during the sleep, and the
        // answer is about the one set now.
        const ImageModelPtr target = targetImage.value().value_or(nullptr);
        if (!target)
            co_return false;
        const bool ready = serverReady(*target);
        // At the deadline the detection flag no longer matters: the answer is whether the record
        // is on the server and has persons at this moment.
        if (clock.monotonicMs() >= deadline)
            co_return ready && !target->persons.isEmpty();
        if (ready) {
            if (!target->persons.isEmpty())
                co_return true;
            // On the server but without persons: a recorded crop error, or a detection that is not
            // running, means there is nothing left to wait for.
            if (!target->cropError.trimmed().isEmpty())
                co_return false;
            if (!isDetectingTargetFaces.value())
                co_return false;
        } else if (!isDetectingTargetFaces.value()) {
            co_return false;
        }
        auto waiting = clock.sleep(kTargetCheckMs);
        co_await waiting;
    }
}

// The result is as long as crops, and entry k belongs to crop k. If the crops are "a" and "b" and
// the reply lists "B.png" then "a.png", byName holds b.png at 0 and a.png at 1, so the URLs come
// out as file 1, file 0.
QList<std::optional<QString>> SwapFaceSettingsController::pairCropUrls(const QList<CropPartEntity>& crops,
                                                                       const UploadResponse& reply)
{
    const QList<UploadedFile> files = reply.files.value_or(QList<UploadedFile>{});
    QHash<QString, qsizetype> byName;
    bool named = false;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = trimmed(files.at(i).originalName);
        // A file without a name is passed over, but a single named file is enough to switch off
        // pairing by position for the whole reply.
        if (name.isEmpty())
            continue;
        named = true;
        // Keys are lower case on both sides of the lookup; when a name comes twice, the later file
        // wins.
        byName.insert(name.toLower(), i);
    }
    QList<std::optional<QString>> urls;
    for (qsizetype k = 0; k < crops.size(); ++k) {
        std::optional<qsizetype> index;
        if (named) {
            const QString name = (trimmed(crops.at(k).uuid) + QStringLiteral(".png")).toLower();
            if (const auto found = byName.constFind(name); found != byName.cend())
                index = *found;
        } else if (k < files.size()) {
            index = k;
        }
        // A crop without a match gets an empty entry instead of being left out, which would shift
        // those after it.
        urls.append(index ? files.at(*index).url : std::nullopt);
    }
    return urls;
}

// Runs from cheap checks to costly work: the ids and URLs in memory, then the preview file, the
// crops, and last the upload. A failure at any stage gives up the whole row, so no request is
// built for only some of the chosen faces.
QCoro::Task<std::optional<SwapFaceSettingsController::PreparedRow>> SwapFaceSettingsController::prepareRow()
{
    using Result = std::optional<PreparedRow>;
    const auto& texts = t().addons();
    const ImageModelPtr source = primarySourceImage();
    if (!source) {
        warn(texts.swapNoSourceImage());
        co_return Result{};
    }
    if (trimmed(source->imageUrl).isEmpty() || trimmed(source->fileId).isEmpty()) {
        warn(texts.swapSourceImageInvalid());
        co_return Result{};
    }
    const ImageModelPtr target = targetImage.value().value_or(nullptr);
    if (!target || trimmed(target->imageUrl).isEmpty()) {
        warn(texts.swapNoTargetImageOrUploading());
        co_return Result{};
    }
    if (trimmed(target->fileId).isEmpty()) {
        warn(texts.swapTargetImageNoFileId());
        co_return Result{};
    }
    // A copy taken before the first co_await, so later toggles in the form do not alter this run.
    // Its order fixes the order of crops, targetIds and the "ids" of the row.
    const QStringList chosen = selectedSourceFaceIds.values();
    if (chosen.isEmpty()) {
        warn(texts.swapNoSourceFaceSelected());
        co_return Result{};
    }
    // A failed preview is only logged; whether there is a file to cut from is decided by the check
    // below.
    try {
        auto previewing = whileOpen(_ensureBeUploadPreview(target));
        co_await previewing;
    } catch (const std::exception& error) {
        qCDebug(lcSwapFace).noquote() << QStringLiteral("[SwapFace] target preview: ")
                                      << QString::fromUtf8(error.what());
    }
    const QString cropFile = trimmed(target->addonUploadReferencePath());
    if (cropFile.isEmpty() || !QFileInfo(cropFile).isFile()) {
        warn(texts.swapNoTargetImageFileToCrop());
        co_return Result{};
    }

    QList<CropPartEntity> crops;
    QStringList targetIds;
    for (const QString& sourceId : chosen) {
        // No entry and an empty entry both mean that no face was assigned.
        const QString targetId = getTargetForSource(sourceId).value_or(QString());
        if (targetId.isEmpty()) {
            warn(texts.swapMissingTargetFace());
            co_return Result{};
        }
        // Points into target->persons and is used only within this pass of the loop, which has no
        // co_await that could let the list change.
        const Person* person = nullptr;
        for (const Person& candidate : target->persons) {
            if (candidate.id == targetId) {
                person = &candidate;
                break;
            }
        }
        if (!person) {
            warn(texts.swapTargetFaceNotFound({.id = targetId}));
            co_return Result{};
        }
        const CropPart* face = firstFace(*person);
        // The box must have exactly four numbers before it is handed on as the crop position.
        if (!face || face->xyxy.size() != 4) {
            warn(texts.swapTargetFaceInvalidBbox({.id = targetId}));
            co_return Result{};
        }
        CropPartEntity crop;
        crop.type = QStringLiteral("face");
        crop.position = face->xyxy;
        // Two chosen source faces may share one target face, which gives two crops with the same
        // personId. The fresh uuid tells them apart, and pairCropUrls finds the uploaded file by
        // it.
        crop.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        crop.personId = targetId;
        crop.isUploaded = false;
        crops.append(crop);
        targetIds.append(targetId);
    }

    QList<QByteArray> bytes;
    try {
        auto cutting = whileOpen(ZImageUtils::cropPartGetBytes(crops, cropFile));
        bytes = co_await cutting;
    } catch (const std::exception& error) {
        qCWarning(lcSwapFace).noquote() << QStringLiteral("swapFace cropPartGetBytes error: ")
                                        << QString::fromUtf8(error.what());
        fail(texts.swapCropFaceFailed({.error = QString::fromUtf8(error.what())}));
        co_return Result{};
    }
    // Pictures are matched to crops by index, so a short list or an empty picture stops the row
    // before anything is uploaded.
    for (qsizetype k = 0; k < crops.size(); ++k) {
        if (k >= bytes.size() || bytes.at(k).isEmpty()) {
            fail(texts.swapCropDataEmpty());
            co_return Result{};
        }
        crops[k].cropBytes = bytes.at(k);
    }

    // The lambda refers to crops, so the list must stay in place and unchanged until the upload
    // has been awaited.
    auto uploading = whileOpen([&] { return files().uploadCropFromPerson(crops); });
    const UploadResponse reply = co_await uploading;
    if (!reply.success) {
        const QString error = trimmed(reply.error);
        fail(error.isEmpty() ? texts.swapUploadCropFailed() : error);
        co_return Result{};
    }
    // A missing file list counts as zero. Too many files are refused just like too few.
    const qsizetype returned = reply.files ? reply.files->size() : 0;
    if (returned != crops.size()) {
        fail(texts.swapUploadCropCountMismatch({.uploaded = int(returned), .total = int(crops.size())}));
        co_return Result{};
    }
    // Paired by the name each crop was sent under: a reply in another order
    // must not put the wrong face on a person.
    const QList<std::optional<QString>> urls = pairCropUrls(crops, reply);
    QJsonArray targets;
    for (qsizetype k = 0; k < crops.size(); ++k) {
        // Equal counts do not prove that each crop has its file: a name may match none of them, or
        // a URL may be blank.
        if (trimmed(urls.at(k)).isEmpty()) {
            fail(texts.swapUploadCropFailed());
            co_return Result{};
        }
        targets.append(QJsonObject{{QStringLiteral("url"), *urls.at(k)}, {QStringLiteral("id"), targetIds.at(k)}});
    }
    // "ids" and "target_image" go together by position: if p1 and p3 are chosen and mapped to t2
    // and t1, "ids" is p1, p3 and the targets carry t2, t1.
    const QJsonObject sourceImage{{QStringLiteral("original_file"), source->imageUrl.value_or(QString())},
                                  {QStringLiteral("file_id"), source->fileId.value_or(QString())},
                                  {QStringLiteral("ids"), QJsonArray::fromStringList(chosen)}};
    const QJsonObject row{{QStringLiteral("source_image"), sourceImage}, {QStringLiteral("target_image"), targets}};
    // The source goes along so that the caller takes the uuid from this very image, even if
    // another one is being viewed by now.
    co_return PreparedRow{row, source};
}

QCoro::Task<std::optional<QJsonObject>>
SwapFaceSettingsController::buildEnqueueBatchPayload(QList<ImageModelPtr> images)
{
    Q_UNUSED(images); // face swap sends the one source it names itself
    auto preparing = whileOpen(prepareRow());
    const std::optional<PreparedRow> prepared = co_await preparing;
    if (!prepared)
        co_return std::nullopt;
    QJsonObject row = prepared->row;
    // The key is left out when the uuid is blank, rather than sent empty.
    const QString uuid = prepared->source->uuid.trimmed();
    if (!uuid.isEmpty())
        row.insert(QStringLiteral("_enqueue_uuid"), uuid);
    const QJsonObject payload{{QStringLiteral("addonFunction"), QLatin1String(kAddonKey)},
                              {QStringLiteral("data"), QJsonArray{row}}};
    co_return payload;
}

} // namespace zarvi
