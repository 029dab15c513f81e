#pragma once
// Windows build only (Qt side, not compiled on Linux): the shell's own ways
// to a folder, an address and the external editor.
#include "platform/external_editor.h"
#include "platform/folder_opener.h"
#include "platform/url_launcher.h"

namespace zarvi::platform::win_impl {

// An existing folder in the file explorer (OpenFolderInShell).
class WinFolderOpener final : public FolderOpener {
    Q_OBJECT
public:
    using FolderOpener::FolderOpener;
    QCoro::Task<bool> openFolder(QString folderPath) override;
};

// http and https addresses (and mailto) through the shell's "open" verb,
// which starts the user's default browser; other schemes are refused, so
// no address can name a program to run.
class WinUrlLauncher final : public UrlLauncher {
    Q_OBJECT
public:
    using UrlLauncher::UrlLauncher;
    bool launchUrl(const QUrl& url) override;
};

// The editor's installs under the Program Files folders and the executable
// a picked path names (external_editor_win.h).
class WinExternalEditor final : public ExternalEditor {
    Q_OBJECT
public:
    using ExternalEditor::ExternalEditor;
    bool canLaunch() const override { return true; }
    QCoro::Task<QStringList> installCandidates() override;
    QCoro::Task<QString> executableAt(QString path) override;
};

} // namespace zarvi::platform::win_impl
