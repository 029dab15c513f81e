#include "host/engine_window.h"

#include "engine/engine.h"
#include "engine/view.h"
#include "engine/view_controller.h"

#include <QEvent>
#include <cstdio>
#include <utility>

namespace zarvi::host {

EngineWindow::EngineWindow(engine::EngineProject project, PluginRegistration registerPlugins,
                           platform::ScreenInfo* screens, platform::WindowTheme* theme)
    : HostWindow(screens, theme), m_project(std::move(project)), m_registerPlugins(std::move(registerPlugins))
{
}

EngineWindow::~EngineWindow()
{
    destroyWindow();
}

bool EngineWindow::onCreate()
{
    if (!HostWindow::onCreate())
        return false;
    const QRect area = clientArea();
    auto controller = std::make_unique<engine::ViewController>(m_project, area.width(), area.height());
    m_controller = std::move(controller);
    if (!m_controller->engine() || !m_controller->view())
        return false;
    if (m_registerPlugins)
        m_registerPlugins(m_controller->engine()->registrar());
    m_controller->view()->setAcceptDrops(true);
    setChildContent(m_controller->view());
    m_controller->engine()->setNextFrameCallback([this] { showOnFirstFrame(); });
    m_controller->forceRedraw();
    return true;
}

void EngineWindow::showOnFirstFrame()
{
    std::fprintf(stderr, "[Host] first frame\n");
    std::fflush(stderr);
    showWindow();
    m_shown = true;
    for (auto& work : std::exchange(m_afterFirstFrame, {}))
        work();
}

void EngineWindow::afterFirstFrame(std::function<void()> work)
{
    if (m_shown)
        work();
    else
        m_afterFirstFrame.push_back(std::move(work));
}

void EngineWindow::onDestroy()
{
    if (m_controller) {
        auto controller = std::move(m_controller);
        controller.reset();
    }
    HostWindow::onDestroy();
}

bool EngineWindow::event(QEvent* event)
{
    if (m_controller && m_controller->handleTopLevelEvent(event))
        return true;
    if (event->type() == QEvent::ApplicationFontChange && m_controller && m_controller->engine())
        m_controller->engine()->reloadSystemFonts();
    return HostWindow::event(event);
}

} // namespace zarvi::host
