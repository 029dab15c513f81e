#pragma once
#include <functional>

namespace zarvi::test {

// The real-time bound of every wait in the tests. A wait ends when its
// condition holds; the bound only turns a hang into a failure, so it is far
// above what any wait takes on a loaded machine (the suite runs in
// parallel, next to compilers), and below ctest's time-out.
inline constexpr int kHangGuardMs = 120000;

// Processes events until `done` holds or `timeoutMs` of real time passed.
// For waiting on real I/O (sockets, threads, processes); waits of the
// application's own timers use the fake clock instead.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kHangGuardMs);

// Asks the current engine for a frame and waits until it has been rendered
// and the callbacks queued for it (afterNextFrame, controllers' ready hooks)
// have run. What those callbacks ask in turn waits for the frame after.
// False when no engine runs or no frame came within the hang guard.
bool waitForNextFrame();

} // namespace zarvi::test
