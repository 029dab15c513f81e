#pragma once
// The workspace canvas's geometry: where a picture of a given size lies in
// an area, the compare slider's clip, handle and labels, the dot grid
// behind the panel and the side of a result's thumbnail. Plain functions,
// so every layer places its picture, faces and overlays in the same box.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace zarvi {

enum class CanvasAlignment { center, centerLeft, centerRight };

// A picture's place in an area: offsets in the area's logical pixels and
// the fitted size.
struct LayoutBox {
    qreal x = 0;
    qreal y = 0;
    QSizeF fitted;
    QRectF rect() const { return {x, y, fitted.width(), fitted.height()}; }
};

// The largest size of `reference`'s aspect ratio inside `area`; empty for
// an empty reference or area.
QSizeF containFitted(const QSizeF& reference, const QSizeF& area);
// The box of `reference` contain-fitted into `area`: centred vertically;
// across, at the right edge (centerRight), the left edge (centerLeft) or
// centred.
LayoutBox layoutBoxForReference(const QSizeF& reference, const QSizeF& area, CanvasAlignment alignment);

// The compare slider over a W×H canvas.
struct SliderGeometry {
    static constexpr qreal kHandleWidth = 48;
    static constexpr qreal kLineWidth = 1.5;
    static constexpr qreal kKnobDiameter = 28;
    static constexpr qreal kChevron = 11;
    static constexpr qreal kLabelInset = 12;

    // Without a reference size the clip runs over the whole canvas and no
    // handle or label is drawn.
    static SliderGeometry of(const std::optional<QSizeF>& reference, const QSizeF& canvas, qreal position);

    bool hasHandle = false;
    qreal ox = 0;
    qreal oy = 0;
    QSizeF fitted;
    // Everything right of this x shows the result.
    qreal clipX = 0;
    QRectF handle;
    // The "Before" label's left and the "After" label's right edge.
    qreal beforeLeft = 0;
    qreal afterRight = 0;
    qreal labelTop = 0;
};

// The slider position after a horizontal drag of `dx` from `start` over a
// picture `fittedWidth` wide, clamped to 0..1; `start` unchanged when the
// width is not positive.
qreal sliderPositionAfterDrag(qreal start, qreal dx, qreal fittedWidth);

// The dot grid: 2.4 px square dots, 60 px apart across and 44 px down,
// the block centred in the panel; at least one column and one row.
struct DotGrid {
    static constexpr qreal kDot = 2.4;
    static constexpr qreal kPitchX = 62.4;
    static constexpr qreal kPitchY = 46.4;
    static DotGrid of(const QSizeF& panel);
    int columns = 1;
    int rows = 1;
    QPointF first; // the first dot's top-left corner
};

// The square thumbnail side of a result shown in `target` logical pixels
// at `devicePixelRatio`: 512, 1024 or 2048 by the long edge in pixels.
int thumbPixelsFor(const QSizeF& target, qreal devicePixelRatio);

} // namespace zarvi
