#pragma once
// Windows host layer: plain Win32, no Qt.
#include <string>
#include <vector>
#include <windows.h>

namespace zarvi::platform::win_impl {

// One argument as the C run-time's command-line parser (and
// CommandLineToArgvW) reads it back unchanged: as it is when it holds no
// space, tab, line break or quote and is not empty; else in quotes, with a
// quote escaped by a backslash and the backslashes before a quote or before
// the closing quote doubled.
std::wstring QuoteCommandLineArgument(const std::wstring& argument);
// The program in quotes, then each quoted argument, separated by spaces.
// Empty when the program cannot be quoted (it holds a quote).
std::wstring BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

// Starts `program` (an existing file, run as it is: no search path, no
// cmd.exe) with `arguments` as a detached process and returns once it has
// started. On failure `error` (when given) gets the system's text. With
// `process` the caller receives the process handle and closes it; without,
// it is closed here.
bool StartDetachedProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                          std::wstring* error = nullptr, HANDLE* process = nullptr);

} // namespace zarvi::platform::win_impl
