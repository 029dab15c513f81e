#pragma once
// Windows host layer: plain Win32, no Qt.
#include "host_window_win.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarvi::platform::win_impl {

// Makes the main window for the command-line arguments (UTF-8, without the
// program name); the host creates it.
using MainWindowFactory = std::function<std::unique_ptr<HostWindow>(const std::vector<std::string>& arguments)>;

// Runs the thread's messages until the quit message.
using MessageLoop = std::function<void()>;

// The whole run of the Windows executable, what wWinMain does: the
// single-instance mutex (a second start activates the running window and
// returns 0), the console, the COM apartment and the taskbar identity, the
// main window titled "Zarvi" at (10, 10) with 1280 x 720, the message loop
// (`runLoop`, else GetMessage and DispatchMessage until WM_QUIT).
// Returns the exit code: 0, or 1 when the mutex or the window cannot be made.
int RunHost(const MainWindowFactory& makeMainWindow, const MessageLoop& runLoop = {});

} // namespace zarvi::platform::win_impl
