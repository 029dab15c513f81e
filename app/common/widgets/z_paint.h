#pragma once
// Painting helpers shared by the components.
#include "utils/theme/z_app_theme.h"

#include <QImage>
#include <QPoint>
#include <QRectF>

class QPainter;
class QPixmap;

namespace zarvi::zpaint {

// Fills a rounded rectangle (antialiased).
void roundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill);
// Strokes a rounded rectangle with its pen inside `rect`.
void roundedBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width);
// True when no character of `text` breaks or tabs its line (nor separates
// eliding's length variants): static text lays it out as text drawing does.
bool breaksNoLine(const QString& text);
// Draws `text` in `style` inside `rect` with `flags`.
void text(QPainter& painter, const QRectF& rect, int flags, const QString& text, const ZTextStyle& style);
// The box of a check box of the theme, ticked or not.
void checkbox(QPainter& painter, const QRectF& box, bool checked, const ZCheckboxTheme& theme);
// A white turning arc: `angle` in degrees, inside `rect`.
void spinnerArc(QPainter& painter, const QRectF& rect, qreal strokeWidth, qreal angle, qreal spanDegrees,
                const QColor& color);
// Draws `pixmap` with its top left corner at `topLeft`, as
// `painter.drawPixmap(topLeft, pixmap)` does, in bands of `kBandLines` device
// scan lines. Qt's raster engine hands one fill of more than about a hundred
// scan lines (a picture copied under a clip that is not one rectangle, a
// translucent fill, an antialiased shape) to its thread pool in parts of 64
// lines and waits for them: for a thin scroll bar or a card-sized picture
// that round of wake-ups costs many times the pixels, on every frame. Band
// by band the copy stays on the painting thread, with the same pixels. Under
// a transform that scales the picture (other than by its own pixel ratio) or
// places it between device pixels it is drawn in one call.
void pixmapInBands(QPainter& painter, const QPoint& topLeft, const QPixmap& pixmap);
// A band's scan lines: with a clip of two rectangles side by side a band
// stays below the engine's threshold.
inline constexpr int kBandLines = 40;
// An approximately Gaussian blur (three box passes) of a premultiplied image.
QImage blurred(const QImage& source, qreal sigma);

} // namespace zarvi::zpaint
