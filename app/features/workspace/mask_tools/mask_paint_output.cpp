// The output side of the mask tools: the working picture a mask is painted
// on, the composite (the picture with the painted area white) rendered and
// saved, its upload and the readiness the apply queue asks for; and the
// start-over of an image with a result.
#include "core/exception_text.h"
#include "core/request_scope.h"
#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/mask_tools/mask_paint_controller.h"
#include "localization/locale_settings.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/request_error.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_full_screen_loader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <qcoro/qcorofuture.h>

namespace zarvi {

namespace {

// A function-local static returned by reference, so setSupportFolderForTests writes the same
// string that supportFolder reads. While it is empty, no override applies.
QString& supportFolderOverride()
{
    static QString folder;
    return folder;
}

// Only a canonical uuid names a file: 8-4-4-4-12 hexadecimal digits.
bool isCanonicalUuid(const QString& uuid)
{
    // Static, so the pattern is built once and then reused. Upper and lower case digits both
    // match, and callers pass a uuid they have already trimmed.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(uuid).hasMatch();
}

// Turns a uuid into a file name, or into a failure before a path is ever built from it. With the
// suffix "_mask.png" a canonical uuid gives "<uuid>_mask.png", its letter case unchanged.
Result<QString> fileNameFor(const QString& uuid, const QString& suffix)
{
    if (!isCanonicalUuid(uuid))
        return ShownFailure::worded(QStringLiteral("addons.mask.missingImageId"), t().addons().mask().missingImageId());
    return uuid + suffix;
}

QString folderUnderSupport(const QString& name)
{
    // The folder is created as a side effect of asking for its path, so callers can open files in
    // it directly. The result of mkpath is not looked at: a folder that could not be made shows up
    // later, as the failure of the write.
    const QString path = QDir(MaskPaintController::supportFolder()).filePath(name);
    QDir().mkpath(path);
    return path;
}

// On the pool: the bytes, or none when the file cannot be read.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file gives an empty array, which is not the same as the nullopt of a file that did
    // not open.
    return file.readAll();
}

// On the pool, atomically: the path written, or what went wrong.
Result<QString> writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit. If
    // opening, writing or committing fails, the earlier file under this path stays as it was. The
    // size comparison also catches a short write, and the error text is read while the file object
    // still exists.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return ShownFailure::worded(QStringLiteral("addons.mask.cannotWrite"),
                                    t().addons().mask().cannotWrite({.reason = file.errorString()}));
    return path;
}

// One wording shared by three cases: no image record, no source file on disk, and a working
// picture whose bytes cannot be read.
ShownFailure cannotRead()
{
    return ShownFailure::worded(QStringLiteral("addons.mask.cannotRead"), t().addons().mask().cannotRead());
}

// The result's bytes, or the download's failure with its text: a refused
// address or status, or a network failure.
QCoro::Task<Result<QByteArray>> downloadResult(QString url)
{
    try {
        auto downloading = ZImageUtils::downloadBytes(QUrl(url));
        QByteArray bytes = co_await std::move(downloading);
        co_return bytes;
    } catch (const ZExceptions&) {
        // The text must be taken inside the handler, where current_exception still refers to the
        // caught failure. Exceptions of other types are not turned into a Result and travel on to
        // the awaiting coroutine.
        co_return ShownFailure::plain(ServiceErrors::failureText(std::current_exception()));
    } catch (const RequestError&) {
        co_return ShownFailure::plain(ServiceErrors::failureText(std::current_exception()));
    }
}

QCoro::Task<Result<QString>> writeOnPool(QString path, QByteArray bytes)
{
    // Locals, not the parameters, go into the pool's closure (g++ 12).
    const QString target = path;
    // QByteArray is implicitly shared, so this copy and the one in the closure cost a reference
    // count, not a duplicate of the picture.
    const QByteArray content = bytes;
    auto writing = runInBackground([target, content] { return writeFile(target, content); });
    Result<QString> written = co_await std::move(writing);
    co_return written;
}

// The upload's reply, or the failure it is known to end with: the service
// refused it, the connection failed or no one is signed in (the file store
// words each of them). Anything else is no expected outcome and goes on.
QCoro::Task<Result<UploadResponse>> uploadComposite(FileRepository& files, ImageModelPtr record, QString addonKey)
{
    // The record and the key are held by value and so last across the suspension. The repository
    // is only referenced and has to outlive the upload.
    try {
        auto uploading = files.uploadFilesAddons({record}, addonKey);
        UploadResponse reply = co_await std::move(uploading);
        co_return reply;
    } catch (const ZExceptions& refused) {
        co_return ShownFailure::plain(refused.message);
    } catch (const ServiceError& refused) {
        co_return ShownFailure::plain(refused.message());
    }
}

// The file stays inside the folder it was meant for.
bool removeInside(const QString& folder, const QString& path)
{
    if (path.isEmpty())
        return false;
    // The trailing slash makes the prefix end at a folder boundary: with the folder "/data/mask",
    // a file "/data/masks/a.png" does not match. An empty path, a path outside the folder and a
    // file that does not exist all give false, and nothing is deleted.
    const QString root = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    const QString file = QFileInfo(path).absoluteFilePath();
    if (!file.startsWith(root) || !QFileInfo::exists(file))
        return false;
    return QFile::remove(file);
}

} // namespace

// The override wins whenever it is not empty, so setting an empty string goes back to the
// platform's application data folder.
QString MaskPaintController::supportFolder()
{
    if (!supportFolderOverride().isEmpty())
        return supportFolderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void MaskPaintController::setSupportFolderForTests(const QString& folder)
{
    supportFolderOverride() = folder;
}

// The original path wins if it is set and not blank; otherwise the full path is used. Both are
// trimmed, and the answer can still be empty, so callers check it before they touch the disk.
QString MaskPaintController::_sourcePathFor(const ImageModel& image)
{
    const QString original = image.originalFullPath ? image.originalFullPath->trimmed() : QString();
    return original.isEmpty() ? image.fullPath.trimmed() : original;
}

QString MaskPaintController::_workingImageDirectory() const
{
    // The folder name is read from the output profile on each call, and the folder is created if
    // needed, even when the caller only wants to delete a file in it.
    return folderUnderSupport(outputProfile().workingFolder);
}

QString MaskPaintController::_maskDirectory() const
{
    return folderUnderSupport(outputProfile().maskFolder);
}

// Chooses the picture to paint on: the downloaded result when the record has an edited address,
// else a file made from the local original. Clearing imageEditedUrl, as resetFromBeginning does,
// is therefore enough to send the next call back to the original.
QCoro::Task<Result<QString>> MaskPaintController::ensureWorkingImagePath(ImageModelPtr image)
{
    if (!image)
        co_return cannotRead();
    const QString url = image->imageEditedUrl.trimmed();
    if (!url.isEmpty()) {
        auto copying = _ensureEditedWorkingPath(image, url);
        Result<QString> path = co_await std::move(copying);
        co_return path;
    }
    auto preparing = _ensureOriginalWorkingPath(image);
    Result<QString> path = co_await std::move(preparing);
    co_return path;
}

QCoro::Task<Result<QString>> MaskPaintController::_ensureOriginalWorkingPath(ImageModelPtr image)
{
    const QString source = _sourcePathFor(*image);
    if (source.isEmpty() || !QFileInfo(source).isFile())
        co_return cannotRead();
    // A missing preview and a blank one both become nullopt, so the helper is never handed an
    // empty path as a preview.
    std::optional<QString> preview =
        image->previewFullPath ? std::optional(image->previewFullPath->trimmed()) : std::nullopt;
    if (preview && preview->isEmpty())
        preview.reset();
    const QString key = image->uuid.trimmed();
    QCoro::Task<QString> ensuring = ZImageUtils::ensureAddonUploadCropReferencePath(preview, source, key);
    const QString path = co_await std::move(ensuring);
    // A path other than the source is remembered on the record as its preview, and is offered to
    // the helper again on the next call. When the helper returns the source itself, the record's
    // preview is left alone.
    if (path != source)
        image->previewFullPath = path;
    co_return path;
}

// Keeps one local copy of the result per uuid, described by two maps with the trimmed uuid as key:
// the address it came from and the path it was saved to. Both are filled only after download and
// write have succeeded, so a failed attempt is tried again on the next call.
QCoro::Task<Result<QString>> MaskPaintController::_ensureEditedWorkingPath(ImageModelPtr image, QString resultUrl)
{
    const QString uuid = image->uuid.trimmed();
    const Result<QString> name = fileNameFor(uuid, QStringLiteral("_edited_working.png"));
    if (name.isFailure())
        co_return name;
    const QString url = resultUrl;
    const QString remembered = m_workingImagePaths.value(uuid);
    // The copy is reused only if the address is unchanged and the file is still on disk. A file
    // deleted from outside leads to a new download.
    if (m_workingSourceUrls.value(uuid) == url && !remembered.isEmpty() && QFileInfo::exists(remembered))
        co_return remembered;
    // Only a change of a known address counts as a replacement. The first download for a uuid has
    // no entry yet and does not trigger the call.
    if (m_workingSourceUrls.contains(uuid) && m_workingSourceUrls.value(uuid) != url)
        onWorkingPictureReplaced(uuid);
    // The path depends on the uuid and not on the address, so a newer result overwrites the older
    // one instead of adding a file.
    const QString path = QDir(_workingImageDirectory()).filePath(name.value());
    auto downloading = downloadResult(url);
    const Result<QByteArray> bytes = co_await whileOpen(std::move(downloading));
    if (bytes.isFailure())
        co_return bytes.failure();
    // The bytes as they came (whatever their format): the picture is read
    // by its content.
    auto writing = writeOnPool(path, bytes.value());
    const Result<QString> written = co_await whileOpen(std::move(writing));
    if (written.isFailure())
        co_return written;
    m_workingSourceUrls.insert(uuid, url);
    m_workingImagePaths.insert(uuid, path);
    co_return path;
}

// Drops both entries and returns the remembered path, empty if there was none, so that the caller
// can delete the file. The file itself is not touched here.
QString MaskPaintController::forgetWorkingEntries(const QString& uuid)
{
    const QString key = uuid.trimmed();
    m_workingSourceUrls.remove(key);
    return m_workingImagePaths.take(key);
}

// Clears only the memory of the copies. The files stay on disk, and the next request for an edited
// picture downloads it again.
void MaskPaintController::forgetWorkingImages()
{
    m_workingSourceUrls.clear();
    m_workingImagePaths.clear();
}

// Moves the mask's state to saving, then to idle with the composite's path, or to error with the
// failure's text. Without an image, a uuid or mask content it returns nullopt and leaves the state
// alone.
QCoro::Task<std::optional<QString>> MaskPaintController::renderAndSaveComposite(ImageModelPtr image)
{
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (uuid.isEmpty())
        co_return std::nullopt;
    // This snapshot is what gets rendered. The state updates after the wait start from a fresh
    // maskStateFor instead, so changes made to the mask in the meantime are not overwritten by the
    // snapshot.
    const RemoveObjectMaskState state = maskStateFor(uuid);
    if (!state.hasMaskContent())
        co_return std::nullopt;
    _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::saving));
    const MaskOutputProfile profile = outputProfile();
    auto composing = composeAndSave(image, uuid, state);
    const Result<QString> written = co_await whileOpen(std::move(composing));
    if (written.isFailure()) {
        const QString text = written.failureText();
        qDebug().noquote() << (profile.inpaint ? QStringLiteral("inpaint renderAndSaveComposite error: ")
                                               : QStringLiteral("renderAndSaveComposite error: ")) +
                                  text;
        RemoveObjectMaskStateChanges changes;
        changes.uploadError = text;
        _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::error, changes));
        co_return std::nullopt;
    }
    RemoveObjectMaskStateChanges changes;
    changes.localCompositePath = written.value();
    _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::idle, changes));
    co_return written.value();
}

// Works in order: file name, working picture, its bytes, the composite, the write. The first step
// that fails ends it with its own failure. The name comes first, so a uuid that is not canonical
// fails before anything is downloaded or rendered.
QCoro::Task<Result<QString>> MaskPaintController::composeAndSave(ImageModelPtr image, QString uuid,
                                                                 RemoveObjectMaskState state)
{
    const Result<QString> name = fileNameFor(uuid, QStringLiteral("_mask.png"));
    if (name.isFailure())
        co_return name;
    auto working = ensureWorkingImagePath(image);
    const Result<QString> found = co_await whileOpen(std::move(working));
    if (found.isFailure())
        co_return found;
    const QString picture = found.value();
    auto reading = inBackground([picture] { return readFile(picture); });
    const std::optional<QByteArray> bytes = co_await whileOpen(std::move(reading));
    if (!bytes)
        co_return cannotRead();
    auto composing = ZImageUtils::composeImageWithMaskLayers(*bytes, state.regionValues(), state.segmentValues(),
                                                             state.strokeValues());
    const QByteArray png = co_await whileOpen(std::move(composing));
    // An empty array is how a failed composition shows itself here; it must not reach the write,
    // where it would replace the last composite with an empty file.
    if (png.isEmpty())
        co_return ShownFailure::worded(QStringLiteral("addons.mask.cannotCompose"),
                                       t().addons().mask().cannotCompose());
    auto writing = writeOnPool(QDir(_maskDirectory()).filePath(name.value()), png);
    Result<QString> written = co_await whileOpen(std::move(writing));
    co_return written;
}

// Renders the composite, uploads it and marks the mask ready only if the reply carries an address
// and an id and no edit came in between. Outcomes that are known failures end in the error state;
// true is returned from the ready branch alone.
QCoro::Task<bool> MaskPaintController::uploadMask(ImageModelPtr image)
{
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (uuid.isEmpty())
        co_return false;
    // Taken once, before the first wait, so the title, the addon key and the choice of messages
    // stay the same for the whole upload.
    const MaskOutputProfile profile = outputProfile();
    const QString title = profile.inpaint ? t().addons().title() : t().addons().mask().removeObjectTitle();
    // With nothing painted, the inpaint profile returns false silently, while the other one asks
    // the user to paint first.
    if (!maskStateFor(uuid).hasMaskContent()) {
        if (!profile.inpaint)
            ShellServices::warningSnackBar(title, t().addons().mask().paintFirst());
        co_return false;
    }
    // The edit the composite is made of: an upload of an older one leaves
    // the mask dirty.
    const quint64 revision = editRevisionFor(uuid);
    auto rendering = renderAndSaveComposite(image);
    const std::optional<QString> composite = co_await whileOpen(std::move(rendering));
    // If rendering failed, renderAndSaveComposite has already stored the error in the state, so
    // only the message is left to show.
    if (!composite || !QFileInfo::exists(*composite)) {
        ShellServices::warningSnackBar(title, profile.inpaint ? t().addons().removeObjectStatusError()
                                                              : t().addons().mask().cannotSave());
        co_return false;
    }
    _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::uploading));

    // A separate record with the same uuid carries the composite to the upload. All three of its
    // paths point to the composite, and the user's own image record keeps its paths.
    auto record = ImageModel::create(uuid, std::nullopt, uuid + QStringLiteral("_mask.png"));
    record->fullPath = *composite;
    record->originalFullPath = *composite;
    record->previewFullPath = *composite;
    std::optional<QString> failure;
    bool shown = true;
    try {
        auto uploading =
            whileOpen([&] { return uploadComposite(m_container.find<FileRepository>(), record, profile.addonKey); });
        const Result<UploadResponse> answer = co_await uploading;
        const UploadResponse reply = answer.valueOr(UploadResponse{});
        if (answer.isFailure()) {
            failure = answer.failureText();
            qDebug().noquote() << (profile.inpaint ? QStringLiteral("inpaint uploadMask error: ")
                                                   : QStringLiteral("uploadMask error: ")) +
                                      *failure;
        } else if (reply.success && reply.files && !reply.files->isEmpty()) {
            // One record was sent, so only the first file of the reply is read. An error on that
            // file wins even if an address and an id came with it.
            const UploadedFile& file = reply.files->first();
            const QString error = file.error.value_or(QString()).trimmed();
            const QString url = file.url.value_or(QString()).trimmed();
            const QString id = file.id.value_or(QString()).trimmed();
            if (!error.isEmpty()) {
                failure = error;
            } else if (!url.isEmpty() && !id.isEmpty()) {
                // For example, an upload that starts at revision 3 and returns when the revision
                // is 4 is not accepted. resetFromBeginning raises the revision too, so a reset
                // during the upload also keeps the old composite from being marked ready.
                if (editRevisionFor(uuid) != revision) {
                    // Edited while the upload ran: the uploaded composite
                    // lacks the edit, so the mask stays dirty without an
                    // address and the next Apply uploads again.
                    co_return false;
                }
                // Id, address, the cleared dirty flag and the ready status are set in one state
                // change, and together they are what isReadyForApply asks for.
                RemoveObjectMaskStateChanges changes;
                changes.maskFileId = id;
                changes.maskImageUrl = url;
                changes.isDirty = false;
                _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::ready, changes));
                if (profile.inpaint)
                    image->prepError.reset();
                co_return true;
            } else {
                failure = t().addons().mask().missingAddress();
                // Without inpaint, a missing address is only stored in the mask's state; no snack
                // bar appears.
                shown = profile.inpaint;
            }
        } else {
            // Reached when the reply reports no success or lists no files. The reply's own error
            // text comes first. Without one, inpaint uses a general text and goes on to the shared
            // ending, while the other profile stores a short text, shows a longer one and returns
            // here.
            const QString error = reply.error.value_or(QString()).trimmed();
            if (!error.isEmpty()) {
                failure = error;
            } else if (profile.inpaint) {
                failure = t().addons().removeObjectStatusError();
            } else {
                RemoveObjectMaskStateChanges changes;
                changes.uploadError = t().addons().mask().uploadFailedShort();
                _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::error, changes));
                ShellServices::warningSnackBar(title, t().addons().mask().uploadFailed());
                co_return false;
            }
        }
    } catch (...) {
        // Not a failure the upload is known for: logged as such, and the
        // mask still ends in its error state, with the failure's text.
        logUnexpected(QStringLiteral("the mask upload"), std::current_exception());
        failure = ServiceErrors::failureText(std::current_exception());
    }
    // Each path that gets this far has set the failure, so dereferencing it is valid. A new branch
    // above must either set it or return.
    RemoveObjectMaskStateChanges changes;
    changes.uploadError = *failure;
    _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::error, changes));
    // Inpaint keeps the text on the image as well; a later successful upload or a start-over
    // removes it.
    if (profile.inpaint)
        image->prepError = *failure;
    if (shown)
        ShellServices::warningSnackBar(title, *failure);
    co_return false;
}

// Uploads only when needed: a mask that is already ready returns true without another request, and
// one without content returns false without a message.
QCoro::Task<bool> MaskPaintController::ensureMaskUploaded(ImageModelPtr image)
{
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (uuid.isEmpty() || !maskStateFor(uuid).hasMaskContent())
        co_return false;
    if (isReadyForApply(uuid))
        co_return true;
    auto uploading = uploadMask(image);
    const bool ready = co_await whileOpen(std::move(uploading));
    co_return ready;
}

// The ready status alone is not enough. The mask must also have content, not be dirty, and hold an
// address and an id that are not blank.
bool MaskPaintController::isReadyForApply(const QString& uuid) const
{
    const RemoveObjectMaskState state = maskStateFor(uuid);
    return state.hasMaskContent() && !state.isDirty() && state.uploadStatus() == MaskUploadStatus::ready &&
           !state.maskImageUrl().value_or(QString()).trimmed().isEmpty() &&
           !state.maskFileId().value_or(QString()).trimmed().isEmpty();
}

// ---- start-over

QCoro::Task<> MaskPaintController::confirmAndResetFromBeginning(ImageModelPtr image)
{
    // Start-over is offered only for an image that has an edited result; otherwise no dialog
    // opens.
    if (!image || image->imageEditedUrl.trimmed().isEmpty())
        co_return;
    // The dialog keeps its buttons' calls as plain functions, which no scope
    // or connection context of this controller ends: the call asks itself.
    QPointer<MaskPaintController> self(this);
    ZPopupDialogOptions options;
    options.barrierDismissible = true;
    options.secondaryText = t().general().cancel();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { ZFullScreenLoader::closeDialog(dialog); };
    ZFullScreenLoader::openPopupDialog(
        nullptr,
        [self, image](const ZDialogRef& dialog) {
            ZFullScreenLoader::closeDialog(dialog);
            if (!self)
                return;
            if (AddonDetailController* workspace = self->workspace())
                workspace->resetTransformation();
            // The reset is a coroutine started from a plain callback, so it is handed to launch
            // instead of being awaited.
            self->launch(self->resetFromBeginning(image));
        },
        t().fullScreenLoader().confirm(), t().addons().removeObjectStartOverConfirm(),
        t().addons().removeObjectStartOver(), options);
    // The coroutine ends once the dialog has been requested, so its completion says nothing about
    // whether the user confirmed.
    co_return;
}

// Stops running input first, then drops the cached picture, the history and the mask, then
// rebuilds the preview from the source and refreshes the workspace. Everything up to clearing the
// edited address runs before the first wait.
QCoro::Task<> MaskPaintController::resetFromBeginning(ImageModelPtr image)
{
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (uuid.isEmpty())
        co_return;
    cancelActiveStroke(hasAreaTools());
    cancelActiveSelection();
    onWorkingPictureReplaced(uuid);
    // The path has to be fetched before the file can be removed, because forgetting the entries
    // erases the only record of it. It is empty if no result was downloaded, and removeInside then
    // does nothing.
    const QString working = forgetWorkingEntries(uuid);
    removeInside(_workingImageDirectory(), working);
    m_undoStacks.remove(uuid);
    m_redoStacks.remove(uuid);
    m_maskStates.remove(uuid);
    // The count is raised, not erased like the stacks and the state, so an upload still running
    // finds a different revision when it returns.
    ++m_editRevisions[uuid];
    bumpMaskRevision();
    _notifyMaskHistoryChanged();
    image->imageEditedUrl.clear();
    if (outputProfile().inpaint)
        image->prepError.reset();
    const QString source = _sourcePathFor(*image);
    if (!source.isEmpty() && QFileInfo::exists(source)) {
        try {
            // Passing nullopt keeps the old preview out of it: the helper works from the source
            // alone.
            QCoro::Task<QString> ensuring = ZImageUtils::ensureAddonUploadCropReferencePath(std::nullopt, source, uuid);
            const QString preview = co_await whileOpen(std::move(ensuring));
            if (!preview.isEmpty())
                image->previewFullPath = preview;
        } catch (...) {
            logUnexpected(QStringLiteral("the preview of a reset mask"), std::current_exception());
            // The preview stays as it was; the reset goes on.
        }
    }
    // The uuid goes into a path here without fileNameFor, so it is checked first. The file is the
    // composite that composeAndSave writes under the same name.
    if (isCanonicalUuid(uuid))
        removeInside(_maskDirectory(), QDir(_maskDirectory()).filePath(uuid + QStringLiteral("_mask.png")));
    if (AddonDetailController* workspace = this->workspace()) {
        // The record was changed in place behind its shared pointer, so the list itself has no new
        // content to store; the update is called with an empty change.
        workspace->workspaceImages.update([](QList<ImageModelPtr>&) {});
        const ImageModelPtr viewed =
            workspace->resolveWorkspaceImage(workspace->viewingImage.value().value_or(nullptr));
        // The viewed image is set again only if it is the one that was reset; another image on
        // view is left alone.
        if (viewed && viewed->uuid.trimmed() == uuid) {
            workspace->viewingImage.set(viewed);
            workspace->viewingImage.update([](auto&) {});
        }
    }
    toolMode.set(RemoveObjectToolMode::navigate);
}

} // namespace zarvi
