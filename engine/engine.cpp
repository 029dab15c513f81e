#include "engine/engine.h"

#include "engine/plugin_registrar.h"
#include "engine/view.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QTimer>

namespace zarvi::engine {

namespace {
Engine* g_current = nullptr;
} // namespace

Engine::Engine(EngineProject project, QObject* parent)
    : QObject(parent), m_project(std::move(project)), m_registrar(new PluginRegistrar(this)), m_previous(g_current)
{
    g_current = this;
}

Engine::~Engine()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    // An engine made while another runs (a test's own project) hands the
    // process back to the one it replaced.
    if (g_current == this)
        g_current = m_previous;
}

Engine* Engine::current()
{
    return g_current;
}

void Engine::setView(View* view)
{
    m_view = view;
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
        // The application's widgets cover the view, so the view itself is
        // rarely repainted: a frame is the window's next update request,
        // which paints every dirty widget and flushes the window. Marking
        // the view dirty makes sure that request comes.
        watchWindow(m_view->window());
        m_framePending = true;
        m_view->update();
        return;
    }
    // Hidden: draw the view off-screen so the first frame exists before the
    // window is shown.
    (void)m_view->grab();
    frameDone();
}

void Engine::watchWindow(QWidget* window)
{
    if (m_watchedWindow == window)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

bool Engine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest && watched == m_watchedWindow && m_framePending) {
        m_framePending = false;
        // The request is handled (painted and flushed) once this event
        // returns; the frame is done on the loop's next turn.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_view && m_view->content())
                    frameDone();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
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
