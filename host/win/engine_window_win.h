#pragma once
// Windows build only: the engine in the Win32 host window of platform/win.
#include "engine/engine_project.h"
#include "platform/win/host_window_win.h"
#include "platform/win/register_windows_plugins.h"

#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace zarvi::engine {
class ViewController;
} // namespace zarvi::engine

namespace zarvi::host::win {

// The host window that runs the engine: creating it creates the engine and
// its view from the project, registers the Windows plugins, admits the drop
// messages on itself and the view, embeds the view's native window as its
// child content and shows itself when the engine has drawn its first frame.
// Its messages reach the window manager plugin first (close interception,
// minimum size), a change of the system's fonts reloads the engine's, and
// a change of the settings rereads the app mode.
class EngineWindow final : public platform::win_impl::HostWindow {
public:
    explicit EngineWindow(engine::EngineProject project);
    ~EngineWindow() override;

    engine::ViewController* viewController() const { return m_controller.get(); }
    // Runs `work` once the window has been shown on the first frame (at once
    // when that has happened).
    void afterFirstFrame(std::function<void()> work);

protected:
    LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnDestroy() override;

private:
    void showOnFirstFrame();

    engine::EngineProject m_project;
    std::unique_ptr<engine::ViewController> m_controller;
    // The host window as Qt sees it: the view's parent.
    std::unique_ptr<QWindow> m_hostForQt;
    platform::win_impl::WindowsPlugins m_plugins;
    bool m_shown = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
};

} // namespace zarvi::host::win
