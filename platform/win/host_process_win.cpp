// Windows build only (not compiled on Linux): the process set-up the Windows
// host does before creating its window.
#include <cstdio>
#include <io.h>
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

namespace zarvi::platform::win_impl {

// Output goes to the console of the parent, or to a new one when a debugger
// is attached.
void attachConsole()
{
    if (::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!::IsDebuggerPresent() || !::AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
}

void prepareProcess()
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ::SetCurrentProcessExplicitAppUserModelID(L"com.zarvi.desktop");
    // Let drops from processes of another integrity level through.
    for (UINT message : {0x0233u, 0x004Au, 0x0049u, 0x0047u, 0x0048u})
        ::ChangeWindowMessageFilter(message, MSGFLT_ADD);
}

void finishProcess()
{
    ::CoUninitialize();
}

} // namespace zarvi::platform::win_impl
