#include "folder_opener_win.h"

#include <shellapi.h>

namespace zarvi::platform::win_impl {

bool IsExistingFolder(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OpenFolderInShell(const wchar_t* folder)
{
    if (!IsExistingFolder(folder))
        return false;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The call returns once the shell handed the folder on; no process
    // handle is kept.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = folder;
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) != FALSE;
}

} // namespace zarvi::platform::win_impl
