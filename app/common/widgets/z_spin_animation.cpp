/*
 * Drives a looping 0 to 1 value that repaints a widget at every step. The wish to run and the
 * target's visibility are kept apart, and sync() starts or stops the animation whenever either
 * changes.
 */
#include "common/widgets/z_spin_animation.h"

#include <QEvent>
#include <QWidget>

namespace zarvi {

ZSpinAnimation::ZSpinAnimation(QWidget* target, int periodMs) : QObject(target), m_target(target)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(periodMs);
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, m_target, qOverload<>(&QWidget::update));
    target->installEventFilter(this);
}

void ZSpinAnimation::setRunning(bool running)
{
    m_running = running;
    sync();
}

qreal ZSpinAnimation::progress() const
{
    // A frozen point of 0 or more wins over the animation, even while that runs.
    if (m_frozen >= 0)
        return m_frozen;
    return m_animation.currentValue().toReal();
}

void ZSpinAnimation::setProgress(qreal progress)
{
    m_frozen = progress;
    m_target->update();
}

bool ZSpinAnimation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        sync();
    // The filter only watches; false lets the event reach the target.
    return false;
}

void ZSpinAnimation::sync()
{
    const bool run = m_running && m_target->isVisible();
    // Starting after a stop begins the turn at 0 again.
    if (run && m_animation.state() != QAbstractAnimation::Running)
        m_animation.start();
    else if (!run && m_animation.state() == QAbstractAnimation::Running)
        m_animation.stop();
}

} // namespace zarvi
