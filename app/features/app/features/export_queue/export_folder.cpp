#include "features/app/features/export_queue/export_folder.h"

#include "localization/translated_string.h"
#include "platform/folder_opener.h"
#include "platform/plugins.h"

#include <QDir>
#include <QFileInfo>

namespace zarvi {

QString exportText(const QString& key, const QVariantMap& data)
{
    const std::optional<QString> text = getTranslatedString(key, data);
    return text && !text->isEmpty() ? *text : key;
}

std::optional<QString> resolveExportFolderPath(const QString& savedPath, const std::optional<QString>& targetDirectory)
{
    const QString saved = savedPath.trimmed();
    if (!saved.isEmpty())
        return QFileInfo(saved).path();
    const QString target = targetDirectory.value_or(QString()).trimmed();
    if (!target.isEmpty())
        return target;
    return std::nullopt;
}

QString formatExportFolderShortName(const QString& folderPath)
{
    // Either separator: the folder may be a Windows path on any build.
    QString normal = folderPath.trimmed();
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    normal = QDir::cleanPath(normal);
    while (normal.size() > 1 && normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    const QString last = normal.section(QLatin1Char('/'), -1);
    return last.isEmpty() || last == QLatin1String(".") ? QString() : QStringLiteral("../") + last;
}

QString exportSuccessFolderStatusLabel(const QString& savedPath, const std::optional<QString>& targetDirectory)
{
    const std::optional<QString> folder = resolveExportFolderPath(savedPath, targetDirectory);
    if (!folder)
        return exportText(QStringLiteral("general.downloaded"));
    return exportText(QStringLiteral("general.exportSavedToFolder"),
                      {{QStringLiteral("folder"), formatExportFolderShortName(*folder)}});
}

QCoro::Task<bool> openExportFolder(QString folderPath)
{
    const QString path = folderPath.trimmed();
    if (path.isEmpty() || !QFileInfo(path).isDir())
        co_return false;
    platform::FolderOpener* opener = platform::plugin<platform::FolderOpener>();
    if (!opener)
        co_return false;
    co_return co_await opener->openFolder(path);
}

} // namespace zarvi
