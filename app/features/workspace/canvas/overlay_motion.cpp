/*
 * Eases a progress value, keeps an animation swinging by letting each finished leg start the
 * opposite one, and measures a painter's scale in device pixels.
 */
#include "features/workspace/canvas/overlay_motion.h"

#include "utils/popups/z_clock_animation.h"

#include <QEasingCurve>
#include <QPaintDevice>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace zarvi {

qreal easeInOut(qreal t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

namespace {
void runLeg(QPointer<ZClockAnimation> animation, bool forward)
{
    // The guarded pointer turns null when the animation is destroyed, which ends the chain.
    if (!animation)
        return;
    auto next = [animation, forward] { runLeg(animation, !forward); };
    if (forward)
        animation->forward(next);
    else
        animation->reverse(next);
}
} // namespace

void runBackAndForth(ZClockAnimation* animation)
{
    runLeg(animation, animation->value() < 1);
}

qreal paintScaleOf(const QPainter& painter)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // The determinant is an area factor, so its root is the scale: a 2 by 2 zoom gives 4, hence 2.
    const qreal world = std::sqrt(std::abs(painter.worldTransform().determinant()));
    return ratio * (world > 0 ? world : 1);
}

} // namespace zarvi
