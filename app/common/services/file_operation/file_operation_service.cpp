#include "common/services/file_operation/file_operation_service.h"

#include "common/services/file_operation/last_import_directory_service.h"
#include "platform/file_dialogs.h"
#include "platform/plugins.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace zarvi {

RealFileOperationService::RealFileOperationService(platform::FileDialogs* dialogs) : m_dialogs(dialogs) {}

platform::FileDialogs* RealFileOperationService::dialogs() const
{
    return m_dialogs ? m_dialogs : platform::plugin<platform::FileDialogs>();
}

QString RealFileOperationService::defaultStartFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QStringList RealFileOperationService::nameFilters(FilePickKind kind, const std::optional<QStringList>& extensions)
{
    QStringList patterns;
    if (extensions) {
        for (const QString& ext : *extensions) {
            QString clean = ext.trimmed();
            while (clean.startsWith(QLatin1Char('.')))
                clean.remove(0, 1);
            if (!clean.isEmpty())
                patterns.append(QStringLiteral("*.") + clean);
        }
    }
    if (patterns.isEmpty() && kind == FilePickKind::image) {
        for (const char* ext : {"png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff", "heic"})
            patterns.append(QStringLiteral("*.") + QString::fromLatin1(ext));
    }
    if (patterns.isEmpty())
        return {};
    const QString label = kind == FilePickKind::image ? QStringLiteral("Images") : QStringLiteral("Files");
    return {label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

QCoro::Task<FilePickResult> RealFileOperationService::pickFiles(FilePickKind kind, PickFilesOptions options)
{
    platform::FileDialogs* native = dialogs();
    if (!native)
        throw std::runtime_error("no file dialogs on this platform");
    platform::OpenFilesRequest request;
    request.title = options.dialogTitle.value_or(QString());
    request.startFolder = LastImportDirectoryService::getLastImportDirectory().value_or(defaultStartFolder());
    request.nameFilters = nameFilters(kind, options.allowedExtensions);
    request.allowMultiple = options.allowMultiple;
    const FilePickResult result = native->openFiles(request);
    if (result) {
        for (const QString& path : *result) {
            if (!path.trimmed().isEmpty()) {
                co_await LastImportDirectoryService::saveLastImportDirectory(path);
                break;
            }
        }
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> RealFileOperationService::getDirectoryPath(std::optional<QString> startFolder,
                                                                               std::optional<QString> dialogTitle)
{
    platform::FileDialogs* native = dialogs();
    if (!native)
        throw std::runtime_error("no file dialogs on this platform");
    const std::optional<QString> folder =
        native->chooseDirectory(dialogTitle.value_or(QString()),
                                startFolder && !startFolder->trimmed().isEmpty() ? *startFolder : defaultStartFolder());
    co_return folder;
}

} // namespace zarvi
