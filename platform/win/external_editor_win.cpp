/*
 * Locates the editor's executable, either by searching or from a picked path. The search goes from
 * the program folders' environment variables to the "Adobe" folder of each root and tests each
 * matching folder for the executable. A path is returned only after the disk confirmed that the
 * file exists.
 */
#include "external_editor_win.h"

#include "win32_api.h"

#include <cwchar>

namespace zarvi::platform::win_impl {
namespace {

std::wstring environmentValue(const wchar_t* name)
{
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), DWORD(value.size()));
        if (length == 0)
            return {};
        // On success the length leaves out the terminator and is below the buffer's size. A value
        // of 300 characters first gives 301 for the 260-character buffer, then 300 for one of 301.
        // The loop also covers a value that grows between calls.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length); // the size the value needs, its terminator included
    }
}

bool isExistingFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring joined(const std::wstring& folder, const std::wstring& name)
{
    // Avoids a doubled separator for a root such as "C:\", which joins to "C:\Adobe".
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        return folder + name;
    return folder + L'\\' + name;
}

std::wstring lastComponent(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring asciiLower(std::wstring text)
{
    // Only A to Z change, so the result does not depend on the user's locale.
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    return text;
}

} // namespace

std::vector<std::wstring> ProgramFilesRoots()
{
    const struct {
        const wchar_t* variable;
        const wchar_t* fallback;
    } places[] = {{L"ProgramFiles", L"C:\\Program Files"}, {L"ProgramFiles(x86)", L"C:\\Program Files (x86)"}};
    std::vector<std::wstring> roots;
    for (const auto& place : places) {
        std::wstring root = environmentValue(place.variable);
        if (root.empty())
            root = place.fallback;
        // In a 32-bit process both variables name the same folder; listing it twice would find
        // each editor twice.
        bool seen = false;
        for (const std::wstring& earlier : roots)
            seen = seen || sameIgnoringCase(earlier, root);
        if (!seen)
            roots.push_back(root);
    }
    return roots;
}

std::vector<std::wstring> FindEditorInstallsUnder(const std::vector<std::wstring>& roots)
{
    std::vector<std::wstring> found;
    const size_t prefixLength = std::wcslen(kEditorFolderPrefix);
    for (const std::wstring& root : roots) {
        if (root.empty())
            continue;
        const std::wstring adobe = joined(root, L"Adobe");
        WIN32_FIND_DATAW entry{};
        HANDLE search =
            ::FindFirstFileExW(joined(adobe, L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            // `continue` in a do-while goes to its condition, so the search still advances to the
            // next entry.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                continue;
            if (std::wcsncmp(entry.cFileName, kEditorFolderPrefix, prefixLength) != 0)
                continue;
            const std::wstring executable = joined(joined(adobe, entry.cFileName), kEditorExecutableName);
            if (isExistingFile(executable))
                found.push_back(executable);
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    return found;
}

std::vector<std::wstring> FindEditorInstalls()
{
    return FindEditorInstallsUnder(ProgramFilesRoots());
}

std::wstring EditorExecutableAt(const std::wstring& path)
{
    if (path.empty())
        return {};
    // A picked "PHOTOSHOP.EXE" is returned as given. Another file, say "setup.exe", is tried as a
    // folder below, where nothing exists, and gives the empty string.
    if (isExistingFile(path) && asciiLower(lastComponent(path)) == L"photoshop.exe")
        return path;
    const std::wstring inside = joined(path, kEditorExecutableName);
    if (isExistingFile(inside))
        return inside;
    return {};
}

} // namespace zarvi::platform::win_impl
