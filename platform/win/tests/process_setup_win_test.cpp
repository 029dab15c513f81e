#include "process_setup_win.h"
#include "win32_api.h"
#include "win_check.h"

#include <cstdio>
#include <string>

using namespace zarvi::platform::win_impl;

namespace zarvi::win_test {

namespace {

constexpr DWORD kHangGuardMs = 180000;
const std::wstring kConsoleMode = L"--console";

// Exit codes of the console processes.
enum ConsoleOutcome : DWORD {
    kHasConsoleAsExpected = 0,
    kConsoleBefore = 10,
    kWrongConsoleAfter = 11,
    kStdoutFailed = 12,
    kStderrFailed = 13,
    kStartFailed = 14,
    kNotDebugged = 15,
};

bool hasConsole()
{
    return ::GetConsoleCP() != 0;
}

// kHasConsoleAsExpected, or which stream failed. (Wine's C++ streams fail on
// a console made after start, so only the C streams are checked.)
DWORD writeToEveryStream()
{
    if (std::fprintf(stdout, "console line (stdout)\n") <= 0 || std::fflush(stdout) != 0)
        return kStdoutFailed;
    if (std::fprintf(stderr, "console line (stderr)\n") <= 0 || std::fflush(stderr) != 0)
        return kStderrFailed;
    return kHasConsoleAsExpected;
}

// Starts this program without a console, in `mode`; its exit code. Under a
// debugger, this process is the debugger and runs the debug loop until the
// child ends.
DWORD runDetached(const std::wstring& mode, bool debugged = false)
{
    std::wstring commandLine = L"\"" + ownPath() + L"\" " + kConsoleMode + L" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const DWORD flags = DETACHED_PROCESS | (debugged ? DEBUG_ONLY_THIS_PROCESS : 0);
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                          &process))
        return kStartFailed;
    bool ended = !debugged;
    while (!ended) {
        DEBUG_EVENT event{};
        if (!::WaitForDebugEvent(&event, kHangGuardMs))
            break;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
            ::CloseHandle(event.u.CreateProcessInfo.hFile);
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
            ::CloseHandle(event.u.LoadDll.hFile);
        // Breakpoints are the system's own first one; other exceptions go
        // back to the child unhandled.
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
            event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
            status = DBG_EXCEPTION_NOT_HANDLED;
        ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT && event.dwProcessId == process.dwProcessId;
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    DWORD code = kStartFailed;
    if (::WaitForSingleObject(process.hProcess, kHangGuardMs) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.hProcess, &code);
    else
        ::TerminateProcess(process.hProcess, kStartFailed);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

} // namespace

bool isConsoleMode(const std::wstring& argument)
{
    return argument == kConsoleMode;
}

// parent: makes a console of its own and runs the other modes under it, the
// first failure its exit code. attach: started by a process with a console,
// takes that console. open: a console of its own. none: started by a process
// without a console (no debugger attached), it has none. debugged: started
// by a debugger without a console, it opens one.
int runConsoleMode(const std::wstring& mode)
{
    if (hasConsole())
        return kConsoleBefore;
    if (mode == L"debugged")
        return int(runDetached(L"debugged-leaf", true));
    if (mode == L"parent") {
        if (!::AllocConsole())
            return kStartFailed;
        for (const wchar_t* child : {L"attach", L"open", L"none", L"debugged"}) {
            const DWORD code = runDetached(child);
            if (code != kHasConsoleAsExpected)
                return int(code);
        }
        return kHasConsoleAsExpected;
    }
    if (mode == L"none")
        return int(runDetached(L"none-leaf"));
    if (mode == L"debugged-leaf" && !::IsDebuggerPresent())
        return kNotDebugged;
    if (mode == L"open")
        OpenDebugConsole();
    else
        AttachOrOpenConsole();
    const bool expectConsole = mode != L"none-leaf";
    if (hasConsole() != expectConsole)
        return kWrongConsoleAfter;
    return expectConsole ? int(writeToEveryStream()) : int(kHasConsoleAsExpected);
}

} // namespace zarvi::win_test

using namespace zarvi::win_test;

WIN_TEST(ConsoleIsTheParentsOrANewOneOrNone)
{
    // A process without a console makes one, so that its children have a
    // parent console whatever this program was started with.
    CHECK_EQ(int(runDetached(L"parent")), int(kHasConsoleAsExpected));
}

WIN_TEST(ComApartmentIsSingleThreadedAndBalanced)
{
    // A thread of its own: the apartment of the main thread stays untouched.
    struct Result {
        bool initialised = false;
        APTTYPE type = APTTYPE_MTA;
        bool uninitialisedAfter = false;
        bool otherModelRefused = false;
    } result;
    HANDLE thread = ::CreateThread(
        nullptr, 0,
        [](void* data) -> DWORD {
            auto* out = static_cast<Result*>(data);
            {
                ComApartment apartment;
                out->initialised = apartment.initialised();
                APTTYPEQUALIFIER qualifier{};
                ::CoGetApartmentType(&out->type, &qualifier);
            }
            // Left again: the thread takes the multithreaded model now.
            const HRESULT again = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            out->uninitialisedAfter = again == S_OK;
            {
                // A thread already in another model keeps it and is not
                // uninitialised by the object.
                ComApartment refused;
                out->otherModelRefused = !refused.initialised();
            }
            if (SUCCEEDED(again))
                ::CoUninitialize();
            return 0;
        },
        &result, 0, nullptr);
    REQUIRE(thread != nullptr);
    ::WaitForSingleObject(thread, kHangGuardMs);
    ::CloseHandle(thread);
    CHECK(result.initialised);
    CHECK(result.type == APTTYPE_STA || result.type == APTTYPE_MAINSTA);
    CHECK(result.uninitialisedAfter);
    CHECK(result.otherModelRefused);
}

WIN_TEST(ProcessTakesTheAppUserModelId)
{
    CHECK(SetProcessAppUserModelId());
    PWSTR id = nullptr;
    // Wine sets the identity but cannot read it back (E_NOTIMPL).
    const HRESULT read = ::GetCurrentProcessExplicitAppUserModelID(&id);
    if (read != E_NOTIMPL) {
        REQUIRE(SUCCEEDED(read) && id);
        CHECK(std::wstring(id) == kAppUserModelId);
        ::CoTaskMemFree(id);
    }
}
