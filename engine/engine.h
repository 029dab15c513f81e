#pragma once
#include "engine/engine_export.h"
#include "engine/engine_project.h"
#include "engine/view.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace zarvi::engine {

class PluginRegistrar;

// The running engine: its project, plugin registrar and view. There is one
// per process; the application reaches it through Engine::current(). One made
// while another runs replaces it until it is destroyed.
class ZARVI_ENGINE_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    Engine(EngineProject project, QObject* parent = nullptr);
    ~Engine() override;

    static Engine* current();

    const EngineProject& project() const { return m_project; }
    PluginRegistrar* registrar() const { return m_registrar; }
    View* view() const { return m_view; }
    void setView(View* view);

    // One-shot callback run after the next frame has been rendered.
    void setNextFrameCallback(std::function<void()> callback);
    // Asks for a frame. Frames are only produced once the application has
    // put content into the view; while the window is hidden the view is
    // rendered off-screen, afterwards a frame is the window's next update
    // (paint and flush), whatever widgets cover the view.
    void scheduleFrame();
    bool hasRenderedFrame() const { return m_framesRendered > 0; }
    int framesRendered() const { return m_framesRendered; }

    void reloadSystemFonts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void frameRendered();
    void systemFontsReloaded();

private:
    void renderFrame();
    void frameDone();
    void watchWindow(QWidget* window);

    EngineProject m_project;
    PluginRegistrar* m_registrar;
    QPointer<View> m_view;
    QPointer<Engine> m_previous; // current before this one was made
    QPointer<QWidget> m_watchedWindow; // the view's top-level, whose update requests are frames
    bool m_framePending = false;
    std::function<void()> m_nextFrame;
    bool m_frameScheduled = false;
    int m_framesRendered = 0;
};

} // namespace zarvi::engine
