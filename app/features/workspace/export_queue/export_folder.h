#pragma once
// Where a finished export went: its folder, the short name shown for it,
// the status line of a finished export row, and opening the folder in the
// system's file manager (through the platform's FolderOpener).
#include <QString>
#include <QVariantMap>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// The saved file's folder; else the trimmed target folder; else none.
std::optional<QString> resolveExportFolderPath(const QString& savedPath,
                                               const std::optional<QString>& targetDirectory = std::nullopt);
// "../" and the last component of the normalised path ("" when it has none).
QString formatExportFolderShortName(const QString& folderPath);
// "Saved to: ../<folder>", or "File exported" when no folder is known.
QString exportSuccessFolderStatusLabel(const QString& savedPath,
                                       const std::optional<QString>& targetDirectory = std::nullopt);
// Opens the folder; false for a blank path, a path that is not an existing
// folder (a file would be run), no registered opener, or a refusal.
QCoro::Task<bool> openExportFolder(QString folderPath);

// The text of `key` in the current locale, or `key` itself when the tree
// has none (failure texts that are already messages).
QString exportText(const QString& key, const QVariantMap& data = {});

} // namespace zarvi
