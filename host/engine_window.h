#pragma once
#include "engine/engine_project.h"
#include "host/host_window.h"

#include <functional>
#include <memory>
#include <vector>

namespace zarvi::engine {
class PluginRegistrar;
class ViewController;
} // namespace zarvi::engine

namespace zarvi::host {

using PluginRegistration = std::function<void(engine::PluginRegistrar*)>;

// The host window that runs the engine: creates the engine and its view from
// the project, registers the native plugins, hosts the view and shows itself
// when the engine has drawn its first frame.
class EngineWindow : public HostWindow {
    Q_OBJECT
public:
    EngineWindow(engine::EngineProject project, PluginRegistration registerPlugins, platform::ScreenInfo* screens,
                 platform::WindowTheme* theme);
    ~EngineWindow() override;

    engine::ViewController* viewController() const { return m_controller.get(); }
    void showOnFirstFrame();
    // Runs `work` once the window has been shown on the first frame (at once
    // when that has happened): for what the first frame need not wait for.
    void afterFirstFrame(std::function<void()> work);

protected:
    bool onCreate() override;
    void onDestroy() override;
    bool event(QEvent* event) override;

private:
    engine::EngineProject m_project;
    PluginRegistration m_registerPlugins;
    std::unique_ptr<engine::ViewController> m_controller;
    bool m_shown = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
};

} // namespace zarvi::host
