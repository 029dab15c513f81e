#pragma once
#include <QtGlobal>

namespace zarvi {

// The application's entry point: starts the application inside the running
// engine's view.
void main();

} // namespace zarvi
