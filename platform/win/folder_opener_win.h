#pragma once
// Windows host layer: plain Win32, no Qt.
#include <windows.h>

namespace zarvi::platform::win_impl {

// True when `path` names an existing directory (not a file).
bool IsExistingFolder(const wchar_t* path);

// Shows the folder in the file explorer through the shell (the folder's
// "open" verb, ShellExecuteExW). Anything but an existing folder starts
// nothing: a file would be run. True when the shell took the folder. The
// shell's answer is used rather than explorer.exe's exit code, which is 1
// even after it opened the window.
bool OpenFolderInShell(const wchar_t* folder);

} // namespace zarvi::platform::win_impl
