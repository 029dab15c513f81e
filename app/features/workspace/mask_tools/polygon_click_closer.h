#pragma once
// The canvas's polygon clicks: each click adds a vertex (or closes on the
// first vertex, see addPolygonVertex), and a second click within 350 ms and
// 0.012 of the one before closes a polygon of three vertices or more, as a
// double click. Times come from the application's Clock.
#include "utils/image/mask_layers.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zarvi {

class MaskPaintController;

class PolygonClickCloser {
public:
    static constexpr qint64 kDoubleClickMs = 350;
    static constexpr double kDoubleClickDistanceSquared = 1.44e-4;

    // Hands the click at `point` (normalised) to the holder.
    void click(MaskPaintController& holder, const QString& uuid, MaskStrokePoint point, bool isEraser);
    void reset() { m_last.reset(); }

private:
    struct LastClick {
        qint64 atMs;
        MaskStrokePoint point;
    };
    std::optional<LastClick> m_last;
};

} // namespace zarvi
