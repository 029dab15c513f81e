#pragma once
// Registers the local apply queue (created at its first lookup, created
// again after disposal) under the interfaces the leave confirmations, the
// workspace and the tracker's file watchdog find it by, and installs its
// parts of the session warm-up, the sign-out and the shutdown.
namespace zarvi {

void installApplyQueue();

} // namespace zarvi
