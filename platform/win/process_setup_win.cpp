#include "process_setup_win.h"

#include "win32_api.h"

#include <cstdio>
#include <io.h>
#include <iostream>

namespace zarvi::platform::win_impl {

void AttachOrOpenConsole()
{
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A GUI program started from a prompt has no standard streams: give
        // the missing ones the console's (a redirected stream stays as it is).
        FILE* reopened = nullptr;
        if (_fileno(stdout) < 0)
            freopen_s(&reopened, "CONOUT$", "w", stdout);
        if (_fileno(stderr) < 0)
            freopen_s(&reopened, "CONOUT$", "w", stderr);
        std::ios::sync_with_stdio();
        return;
    }
    if (::IsDebuggerPresent())
        OpenDebugConsole();
}

void OpenDebugConsole()
{
    if (!::AllocConsole())
        return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    // The C++ stream objects write through the C streams again.
    std::ios::sync_with_stdio();
    std::cout.clear();
    std::cerr.clear();
    std::wcout.clear();
    std::wcerr.clear();
}

ComApartment::ComApartment()
{
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already a single-threaded apartment, which still needs its
    // balancing uninitialise. RPC_E_CHANGED_MODE: another model, not ours.
    m_initialised = SUCCEEDED(result);
}

ComApartment::~ComApartment()
{
    uninitialise();
}

void ComApartment::uninitialise()
{
    if (!m_initialised)
        return;
    ::CoUninitialize();
    m_initialised = false;
}

bool SetProcessAppUserModelId(const wchar_t* id)
{
    return SUCCEEDED(::SetCurrentProcessExplicitAppUserModelID(id));
}

} // namespace zarvi::platform::win_impl
