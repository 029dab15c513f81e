// The Windows host layer's test program. Without arguments it runs every
// case; with a case name only that one. The host modes are the processes the
// single-instance cases start.
#include "win32_api.h"
#include "win_check.h"

#include <cstring>
#include <cwchar>

namespace zarvi::win_test {

std::vector<Case>& cases()
{
    static std::vector<Case> all;
    return all;
}

int& failures()
{
    static int count = 0;
    return count;
}

std::wstring ownPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// single_instance_win_test.cpp
int runHostMode(const std::wstring& mode);
bool isHostMode(const std::wstring& argument);
// process_setup_win_test.cpp
int runConsoleMode(const std::wstring& mode);
bool isConsoleMode(const std::wstring& argument);
// external_editor_win_test.cpp
bool isEditorStandIn();
int runAsEditorStandIn();

} // namespace zarvi::win_test

int main()
{
    using namespace zarvi::win_test;
    // A copy named like the external editor only records how it was started.
    if (isEditorStandIn())
        return runAsEditorStandIn();
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const std::wstring first = arguments && count > 1 ? arguments[1] : L"";
    const std::wstring second = arguments && count > 2 ? arguments[2] : L"";
    if (arguments)
        ::LocalFree(arguments);
    if (isHostMode(first))
        return runHostMode(first);
    if (isConsoleMode(first))
        return runConsoleMode(second);

    int failedCases = 0;
    int ran = 0;
    for (const Case& testCase : cases()) {
        std::wstring name(testCase.name, testCase.name + std::strlen(testCase.name));
        if (!first.empty() && name != first)
            continue;
        ++ran;
        std::printf("[ RUN      ] %s\n", testCase.name);
        std::fflush(stdout);
        failures() = 0;
        testCase.run();
        std::printf("%s %s\n", failures() ? "[  FAILED  ]" : "[       OK ]", testCase.name);
        std::fflush(stdout);
        if (failures())
            ++failedCases;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no case named %ls\n", first.c_str());
        return 2;
    }
    std::printf("%d cases, %d failed\n", ran, failedCases);
    return failedCases ? 1 : 0;
}
