#include "tests/support/wait.h"

#include "engine/engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

namespace zarvi::test {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool waitForNextFrame()
{
    QPointer<engine::Engine> engine = engine::Engine::current();
    if (!engine)
        return false;
    const int before = engine->framesRendered();
    engine->scheduleFrame();
    if (!waitUntil([&] { return !engine || engine->framesRendered() > before; }) || !engine)
        return false;
    // The frame's callbacks are queued behind its signal.
    QCoreApplication::sendPostedEvents();
    return true;
}

} // namespace zarvi::test
