#include "utils/helpers/background_task.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <memory>

namespace zarvi {

namespace {
int backgroundThreads()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

int drawAheadThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

void endBackgroundPool();
void endDrawAheadPool();

// The threads end with the application, not with the library's statics:
// a thread that outlives Qt's thread-local storage warns as it exits, and
// a job still running could reach objects already destroyed.
template <int (*threads)(), void (*end)()>
class ProgramPool : public BackgroundThreadPool {
public:
    ProgramPool() : BackgroundThreadPool(threads()) { qAddPostRoutine(end); }
};
using BackgroundPool = ProgramPool<backgroundThreads, endBackgroundPool>;
using DrawAheadPool = ProgramPool<drawAheadThreads, endDrawAheadPool>;
Q_GLOBAL_STATIC(BackgroundPool, g_backgroundPool)
Q_GLOBAL_STATIC(DrawAheadPool, g_drawAheadPool)

void endBackgroundPool()
{
    g_backgroundPool()->waitForDone();
}

void endDrawAheadPool()
{
    g_drawAheadPool()->waitForDone();
}
} // namespace

BackgroundThreadPool::BackgroundThreadPool() : BackgroundThreadPool(backgroundThreads()) {}

BackgroundThreadPool::BackgroundThreadPool(int threads)
{
    setExpiryTimeout(-1);
    setMaxThreadCount(std::max(1, threads));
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

QThreadPool* drawAheadPool()
{
    return g_drawAheadPool();
}

} // namespace zarvi
