/*
 * Supplies the arithmetic for area selections on normalised points: a size test for outlines and
 * the corners of a dragged rectangle. canCommit builds on normalizedArea, and the functions keep
 * no state.
 */
#include "features/workspace/mask_tools/mask_region_geometry.h"

#include <algorithm>
#include <cmath>

namespace zarvi {

namespace {

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

double MaskRegionGeometry::normalizedArea(const QList<MaskStrokePoint>& points)
{
    if (points.size() < 3)
        return 0;
    double twice = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const MaskStrokePoint& a = points[i];
        // The modulo joins the last point to the first. For the unit square the terms sum to 2, so
        // the area is 1.
        const MaskStrokePoint& b = points[(i + 1) % points.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2;
}

bool MaskRegionGeometry::canCommit(const QList<MaskStrokePoint>& points)
{
    return points.size() >= 3 && normalizedArea(points) >= kMinCommitArea;
}

QList<MaskStrokePoint> MaskRegionGeometry::marqueeCorners(MaskStrokePoint start, MaskStrokePoint end,
                                                          bool constrainSquare)
{
    start = {clamp01(start.x), clamp01(start.y)};
    end = {clamp01(end.x), clamp01(end.y)};
    MaskStrokePoint corner = end;
    if (constrainSquare) {
        const double sx = end.x >= start.x ? 1 : -1;
        const double sy = end.y >= start.y ? 1 : -1;
        const double side = std::max(std::abs(end.x - start.x), std::abs(end.y - start.y));
        // The clamped far corner shows how much room each axis has. From (0.8, 0.5) to (0.9, 0.9)
        // the side is 0.4, x stops at 1, and the square shrinks to 0.2, ending at (1, 0.7).
        const double tx = clamp01(start.x + sx * side);
        const double ty = clamp01(start.y + sy * side);
        const double fitted = std::min(std::abs(tx - start.x), std::abs(ty - start.y));
        corner = {clamp01(start.x + sx * fitted), clamp01(start.y + sy * fitted)};
    }
    return {start, {corner.x, start.y}, corner, {start.x, corner.y}};
}

} // namespace zarvi
