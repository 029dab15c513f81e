#include "host_entry_win.h"

#include "command_line_win.h"
#include "process_setup_win.h"
#include "single_instance_win.h"

#include <cstdio>

namespace zarvi::platform::win_impl {

int RunHost(const MainWindowFactory& makeMainWindow, const MessageLoop& runLoop)
{
    SingleInstanceMutex guard;
    switch (guard.acquire()) {
    case SingleInstanceMutex::Result::Failed:
        return 1;
    case SingleInstanceMutex::Result::AlreadyRunning:
        // Found or not (still starting, or gone meanwhile), this start ends.
        ActivateRunningWindow();
        return 0;
    case SingleInstanceMutex::Result::Owner:
        break;
    }

    AttachOrOpenConsole();
    ComApartment apartment;
    SetProcessAppUserModelId();

    std::unique_ptr<HostWindow> window = makeMainWindow ? makeMainWindow(CommandLineArgumentsUtf8()) : nullptr;
    if (!window || !window->Create(kWindowTitle, {10, 10}, {1280, 720})) {
        std::fprintf(stderr, "[Host] cannot create the main window\n");
        std::fflush(stderr);
        // The window (and what it holds of COM) goes before the apartment;
        // the mutex is released so that a later start is possible.
        window.reset();
        apartment.uninitialise();
        guard.release();
        return 1;
    }
    window->SetQuitOnClose(true);

    if (runLoop) {
        runLoop();
    } else {
        MSG message;
        // GetMessage returns -1 on an error (no such case with a null window
        // filter, but it must not spin), 0 for the quit message.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    window.reset();
    apartment.uninitialise();
    guard.release();
    return 0;
}

} // namespace zarvi::platform::win_impl
