#pragma once
// Small motion helpers of the canvas overlays.
#include <QtGlobal>

class QPainter;

namespace zarvi {

class ZClockAnimation;

// The standard ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1).
qreal easeInOut(qreal t);
// Runs the animation forward, then back, for as long as it lives.
void runBackAndForth(ZClockAnimation* animation);
// Device pixels per unit of what the painter paints now (pixel ratio times
// the world transform's scale).
qreal paintScaleOf(const QPainter& painter);

} // namespace zarvi
