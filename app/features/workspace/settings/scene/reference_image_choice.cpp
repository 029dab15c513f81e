/*
 * Takes image files from a drop or a file dialog to a chosen image, and later to an uploaded one.
 * Both entrances meet in processPaths, which tests the files in the background, saves the accepted
 * ones and chooses the first. Nothing is sent until ensureUploaded runs; it starts upload or joins
 * the one under way. The choice and the two flags are references to the holder's observables, so
 * they must outlive this object. Awaited work runs through m_scope, which keeps it from resuming
 * after this object is gone.
 */
#include "features/workspace/settings/scene/reference_image_choice.h"

#include "common/services/file_operation/file_operation_service.h"
#include "common/services/file_operation/last_import_directory_service.h"
#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "localization/locale_settings.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"
#include "utils/response/upload_response.h"

#include <QFileInfo>
#include <QUuid>

namespace zarvi {

namespace {

// Result of the background check: paths to go on with, and bare file names for the size warning.
// Missing files appear in neither list.
struct CheckedPaths {
    QStringList accepted;
    QStringList oversizedNames;
};

// Off the UI thread: missing files are dropped, oversized ones named.
CheckedPaths checkPaths(const QStringList& paths)
{
    CheckedPaths checked;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            continue;
        // The limit is inclusive: a file of exactly 104857600 bytes passes, one byte more is named
        // as oversized.
        if (info.size() > ReferenceImageChoice::kMaxFileBytes) {
            checked.oversizedNames.append(info.fileName());
            continue;
        }
        checked.accepted.append(path);
    }
    return checked;
}

// Trimming serves the test alone; a kept path stays as it came, since spaces can be part of a file
// name.
QStringList nonBlank(const QStringList& paths)
{
    QStringList kept;
    for (const QString& path : paths)
        if (!path.trimmed().isEmpty())
            kept.append(path);
    return kept;
}

// The two application error types carry their own message; any other exception falls back to
// what(), read as UTF-8.
QString errorText(const std::exception& error)
{
    if (const auto* service = dynamic_cast<const ServiceError*>(&error))
        return service->message();
    if (const auto* z = dynamic_cast<const ZExceptions*>(&error))
        return z->message;
    return QString::fromUtf8(error.what());
}

} // namespace

const QStringList& ReferenceImageChoice::acceptedExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("webp")};
    return extensions;
}

ReferenceImageChoice::ReferenceImageChoice(ServiceContainer& container, Flavour flavour,
                                           NullableObservable<ImageModelPtr>& choice, Observable<bool>& uploading,
                                           Observable<bool>& draggingOver, QObject* parent)
    : QObject(parent),
      m_container(container),
      m_flavour(std::move(flavour)),
      m_choice(choice),
      m_uploading(uploading),
      m_draggingOver(draggingOver)
{
}

// The texts are functions, so they are looked up when shown and follow the language in use then.
// Any key other than "head-swap" gets the fashion try-on texts.
ReferenceImageChoice::Flavour ReferenceImageChoice::referenceToolFlavour(const QString& addonKey)
{
    const bool headSwap = addonKey == QLatin1String("head-swap");
    Flavour flavour;
    flavour.addonKey = addonKey;
    flavour.logName = QStringLiteral("_uploadReference");
    flavour.pickLogName = QStringLiteral("pickAndUploadReferenceImage");
    flavour.clearOnFailedUpload = true;
    flavour.acceptsByErrorText = false;
    flavour.noValidFileText = [] {
        QStringList upper;
        for (const QString& extension : acceptedExtensions())
            upper.append(extension.toUpper());
        return t().addons().noValidImageFound({.extensions = upper.join(QStringLiteral(", "))});
    };
    flavour.pickTitle = [headSwap] {
        return headSwap ? t().addons().headSwap().chooseFromDevice() : t().addons().fashionTryon().chooseFromDevice();
    };
    flavour.uploadFailedText = [headSwap] {
        return headSwap ? t().addons().headSwap().uploadFailed() : t().addons().fashionTryon().uploadFailed();
    };
    flavour.noUploadDataText = [headSwap] {
        return headSwap ? t().addons().headSwap().noUploadDataReturned()
                        : t().addons().fashionTryon().noUploadDataReturned();
    };
    return flavour;
}

bool ReferenceImageChoice::isUsable(const ImageModelPtr& image)
{
    if (!image)
        return false;
    const QString path = image->fullPath.trimmed();
    // A named file that is gone makes the image unusable even when it already has a server
    // address.
    if (!path.isEmpty() && !QFileInfo::exists(path))
        return false;
    return !image->imageUrl.value_or(QString()).trimmed().isEmpty() || !path.isEmpty();
}

bool ReferenceImageChoice::hasAcceptedExtension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Searches the file name, not the whole path, so a dot in a folder name does not count.
    // "photo.v2.PNG" gives "png" and passes; a name without a dot is refused.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return acceptedExtensions().contains(name.mid(dot + 1).toLower());
}

QString ReferenceImageChoice::skippedNamesText(const QStringList& names)
{
    // Four names a, b, c and d give "a, b, c..."; exactly three give no dots.
    QString text = names.mid(0, kSkippedNamesShown).join(QStringLiteral(", "));
    if (names.size() > kSkippedNamesShown)
        text += QStringLiteral("...");
    return text;
}

void ReferenceImageChoice::warn(const QString& message)
{
    ZLoaders::warningSnackBar(t().general().retry(), message);
}

void ReferenceImageChoice::fail(const QString& message)
{
    ZLoaders::errorSnackBar(t().general().retry(), message);
}

void ReferenceImageChoice::select(const ImageModelPtr& image)
{
    // A null pointer is stored as no value, so followers of the choice have one form of "none" to
    // deal with.
    m_choice.set(image ? std::optional<ImageModelPtr>(image) : std::nullopt);
}

QCoro::Task<> ReferenceImageChoice::onDrop(QStringList dropped)
{
    // The drag ends with the drop, so the flag is cleared before any early return.
    m_draggingOver = false;
    QStringList paths = nonBlank(dropped);
    if (paths.isEmpty())
        co_return;
    // The cut comes before the extension test, so unsupported files use up places: of 25 dropped
    // files the first 20 stay, and if 5 of those are PDFs, 15 go on.
    if (paths.size() > kMaxFiles) {
        warn(t().addons().maxUploadLimit({.count = kMaxFiles}));
        paths = paths.mid(0, kMaxFiles);
    }
    QStringList kept;
    for (const QString& path : std::as_const(paths))
        if (hasAcceptedExtension(path))
            kept.append(path);
    if (kept.isEmpty()) {
        warn(m_flavour.noValidFileText());
        co_return;
    }
    auto processing = processPaths(kept, true);
    co_await processing;
}

QCoro::Task<> ReferenceImageChoice::pick()
{
    try {
        auto* dialogs = m_container.findOrNull<IFileOperationService>();
        if (!dialogs)
            co_return;
        PickFilesOptions options;
        options.allowMultiple = true;
        // The dialog is given the extensions here because, unlike onDrop, this path does not test
        // them again.
        options.allowedExtensions = acceptedExtensions();
        options.dialogTitle = m_flavour.pickTitle();
        auto picking = dialogs->pickFiles(FilePickKind::custom, options);
        const FilePickResult picked = co_await m_scope.whileOpen(std::move(picking));
        // No result ends the pick without a message, and the earlier choice stays.
        if (!picked)
            co_return;
        QStringList paths = nonBlank(*picked);
        if (paths.isEmpty())
            co_return;
        if (paths.size() > kMaxFiles) {
            warn(t().addons().maxUploadLimit({.count = kMaxFiles}));
            paths = paths.mid(0, kMaxFiles);
        }
        auto processing = processPaths(paths, false);
        co_await m_scope.whileOpen(std::move(processing));
    } catch (const std::exception& error) {
        Network::debug(m_flavour.pickLogName + QStringLiteral(" error: ") + errorText(error));
        fail(errorText(error));
    }
}

QCoro::Task<> ReferenceImageChoice::processPaths(QStringList paths, bool fromDrop)
{
    CheckedPaths checked;
    try {
        const QStringList files = paths; // a local, not the parameter (g++ 12)
        // The lambda holds its own copy of the list, so the worker shares no data with this
        // coroutine while the disk is read.
        auto checking = inBackground([files] { return checkPaths(files); });
        checked = co_await m_scope.whileOpen(std::move(checking));
    } catch (const std::exception& error) {
        // A pick reports it; a drop does too (it would otherwise end silently).
        Q_UNUSED(fromDrop);
        fail(errorText(error));
        co_return;
    }
    if (!checked.oversizedNames.isEmpty())
        warn(t().addons().skippedSizeFiles(
            {.count = int(checked.oversizedNames.size()), .list = skippedNamesText(checked.oversizedNames)}));
    // Every accepted file goes into the saved images under a fresh id, but just the first one
    // becomes the choice.
    ImageModelPtr first;
    for (const QString& path : std::as_const(checked.accepted)) {
        LastImportDirectoryService::saveLastImportDirectory(path); // not awaited; never fails
        ImageModelPtr image = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                                 QFileInfo(path).fileName());
        image->fullPath = path;
        SavedAddonImagesStore::saveImage(m_flavour.addonKey, image);
        if (!first)
            first = image;
    }
    // When no file passed, the earlier choice is left as it was.
    if (first)
        select(first);
}

// The flavour decides what counts as success: a blank error text, or the file's own success test.
bool ReferenceImageChoice::accepts(const UploadedFile& file) const
{
    if (m_flavour.acceptsByErrorText)
        return file.error.value_or(QString()).trimmed().isEmpty();
    return file.isUploadSuccessful();
}

QCoro::Task<bool> ReferenceImageChoice::ensureUploaded()
{
    // A call made during an upload waits for that one and returns its result, rather than sending
    // the file again. This test comes before the look at the choice, so the answer concerns the
    // image being uploaded even if another has been chosen since.
    if (m_running) {
        auto waiting = m_running->future();
        const bool ready = co_await m_scope.whileOpen(std::move(waiting));
        co_return ready;
    }
    const ImageModelPtr image = m_choice.value().value_or(nullptr);
    if (!image)
        co_return false;
    // An image that already has an address needs no upload, so its local file is not looked at.
    if (!image->imageUrl.value_or(QString()).trimmed().isEmpty())
        co_return true;
    const QString path = image->fullPath;
    if (path.isEmpty() || !QFileInfo::exists(path))
        co_return false;
    Completer<bool> done;
    m_running = done;
    auto uploading = upload(image);
    co_await m_scope.whileOpen(std::move(uploading));
    // upload returns nothing and reports its failures itself, so success is read from the address
    // it wrote. The local image is asked, not the choice, which may have changed or been cleared
    // meanwhile.
    const bool ready = !image->imageUrl.value_or(QString()).trimmed().isEmpty();
    // Cleared before the waiters are told, so that a caller resumed by the completion can start a
    // new upload instead of finding the finished one.
    m_running.reset();
    done.complete(ready);
    co_return ready;
}

// Sends one image and writes the returned id and address into that same object. Each kind of
// failure is gathered in `failure` and handled once at the end, and standard exceptions are
// caught, so the uploading flag is lowered on those paths too.
QCoro::Task<> ReferenceImageChoice::upload(ImageModelPtr image)
{
    m_uploading = true;
    const QString key = m_flavour.addonKey;
    const bool clearOnFailure = m_flavour.clearOnFailedUpload;
    // A failed upload clears the choice only while it is still this image.
    auto clearIfStillChosen = [this, image, clearOnFailure] {
        if (clearOnFailure && m_choice.value().value_or(nullptr) == image)
            m_choice.clear();
    };
    std::optional<QString> failure;
    try {
        // The request is this choice's: it is aborted when the choice goes.
        auto sending =
            m_scope.whileOpen([&] { return m_container.find<FileRepository>().uploadFilesAddons({image}, key); });
        const UploadResponse reply = co_await sending;
        const QList<UploadedFile> files = reply.files.value_or(QList<UploadedFile>{});
        if (!reply.success) {
            failure = m_flavour.uploadFailedText();
        } else if (files.isEmpty()) {
            failure = m_flavour.noUploadDataText();
        } else if (const UploadedFile& file = files.first(); accepts(file)) {
            image->fileId = file.id;
            image->imageUrl = file.url;
            // The choice holds the same pointer as before and only the object behind it changed,
            // so followers must be told by hand.
            if (m_choice.value().value_or(nullptr) == image)
                m_choice.refresh();
            // Saved again, even if another image is chosen by now, so that the saved entry carries
            // the server address.
            SavedAddonImagesStore::saveImage(key, image);
        } else {
            failure =
                m_flavour.acceptsByErrorText ? file.error.value_or(QString()).trimmed() : file.resolvedErrorMessage();
        }
    } catch (const std::exception& error) {
        Network::debug(m_flavour.logName + QStringLiteral(" error: ") + errorText(error));
        failure = errorText(error);
    }
    if (failure) {
        clearIfStillChosen();
        fail(*failure);
    }
    m_uploading = false;
}

} // namespace zarvi
