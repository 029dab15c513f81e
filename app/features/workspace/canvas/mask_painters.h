#pragma once
// The geometry and the painters of the mask overlay: where the picture
// lies in the overlay and how pointer positions become picture points; the
// tinted mask, the selection draft, and the brush and cross-hair cursors.
// Everything is in scene coordinates (the canvas's own, inside the zoom
// viewer).
#include "utils/image/mask_layers.h"

#include <QImage>
#include <QMatrix4x4>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QPainter;

namespace zarvi {

class RemoveObjectMaskCoordinateMapper {
public:
    RemoveObjectMaskCoordinateMapper(QSizeF layoutSize, QSizeF naturalSize, QMatrix4x4 viewerTransform = {});

    const QSizeF& layoutSize() const { return m_layout; }
    const QSizeF& naturalSize() const { return m_natural; }
    // The picture contain-fitted and centred in the layout; none without
    // both sizes.
    std::optional<QRectF> renderedImageRect() const;
    // Picture pixels to scene units.
    double displayScale() const;
    // The viewer's largest axis scale (1 when not finite or not above 0).
    double viewerScale() const;
    // Keeps a length constant on screen at any zoom.
    double cursorLayoutScale() const { return 1.0 / viewerScale(); }
    // Left and top edges inside, right and bottom outside.
    std::optional<MaskStrokePoint> pointerToImagePoint(const QPointF& scene) const;
    bool isPointerOverImage(const QPointF& scene) const { return pointerToImagePoint(scene).has_value(); }
    // A normalised point, else picture pixels; needs the rectangle.
    QPointF imagePointToScene(const MaskStrokePoint& point) const;
    static bool _isNormalizedPoint(const MaskStrokePoint& point) { return point.isNormalized(); }

private:
    QSizeF m_layout;
    QSizeF m_natural;
    QMatrix4x4 m_viewer;
};

// The committed mask and the stroke in progress, tinted over the picture.
// The layers are rasterised as the composite rasterises them (white
// coverage, erasers clearing) into one layer at the rectangle's on-screen
// size, then tinted (source-in); the layer is made again only when the
// mask's revision, the rectangle or the scale changes, so a frame that only
// moves a cursor draws one image.
class RemoveObjectMaskPainter {
public:
    static constexpr QRgb kTint = 0xFFF04437;
    static constexpr qreal kOpacity = 0.55;
    static constexpr int kMaxLayerSide = 4096;

    struct Layers {
        QList<MaskStroke> strokes;
        QList<MaskSegment> segments;
        QList<MaskRegion> regions;
        bool isEmpty() const { return strokes.isEmpty() && segments.isEmpty() && regions.isEmpty(); }
    };

    // `revision` names the layers: equal revisions mean equal layers.
    void paint(QPainter& painter, const RemoveObjectMaskCoordinateMapper& mapper, const Layers& layers,
               quint64 revision, qreal deviceScale);
    // The tinted layer for a rectangle of `pixels` (tests and benchmarks).
    static QImage renderLayer(const Layers& layers, QSizeF naturalSize, QSize pixels);
    int layerBuilds() const { return m_builds; }
    void invalidate() { m_key = {}; }

private:
    struct Key {
        quint64 revision = 0;
        QRectF rect;
        QSize pixels;
        bool valid = false;
    };
    Key m_key;
    QImage m_layer;
    int m_builds = 0;
};

namespace mask_paint {
// The draft's outline width and vertex dot radius: constant on screen.
inline qreal draftOutlineWidth(qreal viewerScale)
{
    return 1.25 / viewerScale;
}
inline qreal draftDotRadius(qreal viewerScale)
{
    return 3.5 / viewerScale;
}
// The selection draft: filled and dashed outline, polygon dots.
void selectionDraft(QPainter& painter, const RemoveObjectMaskCoordinateMapper& mapper,
                    const QList<MaskStrokePoint>& points, const std::optional<MaskStrokePoint>& cursor,
                    MaskRegionKind kind, bool eraserLook);
// The brush under the pointer (diameter in scene units).
void brushCursor(QPainter& painter, const QPointF& position, qreal diameter, bool eraserLook);
// The cross-hair of the click and selection tools.
void clickCursor(QPainter& painter, const QPointF& position, qreal scale);
// The scene rectangles the cursors cover (for partial repaints).
QRectF brushCursorBounds(const QPointF& position, qreal diameter);
QRectF clickCursorBounds(const QPointF& position, qreal scale);
} // namespace mask_paint

} // namespace zarvi
