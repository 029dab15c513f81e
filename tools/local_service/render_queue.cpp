#include "tools/local_service/render_queue.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

namespace zarvi::local_service {

struct RenderQueue::Gate {
    mutable QMutex mutex;
    QWaitCondition opened;
    bool held = false;
    int waiting = 0;
};

RenderQueue::RenderQueue(QObject* parent) : QObject(parent), m_gate(std::make_shared<Gate>())
{
    // A few workers: enough that one long render never queues the others
    // behind it, few enough that test binaries running side by side keep
    // their cores.
    m_pool.setMaxThreadCount(qBound(2, QThread::idealThreadCount() / 2, 4));
}

RenderQueue::~RenderQueue()
{
    setHeld(false);
    m_pool.clear();
    m_pool.waitForDone();
}

void RenderQueue::passGate(Gate& gate)
{
    QMutexLocker lock(&gate.mutex);
    while (gate.held) {
        ++gate.waiting;
        gate.opened.wait(&gate.mutex);
        --gate.waiting;
    }
}

void RenderQueue::setHeld(bool held)
{
    QMutexLocker lock(&m_gate->mutex);
    m_gate->held = held;
    if (!held)
        m_gate->opened.wakeAll();
}

bool RenderQueue::isHeld() const
{
    QMutexLocker lock(&m_gate->mutex);
    return m_gate->held;
}

int RenderQueue::heldCount() const
{
    QMutexLocker lock(&m_gate->mutex);
    return m_gate->waiting;
}

void RenderQueue::make(const QString& key, Recipe recipe, Done done)
{
    const auto found = m_waiting.find(key);
    if (found != m_waiting.end()) {
        found->append(std::move(done));
        return;
    }
    if (!recipe) { // nothing to make it with
        done({});
        return;
    }
    m_waiting.insert(key, {std::move(done)});
    run<QByteArray>(std::move(recipe), [this, key](QByteArray bytes) { finished(key, bytes); });
}

void RenderQueue::finished(const QString& key, const QByteArray& bytes)
{
    const QList<Done> waiting = m_waiting.take(key);
    emit made(key, bytes);
    for (const Done& done : waiting)
        done(bytes);
}

} // namespace zarvi::local_service
