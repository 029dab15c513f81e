#include "platform/linux/folder_opener_linux.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include <qcoro/qcoroprocess.h>

namespace zarvi::platform::linux_impl {

QCoro::Task<bool> LinuxFolderOpener::openFolder(QString folderPath)
{
    const QFileInfo folder(folderPath.trimmed());
    if (folderPath.trimmed().isEmpty() || !folder.isDir())
        co_return false;
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder.absoluteFilePath()));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        co_return QDesktopServices::openUrl(url);
    auto process = std::make_unique<QProcess>();
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto wrapped = qCoro(*process);
    const bool started = co_await wrapped.start();
    if (!started)
        co_return false;
    // xdg-open hands the folder to the file manager and ends.
    co_await wrapped.waitForFinished(-1);
    co_return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

} // namespace zarvi::platform::linux_impl
