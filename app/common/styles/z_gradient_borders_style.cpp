/*
 * Paints a button outline as the filled ring between two rounded rectangles, which keeps the whole
 * border inside the given rectangle.
 */
#include "common/styles/z_gradient_borders_style.h"

#include <QPainter>
#include <QPainterPath>

namespace zarvi {

QLinearGradient ZGradientBordersStyle::gradientBorderButtonBlack(const QRectF& rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, 31));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    return g;
}

void ZGradientBordersStyle::paintGradientBorderButtonBlack(QPainter& painter, const QRectF& rect, qreal radius)
{
    const qreal w = kBlackButtonBorderWidth;
    QPainterPath outer;
    outer.addRoundedRect(rect, radius, radius);
    QPainterPath inner;
    const QRectF in = rect.adjusted(w, w, -w, -w);
    // The inner radius shrinks by the border width, 8 becoming 6, so the ring stays even round the
    // corners; the floor of 0 covers radii below the width.
    inner.addRoundedRect(in, qMax<qreal>(0, radius - w), qMax<qreal>(0, radius - w));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outer.subtracted(inner), gradientBorderButtonBlack(rect));
    painter.restore();
}

} // namespace zarvi
