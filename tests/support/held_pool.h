#pragma once
// Every thread of the program's background pool held busy, so that a job
// started meanwhile waits in the pool's queue until release(): a test can
// close or drop an owner while that job is certainly still on its way.
#include "utils/helpers/background_task.h"

#include <QSemaphore>
#include <QThreadPool>
#include <memory>

namespace zarvi::test {

class HeldPool {
public:
    // Returns once every thread holds.
    HeldPool() : m_threads(backgroundPool()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            backgroundPool()->start([running = m_running, held = m_held] {
                running->release();
                held->acquire();
            });
        m_running->acquire(m_threads);
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    // Lets the threads go and waits until the pool has run what was queued.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_held->release(m_threads);
        backgroundPool()->waitForDone();
    }

private:
    const int m_threads;
    // Shared with the jobs: one may still be inside acquire() when this goes.
    const std::shared_ptr<QSemaphore> m_running = std::make_shared<QSemaphore>();
    const std::shared_ptr<QSemaphore> m_held = std::make_shared<QSemaphore>();
    bool m_released = false;
};

} // namespace zarvi::test
