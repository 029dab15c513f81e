#pragma once
#include <QObject>
#include <functional>

namespace zarvi {

// Runs `callback` once after the engine has rendered its next frame (asking
// for one). The program and the test binaries always run an engine (the
// tests' shared main shows one offscreen); without one, as in the
// benchmarks that build controllers and screens bare, the callback runs on
// the next turn of the event loop. Nothing runs when `context` is destroyed
// first.
void afterNextFrame(QObject* context, std::function<void()> callback);

} // namespace zarvi
