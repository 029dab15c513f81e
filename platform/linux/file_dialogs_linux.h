#pragma once
#include "platform/file_dialogs.h"

namespace zarvi::platform::linux_impl {

// File and folder dialogs through QFileDialog.
class LinuxFileDialogs final : public FileDialogs {
    Q_OBJECT
public:
    using FileDialogs::FileDialogs;

    std::optional<QStringList> openFiles(const OpenFilesRequest& request) override;
    std::optional<QString> chooseDirectory(const QString& title, const QString& startFolder) override;
};

} // namespace zarvi::platform::linux_impl
