// The module's one exported symbol, resolved by the engine. A C symbol named
// "main" would clash with the executable's, so the engine looks for
// zarvi_app_entry, which calls the application's own main().
#include "main.h"

extern "C" Q_DECL_EXPORT int zarvi_app_entry(int argc, const char* const* argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv); // the application does not read its arguments
    zarvi::main();
    return 0;
}
