/*
 * Checks that only an existing folder passes for opening, while files, missing paths, empty text
 * and null are refused. A small folder with one file in it supplies the real paths.
 */
#include "folder_opener_win.h"
#include "win_check.h"

#include <string>

using namespace zarvi::platform::win_impl;

namespace {

// A folder and a file of the test's own in the temporary folder, removed afterwards.
struct Scratch {
    std::wstring folder;
    std::wstring file;
    Scratch()
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"zarvi-open-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(folder.c_str(), nullptr);
        file = folder + L"\\photo.jpg";
        // The file may be empty, but it has to exist: otherwise its refusal would only repeat the
        // case of a missing path.
        HANDLE handle =
            ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
    ~Scratch()
    {
        ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(folder.c_str());
    }
};

} // namespace

// The real folder goes to IsExistingFolder alone. OpenFolderInShell gets just the inputs it must
// refuse, so a passing run opens no window.
WIN_TEST(OnlyAnExistingFolderIsOpenedAFileIsNeverRun)
{
    Scratch scratch;
    CHECK(IsExistingFolder(scratch.folder.c_str()));
    CHECK(!IsExistingFolder(scratch.file.c_str()));
    CHECK(!IsExistingFolder((scratch.folder + L"\\gone").c_str()));
    CHECK(!IsExistingFolder(L""));
    CHECK(!IsExistingFolder(nullptr));
    // Refused before the shell is asked: nothing is started.
    CHECK(!OpenFolderInShell(scratch.file.c_str()));
    CHECK(!OpenFolderInShell((scratch.folder + L"\\gone").c_str()));
    CHECK(!OpenFolderInShell(L""));
    CHECK(!OpenFolderInShell(nullptr));
}
