#pragma once
// Where the start-up spends its time: each mark is one line on the logging
// category "zarvi.startup" with the milliseconds since the engine loaded the
// start-up module (app.so) and since the previous mark, up to the first
// frame the engine renders and a little beyond. Development builds enable it
// at the application's entry; otherwise marks cost a flag test.
#include <QString>
#include <QtGlobal>
#include <chrono>

namespace zarvi::startup_trace {

// What the start-up module noted before it loaded the application module
// (app_main.so): steady-clock nanoseconds, 0 for what did not happen. The
// start-up module keeps no trace of its own; it hands these over.
struct Handoff {
    qint64 moduleLoaded = 0; // the engine loaded the start-up module
    qint64 moduleEntry = 0; // the engine called its entry
    qint64 startScreen = 0; // the start screen was in the view
    qint64 firstFrame = 0; // the engine rendered it
    qint64 applicationLoaded = 0; // the application module was loaded

    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// The start-up module's notes: from here on the trace counts from its
// loading, and enable() logs its marks first.
void continueFrom(const Handoff& handoff);
// True when the start-up module has put the start screen up.
bool startScreenShown();

// From here on marks are logged; the engine's first rendered frame is marked
// too.
void enable();
bool isEnabled();
void mark(const QString& what);
// Milliseconds since the start-up module was loaded.
double elapsedMs();

} // namespace zarvi::startup_trace
