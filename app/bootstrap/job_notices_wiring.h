#pragma once

namespace zarvi {

struct StartupServices;

// The task badge on the header and the desktop notifications of finished
// jobs: registered at start-up, recounted when a session's jobs are restored.
void installJobNotices(StartupServices& services);

} // namespace zarvi
