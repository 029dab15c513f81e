#pragma once
// Windows build only (Qt side, not compiled on Linux).
#include <QPointer>
#include <functional>
#include <windows.h>

namespace zarvi::engine {
class PluginRegistrar;
} // namespace zarvi::engine

namespace zarvi::platform::win_impl {

class WinWindowManager;
class WinWindowTheme;

// The plugins the host keeps feeding with its window's messages.
struct WindowsPlugins {
    QPointer<WinWindowManager> windowManager;
    QPointer<WinWindowTheme> windowTheme;
};

// Registers the Windows implementation of every platform interface;
// `mainWindow` names the program's top-level window when there is one.
WindowsPlugins registerWindowsPlugins(engine::PluginRegistrar* registrar, std::function<HWND()> mainWindow);

} // namespace zarvi::platform::win_impl
