#include "utils/helpers/background_task.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <memory>

namespace zarvi {

namespace {
Q_GLOBAL_STATIC(BackgroundThreadPool, g_backgroundPool)
} // namespace

BackgroundThreadPool::BackgroundThreadPool()
{
    setExpiryTimeout(-1);
    // The threads end with the application, not with the library's statics:
    // a thread that outlives Qt's thread-local storage warns as it exits,
    // and a job still running could reach objects already destroyed.
    qAddPostRoutine([] { backgroundPool()->waitForDone(); });
    setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    const int others = maxThreadCount() - 1;
    if (others <= 0)
        return;
    start([this, others] {
        // Each held job takes a thread of its own, as none is idle yet; a
        // job queued behind other work passes straight on when it runs.
        auto hold = std::make_shared<QSemaphore>();
        for (int i = 0; i < others; ++i)
            start([hold] { hold->acquire(); });
        hold->release(others);
    });
}

QThreadPool* backgroundPool()
{
    return g_backgroundPool();
}

} // namespace zarvi
