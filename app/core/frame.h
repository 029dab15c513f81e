#pragma once
#include <QObject>
#include <functional>

namespace zarvi {

// Runs `callback` once after the engine has rendered its next frame (asking
// for one). The program and the test binaries always run an engine; only a
// tool without one (a benchmark's bare widgets) gets the callback on the
// next turn of the event loop. Nothing runs when `context` is destroyed
// first.
void afterNextFrame(QObject* context, std::function<void()> callback);

} // namespace zarvi
