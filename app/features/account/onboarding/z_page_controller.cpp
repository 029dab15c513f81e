/*
 * Keeps a fractional page position and moves it directly or by a clock-driven animation. Both ways
 * end in apply, which clamps the position and emits the signals, positionChanged before
 * pageChanged. A live m_timer means an animation is running, so each new move drops it first.
 */
#include "features/account/onboarding/z_page_controller.h"

#include <QtMath>
#include <algorithm>

namespace zarvi {

ZPageController::ZPageController(int pageCount, int initialPage, QObject* parent)
    : QObject(parent), m_pageCount(std::max(1, pageCount))
{
    m_position = std::clamp(initialPage, 0, m_pageCount - 1);
    m_reportedPage = int(m_position);
}

int ZPageController::page() const
{
    return std::clamp(int(std::lround(m_position)), 0, m_pageCount - 1);
}

void ZPageController::apply(qreal position)
{
    position = std::clamp(position, 0.0, qreal(m_pageCount - 1));
    // qFuzzyCompare is unreliable near zero, hence the + 1 on both sides. An unchanged position
    // emits nothing.
    if (qFuzzyCompare(position + 1, m_position + 1))
        return;
    m_position = position;
    emit positionChanged(m_position);
    const int now = page();
    if (now != m_reportedPage) {
        m_reportedPage = now;
        emit pageChanged(now);
    }
}

void ZPageController::setPosition(qreal position)
{
    m_timer.reset();
    apply(position);
}

void ZPageController::jumpToPage(int target)
{
    setPosition(std::clamp(target, 0, m_pageCount - 1));
}

void ZPageController::animateToPage(int target, qint64 durationMs, const QEasingCurve& curve)
{
    target = std::clamp(target, 0, m_pageCount - 1);
    m_timer.reset();
    if (durationMs <= 0) {
        apply(target);
        return;
    }
    m_from = m_position;
    m_to = target;
    m_duration = durationMs;
    m_curve = curve;
    m_startMs = Clock::instance().monotonicMs();
    m_timer = Clock::instance().start(
        kFrameMs, this, [this] { step(); }, true);
}

void ZPageController::step()
{
    const qint64 elapsed = Clock::instance().monotonicMs() - m_startMs;
    const qreal t = std::clamp(qreal(elapsed) / qreal(m_duration), 0.0, 1.0);
    if (t >= 1.0) {
        // Dropped before the last apply, so listeners to the final position already see
        // isAnimating() as false.
        m_timer.reset();
        apply(m_to);
        return;
    }
    apply(m_from + (m_to - m_from) * m_curve.valueForProgress(t));
}

} // namespace zarvi
