#pragma once
// The geometry of area selections, in picture coordinates normalised to
// 0..1: the area an outline encloses, whether it is big enough to keep, and
// the corners of a marquee.
#include "utils/image/mask_layers.h"

#include <QList>

namespace zarvi {

class MaskRegionGeometry {
public:
    MaskRegionGeometry() = delete;

    // The smallest area kept: 2^-20 of the picture.
    static constexpr double kMinCommitArea = 1.0 / 1048576.0;

    // The shoelace area of the closed outline; 0 below three points.
    static double normalizedArea(const QList<MaskStrokePoint>& points);
    // Three points or more enclosing at least kMinCommitArea.
    static bool canCommit(const QList<MaskStrokePoint>& points);
    // The four corners of the rectangle from `start` to `end` (both clamped
    // to the picture), clockwise from `start`. With `constrainSquare` the
    // rectangle is the largest square towards `end` that stays inside.
    static QList<MaskStrokePoint> marqueeCorners(MaskStrokePoint start, MaskStrokePoint end, bool constrainSquare);
};

} // namespace zarvi
