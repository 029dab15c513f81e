/*
 * Works out which folder a finished export landed in and turns it into text for the export row.
 * exportSuccessFolderStatusLabel chains the steps: resolve the folder, shorten it, then look up
 * the translated line, with a general text when no folder is known. openExportFolder is separate
 * and hands an existing folder to the platform's opener. Nothing here keeps state between calls.
 */
#include "features/workspace/export_queue/export_folder.h"

#include "localization/translated_string.h"
#include "platform/folder_opener.h"
#include "platform/plugins.h"

#include <QDir>
#include <QFileInfo>

namespace zarvi {

QString exportText(const QString& key, const QVariantMap& data)
{
    const std::optional<QString> text = getTranslatedString(key, data);
    // A translation that exists but is empty counts as missing, so a row shows the key rather than
    // a blank line.
    return text && !text->isEmpty() ? *text : key;
}

std::optional<QString> resolveExportFolderPath(const QString& savedPath, const std::optional<QString>& targetDirectory)
{
    const QString saved = savedPath.trimmed();
    // The saved file wins over the chosen target: "/out/a.png" with target "/tmp" gives "/out". A
    // blank target counts as none.
    if (!saved.isEmpty())
        return QFileInfo(saved).path();
    const QString target = targetDirectory.value_or(QString()).trimmed();
    if (!target.isEmpty())
        return target;
    return std::nullopt;
}

QString formatExportFolderShortName(const QString& folderPath)
{
    // The whole folder, cleaned: a last name alone ("../Exports") reads like
    // a path relative to somewhere and does not say which Exports it was.
    // Either separator: the folder may be a Windows path on any build.
    const QString trimmed = folderPath.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Remembered before the separators are unified, so that the result can be given back in the
    // style it came in.
    const bool windows = trimmed.contains(QLatin1Char('\\'));
    QString normal = QDir::cleanPath(QString(trimmed).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // "C:\" becomes "C:/", which cleanPath may cut to "C:" where drives are not known; the slash
    // is put back and the result is "C:\" again.
    if (normal.size() == 2 && normal.endsWith(QLatin1Char(':')))
        normal.append(QLatin1Char('/')); // a drive's root keeps its separator
    const bool root = normal == QLatin1String("/") || (normal.size() == 3 && normal.endsWith(QLatin1String(":/")));
    if (!root && normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return windows ? normal.replace(QLatin1Char('/'), QLatin1Char('\\')) : normal;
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
    // Checked again at the moment of opening, since the folder may have gone since the export
    // ended.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        co_return false;
    platform::FolderOpener* opener = platform::plugin<platform::FolderOpener>();
    if (!opener)
        co_return false;
    co_return co_await opener->openFolder(path);
}

} // namespace zarvi
