#include "utils/popups/z_clock_animation.h"

#include <algorithm>
#include <cmath>

namespace zarvi {

ZClockAnimation::ZClockAnimation(qint64 durationMs, QObject* parent) : QObject(parent), m_duration(durationMs) {}

qreal ZClockAnimation::curved() const
{
    const qreal inverse = 1.0 - m_value;
    return 1.0 - inverse * inverse * inverse;
}

void ZClockAnimation::setValue(qreal value)
{
    stop();
    m_value = std::clamp<qreal>(value, 0, 1);
    emit valueChanged(curved());
}

void ZClockAnimation::forward(std::function<void()> done)
{
    run(1.0, std::move(done));
}

void ZClockAnimation::reverse(std::function<void()> done)
{
    run(0.0, std::move(done));
}

void ZClockAnimation::stop()
{
    m_timer.reset();
    m_done = {};
}

void ZClockAnimation::run(qreal target, std::function<void()> done)
{
    stop();
    m_from = m_value;
    m_target = target;
    m_done = std::move(done);
    m_startMs = Clock::instance().monotonicMs();
    if (m_from == m_target || m_duration <= 0) {
        m_value = m_target;
        emit valueChanged(curved());
        auto finished = std::move(m_done);
        m_done = {};
        if (finished)
            finished();
        return;
    }
    m_timer = Clock::instance().start(
        kFrameMs, this, [this] { step(); }, true);
}

void ZClockAnimation::step()
{
    // Running from a point between the ends takes the matching share of the duration.
    const qreal span = std::abs(m_target - m_from) * qreal(m_duration);
    const qreal elapsed = qreal(Clock::instance().monotonicMs() - m_startMs);
    const qreal share = span <= 0 ? 1.0 : std::min<qreal>(1.0, elapsed / span);
    m_value = m_from + (m_target - m_from) * share;
    const bool finishedNow = share >= 1.0;
    if (finishedNow)
        m_timer.reset();
    emit valueChanged(curved());
    if (finishedNow) {
        auto finished = std::move(m_done);
        m_done = {};
        if (finished)
            finished();
    }
}

} // namespace zarvi
