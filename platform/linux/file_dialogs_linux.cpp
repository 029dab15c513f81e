#include "platform/linux/file_dialogs_linux.h"

#include <QApplication>
#include <QFileDialog>

namespace zarvi::platform::linux_impl {

std::optional<QStringList> LinuxFileDialogs::openFiles(const OpenFilesRequest& request)
{
    const QString filter = request.nameFilters.join(QStringLiteral(";;"));
    QWidget* parent = QApplication::activeWindow();
    QStringList chosen;
    if (request.allowMultiple) {
        chosen = QFileDialog::getOpenFileNames(parent, request.title, request.startFolder, filter);
    } else {
        const QString one = QFileDialog::getOpenFileName(parent, request.title, request.startFolder, filter);
        if (!one.isEmpty())
            chosen.append(one);
    }
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

std::optional<QString> LinuxFileDialogs::chooseDirectory(const QString& title, const QString& startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, startFolder);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace zarvi::platform::linux_impl
