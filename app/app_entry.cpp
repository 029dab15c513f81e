// The application module's one exported symbol (app_main.so), resolved by
// the start-up module (start_module.cpp, app.so) once the first frame is on
// the screen: it takes over the start-up module's notes for the start-up
// trace and calls the application's own main().
#include "core/startup_trace.h"
#include "main.h"

extern "C" Q_DECL_EXPORT void zarvi_app_main(const zarvi::startup_trace::Handoff* handoff)
{
    if (handoff)
        zarvi::startup_trace::continueFrom(*handoff);
    zarvi::main();
}
