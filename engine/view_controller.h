#pragma once
#include "engine/engine_export.h"
#include "engine/engine_project.h"

#include <QString>
#include <memory>

class QLibrary;
class QEvent;

namespace zarvi::engine {

class Engine;
class View;

// Signature of the application module's exported entry point.
using AppEntryPoint = int (*)(int argc, const char* const* argv);
inline constexpr const char* kAppEntrySymbol = "zarvi_app_entry";

// Creates the engine and its view for a project and a size, loads the
// application module and runs its entry point on the next turn of the event
// loop (after the host has registered its plugins). When anything is missing,
// engine() and view() are null and error() says why.
class ZARVI_ENGINE_EXPORT ViewController {
public:
    ViewController(const EngineProject& project, int width, int height);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return m_engine.get(); }
    View* view() const { return m_view; }
    const QString& error() const { return m_error; }

    void forceRedraw();
    // First look at an event of the top-level window; true when handled.
    bool handleTopLevelEvent(QEvent* event);

private:
    std::unique_ptr<Engine> m_engine;
    View* m_view = nullptr;
    std::unique_ptr<QLibrary> m_module;
    QString m_error;
};

} // namespace zarvi::engine
