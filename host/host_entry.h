#pragma once
#include <QString>

namespace zarvi::host {

inline constexpr int kActivationAttempts = 40;
inline constexpr int kActivationIntervalMs = 50;

// The executable's whole run: single-instance guard, engine window, event
// loop. Returns the process's exit code.
int runHost(int argc, char** argv);

} // namespace zarvi::host
