#pragma once
// Registers the export queue for the whole run under the interface the
// leave, quit and shutdown checks find it by, and installs its parts of
// the start-up, the tracker's start, the sign-out and the shutdown.
namespace zarvi {

struct StartupServices;

void installExportQueue(StartupServices& services);

} // namespace zarvi
