/*
 * Places the picture inside the overlay and draws the mask, the selection draft and the tool
 * cursors over it. Hit testing, the tinted layer and the draft start from renderedImageRect(), so
 * they agree on where the picture lies and give up without it. The mask painter keeps one tinted
 * image between frames and makes it again when its key changes. The cursor functions take plain
 * scene positions, and each has a bounds function whose margin must cover what the cursor draws.
 */
#include "features/workspace/canvas/mask_painters.h"

#include "utils/image/z_image_utils.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

namespace zarvi {

namespace {

const QColor kEraserColour = QColor::fromRgba(0xFFF5F5F5);

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

// ---- mapper ---------------------------------------------------------------

RemoveObjectMaskCoordinateMapper::RemoveObjectMaskCoordinateMapper(QSizeF layoutSize, QSizeF naturalSize,
                                                                   QMatrix4x4 viewerTransform)
    : m_layout(layoutSize), m_natural(naturalSize), m_viewer(viewerTransform)
{
}

// A 1600 by 900 picture in an 800 by 600 layout is fitted to 800 by 450, which leaves 75 units
// above and below: the rectangle is (0, 75, 800, 450).
std::optional<QRectF> RemoveObjectMaskCoordinateMapper::renderedImageRect() const
{
    // Negated comparisons refuse NaN sizes along with zero and negative ones; divisions by the
    // rectangle's sides rely on this.
    if (!(m_layout.width() > 0) || !(m_layout.height() > 0) || !(m_natural.width() > 0) || !(m_natural.height() > 0))
        return std::nullopt;
    const QSizeF fitted = m_natural.scaled(m_layout, Qt::KeepAspectRatio);
    const qreal left = (m_layout.width() - fitted.width()) / 2;
    const qreal top = (m_layout.height() - fitted.height()) / 2;
    return QRectF(left, top, fitted.width(), fitted.height());
}

double RemoveObjectMaskCoordinateMapper::displayScale() const
{
    const std::optional<QRectF> rect = renderedImageRect();
    if (!rect || !(m_natural.width() > 0))
        return 1;
    return rect->width() / m_natural.width();
}

// Compares squared column lengths and takes one root at the end. The z column counts too: scaling
// x and y by 2 gives sqrt(4) = 2, but shrinking them to 0.5 with z left at 1 gives 1. The result
// is used as a divisor, hence the fallback to 1.
double RemoveObjectMaskCoordinateMapper::viewerScale() const
{
    double largest = 0;
    for (int column = 0; column < 3; ++column) {
        const QVector4D c = m_viewer.column(column);
        largest = std::max<double>(largest, double(c.x()) * c.x() + double(c.y()) * c.y() + double(c.z()) * c.z());
    }
    const double scale = std::sqrt(largest);
    return std::isfinite(scale) && scale > 0 ? scale : 1;
}

std::optional<MaskStrokePoint> RemoveObjectMaskCoordinateMapper::pointerToImagePoint(const QPointF& p) const
{
    const std::optional<QRectF> rect = renderedImageRect();
    if (!rect)
        return std::nullopt;
    // With the rectangle (0, 75, 800, 450), y = 75 hits and y = 525 misses. A hit at (400, 300)
    // becomes (0.5, 0.5), since (300 - 75) / 450 = 0.5.
    if (p.x() < rect->left() || p.x() >= rect->right() || p.y() < rect->top() || p.y() >= rect->bottom())
        return std::nullopt;
    return MaskStrokePoint{std::clamp((p.x() - rect->left()) / rect->width(), 0.0, 1.0),
                           std::clamp((p.y() - rect->top()) / rect->height(), 0.0, 1.0)};
}

QPointF RemoveObjectMaskCoordinateMapper::imagePointToScene(const MaskStrokePoint& point) const
{
    // Without a rectangle a normalised point ends at (0, 0) and a pixel point comes back unscaled,
    // so callers check renderedImageRect() first, as selectionDraft() does.
    const QRectF rect = renderedImageRect().value_or(QRectF());
    if (_isNormalizedPoint(point))
        return {rect.left() + point.x * rect.width(), rect.top() + point.y * rect.height()};
    const double s = displayScale();
    return {rect.left() + point.x * s, rect.top() + point.y * s};
}

// ---- mask painter -----------------------------------------------------------

QImage RemoveObjectMaskPainter::renderLayer(const Layers& layers, QSizeF natural, QSize pixels)
{
    QImage layer(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before coverage is drawn.
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole(QPointF(0, 0), QSizeF(layer.size()));
    for (const MaskSegment& segment : layers.segments)
        if (segment.previewImage() && !segment.previewImage()->isNull())
            p.drawImage(whole, *segment.previewImage());
    p.save();
    // Regions and strokes are painted in picture pixels, scaled here to layer pixels; both natural
    // sides must be above 0. The restore has to come before the tint, or the tint's rectangle
    // would be scaled too.
    p.scale(layer.width() / natural.width(), layer.height() / natural.height());
    ZImageUtils::paintMaskRegionsAndStrokes(p, natural, layers.regions, layers.strokes, Qt::white);
    p.restore();
    // Source-in keeps the coverage and swaps its colour for the tint: full coverage ends at alpha
    // 0.55, half coverage at 0.275. Tinting once at the end keeps overlapping strokes from growing
    // darker.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(whole, withAlpha(QColor::fromRgba(kTint), kOpacity));
    return layer;
}

void RemoveObjectMaskPainter::paint(QPainter& painter, const RemoveObjectMaskCoordinateMapper& mapper,
                                    const Layers& layers, quint64 revision, qreal deviceScale)
{
    const std::optional<QRectF> rect = mapper.renderedImageRect();
    if (!rect || layers.isEmpty())
        return;
    qreal scale = std::max<qreal>(deviceScale, 1e-3);
    // A 4000 by 2000 rectangle at scale 2 would need 8000 pixels, so the scale drops to 2 * 4096 /
    // 8000 = 1.024; drawImage() stretches the smaller layer back over the rectangle.
    const qreal longest = std::max(rect->width(), rect->height()) * scale;
    if (longest > kMaxLayerSide)
        scale *= kMaxLayerSide / longest;
    const QSize pixels(std::max(1, int(std::ceil(rect->width() * scale))),
                       std::max(1, int(std::ceil(rect->height() * scale))));
    // The key holds neither the layers nor the natural size, so a change to either needs a new
    // revision or a call to invalidate().
    if (!m_key.valid || m_key.revision != revision || m_key.rect != *rect || m_key.pixels != pixels) {
        m_layer = renderLayer(layers, mapper.naturalSize(), pixels);
        m_key = {revision, *rect, pixels, true};
        ++m_builds;
    }
    painter.save();
    painter.setClipRect(*rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(*rect, m_layer);
    painter.restore();
}

// ---- draft and cursors -----------------------------------------------------

namespace mask_paint {

void selectionDraft(QPainter& painter, const RemoveObjectMaskCoordinateMapper& mapper,
                    const QList<MaskStrokePoint>& points, const std::optional<MaskStrokePoint>& cursor,
                    MaskRegionKind kind, bool eraserLook)
{
    const std::optional<QRectF> rect = mapper.renderedImageRect();
    if (!rect || points.isEmpty())
        return;
    painter.save();
    painter.setClipRect(*rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor c = eraserLook ? kEraserColour : QColor::fromRgba(RemoveObjectMaskPainter::kTint);
    const qreal viewer = mapper.viewerScale();
    const bool polygon = kind == MaskRegionKind::polygon;

    QPainterPath path;
    path.moveTo(mapper.imagePointToScene(points.first()));
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(mapper.imagePointToScene(points[i]));
    if (polygon && cursor)
        path.lineTo(mapper.imagePointToScene(*cursor));

    const QColor fill = withAlpha(c, eraserLook ? 0.12 : 0.22);
    // A polygon is filled once it has three corners, the cursor counting as one, and from a closed
    // copy so that its outline stays open.
    if (!polygon) {
        QPainterPath closed = path;
        closed.closeSubpath();
        painter.fillPath(closed, fill);
    } else if (points.size() >= 2 && (cursor || points.size() >= 3)) {
        QPainterPath closed = path;
        closed.closeSubpath();
        painter.fillPath(closed, fill);
    }
    QPainterPath outline = path;
    if (!polygon)
        outline.closeSubpath();
    // Dashes of 6 scene units and gaps of 4 (the pen's pattern is in
    // multiples of its width).
    const qreal width = draftOutlineWidth(viewer);
    QPen pen(withAlpha(c, 0.95), width, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
    // At viewer scale 1 the width is 1.25 and the pattern 4.8 and 3.2; at scale 2 it is 0.625 with
    // 9.6 and 6.4. Both give 6 and 4 scene units.
    pen.setDashPattern({6 / width, 4 / width});
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    painter.drawPath(outline);

    if (polygon) {
        const qreal radius = draftDotRadius(viewer);
        for (const MaskStrokePoint& point : points) {
            const QPointF at = mapper.imagePointToScene(point);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(c, 1));
            painter.drawEllipse(at, radius, radius);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withAlpha(Qt::white, 0.9), 1 / viewer));
            painter.drawEllipse(at, radius, radius);
        }
    }
    painter.restore();
}

void brushCursor(QPainter& painter, const QPointF& position, qreal diameter, bool eraserLook)
{
    if (!(diameter > 0))
        return;
    const qreal r = diameter / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(eraserLook ? withAlpha(kEraserColour, 0.1925) : withAlpha(Qt::white, 0.55));
    painter.drawEllipse(position, r, r);
    const QColor ring = eraserLook ? withAlpha(kEraserColour, 0.77) : withAlpha(Qt::white, 0.66);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, eraserLook ? 1.5 : 1));
    painter.drawEllipse(position, r, r);
    if (eraserLook) {
        painter.setPen(QPen(ring, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(position.x() - 0.55 * r, position.y()),
                         QPointF(position.x() + 0.55 * r, position.y()));
    }
    painter.restore();
}

// Every length is multiplied by s, the pen included. With s = cursorLayoutScale() at zoom 2, the
// arms are 5 scene units long and still 10 on screen.
void clickCursor(QPainter& painter, const QPointF& position, qreal s)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(Qt::white, 0.85), 1.5 * s));
    painter.drawLine(QPointF(position.x() - 10 * s, position.y()), QPointF(position.x() + 10 * s, position.y()));
    painter.drawLine(QPointF(position.x(), position.y() - 10 * s), QPointF(position.x(), position.y() + 10 * s));
    painter.drawEllipse(position, 3 * s, 3 * s);
    painter.restore();
}

QRectF brushCursorBounds(const QPointF& position, qreal diameter)
{
    // The ring is centred on the brush's edge, so up to 0.75 of its 1.5 width lies outside; 2
    // covers that and the antialiasing.
    const qreal r = diameter / 2 + 2;
    return QRectF(position.x() - r, position.y() - r, 2 * r, 2 * r);
}

QRectF clickCursorBounds(const QPointF& position, qreal s)
{
    // The arms reach 10 * s, and the pen's default square cap adds 0.75 * s, which stays within 11
    // * s.
    const qreal r = 11 * s + 1;
    return QRectF(position.x() - r, position.y() - r, 2 * r, 2 * r);
}

} // namespace mask_paint

} // namespace zarvi
