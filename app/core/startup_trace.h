#pragma once
// Where the start-up spends its time: each mark is one line on the logging
// category "zarvi.startup" with the milliseconds since the engine loaded the
// application module and since the previous mark, up to the first frame the
// engine renders and a little beyond. Development builds enable it at the
// module's entry; otherwise marks cost a flag test.
#include <QString>

namespace zarvi::startup_trace {

// From here on marks are logged; the engine's first rendered frame is marked
// too.
void enable();
bool isEnabled();
void mark(const QString& what);
// Milliseconds since the module was loaded.
double elapsedMs();

} // namespace zarvi::startup_trace
