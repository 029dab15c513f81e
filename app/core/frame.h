#pragma once
#include <QObject>
#include <functional>

namespace zarvi {

// Runs `callback` once after the engine has rendered its next frame (asking
// for one). Without a running engine (tests, tools) it runs on the next turn
// of the event loop. Nothing runs when `context` is destroyed first.
void afterNextFrame(QObject* context, std::function<void()> callback);

} // namespace zarvi
