#pragma once
#include <QObject>
#include <functional>

namespace zarvi::platform {

// Runs `work` once the engine has rendered its first frame: on a later turn
// of the event loop, never inside this call (at once queued when the frame
// is there already or there is no engine). Nothing runs once `context` is
// gone.
void runAfterFirstFrame(QObject* context, std::function<void()> work);

} // namespace zarvi::platform
