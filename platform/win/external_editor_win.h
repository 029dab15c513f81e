#pragma once
// Windows host layer: plain Win32, no Qt.
#include <string>
#include <vector>

namespace zarvi::platform::win_impl {

// The external image editor's executable name, as installers write it.
inline constexpr const wchar_t* kEditorExecutableName = L"Photoshop.exe";
// Install folders inside "<Program Files>\Adobe" begin with this (exact case).
inline constexpr const wchar_t* kEditorFolderPrefix = L"Adobe Photoshop";

// The folders the editor installs under: the variables "ProgramFiles" and
// "ProgramFiles(x86)", in this order, each "C:\Program Files" or
// "C:\Program Files (x86)" when unset or empty. A root equal to an earlier
// one (in any letter case) is left out.
std::vector<std::wstring> ProgramFilesRoots();

// The editor executables under "<root>\Adobe" of each root: every direct
// entry that is a folder whose name begins with kEditorFolderPrefix (exact
// case) and that holds the file kEditorExecutableName, as
// "<root>\Adobe\<folder>\Photoshop.exe", in the order the roots are given
// and the folders are listed. Missing or unreadable folders give nothing.
std::vector<std::wstring> FindEditorInstallsUnder(const std::vector<std::wstring>& roots);
// The same under ProgramFilesRoots().
std::vector<std::wstring> FindEditorInstalls();

// The executable a picked path names: the path when it is an existing file
// whose last component is "photoshop.exe" in any letter case, else
// "<path>\Photoshop.exe" when that is an existing file; empty otherwise.
std::wstring EditorExecutableAt(const std::wstring& path);

} // namespace zarvi::platform::win_impl
