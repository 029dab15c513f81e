#include "tests/support/wait.h"
#include "utils/helpers/background_task.h"

#include <QDir>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>

namespace zarvi {
namespace {

#ifdef Q_OS_LINUX
// The threads of this process, as the kernel counts them.
int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Jobs handed to the pool start no thread on the thread that hands them
// out, however many run at once, and the same threads take the next round.
TEST(BackgroundThreadPool, StartsAllItsThreadsItselfAndKeepsThem)
{
    BackgroundThreadPool pool;
    const int threads = pool.maxThreadCount();
    ASSERT_TRUE(test::waitUntil([&] { return pool.activeThreadCount() == 0; }));
    const int before = threadsOfThisProcess();

    std::mutex seenLock;
    QSet<QThread*> seen[2];
    for (QSet<QThread*>& round : seen) {
        // Every job waits for all the others: each needs a thread of its own.
        std::latch together(threads);
        QSemaphore ended;
        for (int i = 0; i < threads; ++i)
            pool.start([&] {
                {
                    const std::lock_guard lock(seenLock);
                    round.insert(QThread::currentThread());
                }
                together.arrive_and_wait();
                ended.release();
            });
        EXPECT_EQ(threadsOfThisProcess(), before);
        ended.acquire(threads);
        ASSERT_TRUE(test::waitUntil([&] { return pool.activeThreadCount() == 0; }));
    }
    EXPECT_EQ(seen[0].size(), threads);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(threadsOfThisProcess(), before);
}
#endif

} // namespace
} // namespace zarvi
