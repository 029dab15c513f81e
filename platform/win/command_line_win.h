#pragma once
// Windows host layer: plain Win32, no Qt.
#include <string>
#include <vector>

namespace zarvi::platform::win_impl {

// UTF-16 text as UTF-8. No text, and text that is not valid UTF-16 (an
// unpaired surrogate), give the empty string.
std::string WideToUtf8(const wchar_t* text);

// The process's command-line arguments without the program name, in order,
// each as UTF-8 (empty ones kept). Empty when the command line cannot be split.
std::vector<std::string> CommandLineArgumentsUtf8();

// The same for a given command line, split by the system's rule.
std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t* commandLine);

} // namespace zarvi::platform::win_impl
