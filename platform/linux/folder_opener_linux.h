#pragma once
#include "platform/folder_opener.h"

namespace zarvi::platform::linux_impl {

// The desktop's file manager through xdg-open (awaited: its exit code
// tells), or Qt's desktop services where xdg-open is missing.
class LinuxFolderOpener final : public FolderOpener {
    Q_OBJECT
public:
    using FolderOpener::FolderOpener;

    QCoro::Task<bool> openFolder(QString folderPath) override;
};

} // namespace zarvi::platform::linux_impl
