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

void endProgramPools();

// The threads end with the application, not with the library's statics:
// a thread that outlives Qt's thread-local storage warns as it exits, and
// a job still running could reach objects already destroyed.
class ProgramPool : public BackgroundThreadPool {
public:
    explicit ProgramPool(int threads) : BackgroundThreadPool(threads) { qAddPostRoutine(endProgramPools); }
};
Q_GLOBAL_STATIC(ProgramPool, g_backgroundPool, backgroundThreads())
Q_GLOBAL_STATIC(ProgramPool, g_drawAheadPool, drawAheadThreads())

void endProgramPools()
{
    // Called once for each pool made; a pool already ended returns at once.
    if (g_backgroundPool.exists())
        g_backgroundPool()->waitForDone();
    if (g_drawAheadPool.exists())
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
