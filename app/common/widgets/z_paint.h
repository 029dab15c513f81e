#pragma once
// Painting helpers shared by the components.
#include "utils/theme/z_app_theme.h"

#include <QImage>
#include <QRectF>

class QPainter;

namespace zarvi::zpaint {

// Fills a rounded rectangle (antialiased).
void roundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill);
// Strokes a rounded rectangle with its pen inside `rect`.
void roundedBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width);
// Draws `text` in `style` inside `rect` with `flags`.
void text(QPainter& painter, const QRectF& rect, int flags, const QString& text, const ZTextStyle& style);
// The box of a check box of the theme, ticked or not.
void checkbox(QPainter& painter, const QRectF& box, bool checked, const ZCheckboxTheme& theme);
// A white turning arc: `angle` in degrees, inside `rect`.
void spinnerArc(QPainter& painter, const QRectF& rect, qreal strokeWidth, qreal angle, qreal spanDegrees,
                const QColor& color);
// An approximately Gaussian blur (three box passes) of a premultiplied image.
QImage blurred(const QImage& source, qreal sigma);

} // namespace zarvi::zpaint
