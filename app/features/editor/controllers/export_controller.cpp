/*
 * Turns one image into a file in the user's chosen folder, and remembers that folder. exportImage
 * copies the form's values, has the service convert the picture, settles the extension and a clean
 * base name, then writes the file and notifies. The folder field is filled from the store at init
 * and written back by selectDirectory. An export may outlive the controller, so its running count
 * is reached through a guarded pointer once the waiting is over.
 */
#include "features/editor/controllers/export_controller.h"

#include "common/services/file_operation/file_operation_service.h"
#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "features/services/export/unified_export_service.h"
#include "localization/locale_settings.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/z_loaders.h"
#include "utils/response/export_response.h"
#include "utils/storage/kept_file_writer.h"
#include "utils/storage/key_value_store.h"

#include <QDebug>
#include <QPointer>

namespace zarvi {

namespace {

bool isImageExtension(const QString& extension)
{
    // An extension that reduces to nothing is refused. The two names at the end are accepted in
    // addition to the picture and export lists.
    const QString plain = kept_files::plainExtension(extension.trimmed());
    if (plain.isEmpty())
        return false;
    return ZImageUtils::supportedImageExtensions().contains(plain) || ExportController::formats().contains(plain) ||
           plain == QLatin1String("heif") || plain == QLatin1String("avif");
}

} // namespace

const QStringList& ExportController::formats()
{
    // Built once, at the first call, and kept for the life of the program, so callers may hold the
    // reference.
    static const QStringList list = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                     QStringLiteral("tif"), QStringLiteral("tiff")};
    return list;
}

ExportController::ExportController(ServiceContainer& container, QObject* parent)
    : ExportController(container, Options{}, parent)
{
}

ExportController::ExportController(ServiceContainer& container, Options options, QObject* parent)
    : Controller(parent), m_container(container), m_options(options)
{
}

ExportController& ExportController::ensureRegistered(ServiceContainer& container)
{
    // Later calls find the same instance, so the name, folder and format fields keep their values
    // from one opening of the dialog to the next.
    if (!container.isRegistered<ExportController>())
        container.put<ExportController>(new ExportController(container), true);
    return container.find<ExportController>();
}

FileRepository& ExportController::files() const
{
    return m_options.files ? *m_options.files : m_container.find<FileRepository>();
}

KeyValueStore& ExportController::store() const
{
    return m_options.store ? *m_options.store : m_container.find<KeyValueStore>();
}

void ExportController::onInit()
{
    // The directory kept by UnifiedExportService comes first; this controller's own key is read
    // only when there is none.
    if (const std::optional<QString> last = UnifiedExportService::getLastExportDirectory(store()))
        folder.set(*last);
    else
        folder.set(store().readString(QString::fromLatin1(kExportDirectoryKey)));
}

void ExportController::updateFileNameFromImage(const std::optional<QString>& name)
{
    if (!name || name->isEmpty())
        return;
    // Only the last dot counts: "trip.v2.png" gives "trip.v2", "scan" stays whole, and ".png"
    // gives an empty name.
    const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
    fileName.set(dot < 0 ? *name : name->left(dot));
}

QString ExportController::extensionFor(const QString& replyFormat, const QString& chosenFormat)
{
    // A reply format of " png " gives "png"; an empty one falls back to the chosen "jpg".
    if (isImageExtension(replyFormat))
        return replyFormat.trimmed().toLower();
    return chosenFormat.trimmed().toLower();
}

QCoro::Task<std::optional<QString>> ExportController::exportImage(ImageEntity image, QString path)
{
    // With no check set the export proceeds. An invalid form ends here, before anything is counted
    // or sent.
    if (validateForm && !validateForm())
        co_return std::nullopt;
    // The export goes on when the page closes (the user asked for the
    // file), so it is not awaited through the scope; only the count of
    // running exports is this controller's.
    QPointer<ExportController> self(this);
    // The fields are copied before the first wait, because the user may edit them or the
    // controller may be gone afterwards. Code past that point should use locals and static
    // helpers, and touch members only through self.
    const QString chosen = format.value().toLower();
    const QString targetFolder = folder.value();
    const QString targetName = fileName.value();
    ++m_running;
    std::optional<QString> written;
    try {
        // An image without a remote id is sent with an empty one.
        auto sending = files().exportFile({path}, image.remoteId.value_or(QString()), chosen);
        const ExportResponse reply = co_await sending;
        // An error text counts as failure even beside a true success; it is shown as it came, or
        // replaced by the general message when there is none.
        if (!reply.success || reply.error) {
            ZLoaders::errorSnackBar(t().general().notifications(), reply.error.value_or(t().export_().exportFailed()));
        } else if (!reply.file) {
            ZLoaders::errorSnackBar(t().general().notifications(), t().export_().exportFailed());
        } else {
            ExportedFile file = *reply.file;
            // The extension is settled first because cleaning the base name takes it into account.
            file.format = extensionFor(file.format, chosen);
            // The name the user typed, made safe for any file system.
            const QString base = kept_files::sanitizeBaseName(targetName, file.format);
            auto saving = ZImageUtils::saveExportedFile(file, targetFolder, base);
            // Set only when the save has returned, so a failed download or write still yields no
            // path.
            written = co_await saving;
            ZLoaders::successSnackBar(t().general().notifications(), t().export_().exportSucceeded());
        }
    } catch (const std::exception& error) {
        // The technical text goes to the log, while the user gets the general failure message.
        qWarning().noquote() << QStringLiteral("export image error: ") + QString::fromUtf8(error.what());
        ZLoaders::errorSnackBar(t().general().notifications(), t().export_().exportFailed());
    }
    // Runs after success, refusal and caught failure alike, to balance the increment above.
    if (self)
        --m_running;
    co_return written;
}

QCoro::Task<> ExportController::selectDirectory()
{
    auto* dialogs = m_container.findOrNull<IFileOperationService>();
    if (!dialogs)
        co_return;
    auto picking = whileOpen(dialogs->getDirectoryPath(UnifiedExportService::getLastExportDirectory(store())));
    const std::optional<QString> picked = co_await picking;
    // A cancelled dialog or a blank path keeps the current folder.
    if (!picked || picked->trimmed().isEmpty())
        co_return;
    const QString chosen = picked->trimmed();
    // The field and this controller's key are updated before the wait, so they hold the choice
    // even while the shared directory, which onInit prefers, is still being saved.
    folder.set(chosen);
    store().write(QString::fromLatin1(kExportDirectoryKey), chosen);
    auto remembering = UnifiedExportService::saveLastExportDirectory(store(), chosen);
    co_await remembering;
}

} // namespace zarvi
