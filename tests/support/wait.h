#pragma once
#include <functional>

namespace zarvi::test {

// Processes events until `done` holds or `timeoutMs` of real time passed.
// For waiting on real I/O (sockets, processes); waits of the application's
// own timers use the fake clock instead.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace zarvi::test
