/*
 * Splits the process's command line with the system's parser and converts each argument after the
 * program name from UTF-16 to UTF-8.
 */
#include "command_line_win.h"

#include "win32_api.h"

namespace zarvi::platform::win_impl {

std::string WideToUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    // The length includes the terminator; the flag makes an unpaired
    // surrogate an error instead of a replacement character.
    const int withTerminator =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // For "ab" the call gives 3 and `length` is 2; a failed call gives 0 and ends as -1, so
    // failure and empty text both leave below.
    const int length = withTerminator - 1;
    if (length <= 0)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    const int characters = static_cast<int>(::wcslen(text));
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, characters, utf8.data(), length, nullptr, nullptr) !=
        length)
        return {};
    return utf8;
}

std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t* commandLine)
{
    std::vector<std::string> arguments;
    if (!commandLine)
        return arguments;
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(commandLine, &count);
    if (!split)
        return arguments;
    // An argument that cannot be converted stays as an empty string, so later ones keep their
    // positions.
    for (int i = 1; i < count; ++i)
        arguments.push_back(WideToUtf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    return CommandLineArgumentsUtf8(::GetCommandLineW());
}

} // namespace zarvi::platform::win_impl
