#include "engine/engine.h"

#include "engine/plugin_registrar.h"
#include "engine/view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTimer>

namespace zarvi::engine {

namespace {
Engine* g_current = nullptr;
} // namespace

Engine::Engine(EngineProject project, QObject* parent)
    : QObject(parent), m_project(std::move(project)), m_registrar(new PluginRegistrar(this))
{
    g_current = this;
}

Engine::~Engine()
{
    if (g_current == this)
        g_current = nullptr;
}

Engine* Engine::current()
{
    return g_current;
}

void Engine::setView(View* view)
{
    m_view = view;
    if (view)
        connect(view, &View::painted, this, [this] {
            if (m_view && m_view->content())
                frameDone();
        });
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame = std::move(callback);
}

void Engine::scheduleFrame()
{
    if (m_frameScheduled)
        return;
    m_frameScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_frameScheduled = false;
        renderFrame();
    });
}

void Engine::renderFrame()
{
    if (!m_view || !m_view->content())
        return;
    if (m_view->isVisible()) {
        m_view->update();
        return;
    }
    // Hidden: draw the view off-screen so the first frame exists before the
    // window is shown.
    (void)m_view->grab();
    frameDone();
}

void Engine::frameDone()
{
    ++m_framesRendered;
    emit frameRendered();
    if (m_nextFrame) {
        auto callback = std::move(m_nextFrame);
        m_nextFrame = nullptr;
        callback();
    }
}

void Engine::reloadSystemFonts()
{
    // Qt rereads the system fonts itself; the application only needs to
    // re-lay out its text.
    for (QWidget* widget : QApplication::allWidgets())
        widget->updateGeometry();
    emit systemFontsReloaded();
}

} // namespace zarvi::engine
