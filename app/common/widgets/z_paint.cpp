/*
 * Holds stateless drawing routines for boxes, text, check marks and arcs, plus a software blur and
 * a banded picture copy. The shape and text routines save the painter, set their own pen, brush or
 * font and restore it, so a caller's settings survive the call. blurred() works on its own copy of
 * the image and runs boxPass() over rows and columns in turn. pixmapInBands() leaves the painter's
 * state alone and only chooses between one copy and several.
 */
#include "common/widgets/z_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace zarvi::zpaint {

void roundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void roundedBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width)
{
    if (width <= 0 || color.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width and the radius shrinks
    // alike: width 2 and radius 8 give a path 1 inside with radius 7.
    const qreal h = width / 2;
    painter.drawRoundedRect(rect.adjusted(h, h, -h, -h), qMax<qreal>(0, radius - h), qMax<qreal>(0, radius - h));
    painter.restore();
}

bool breaksNoLine(const QString& text)
{
    // Tab and line feed fall below 0x20. Empty text passes.
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x9C || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

void text(QPainter& painter, const QRectF& rect, int flags, const QString& text, const ZTextStyle& style)
{
    painter.save();
    painter.setFont(style.font());
    painter.setPen(style.color);
    painter.drawText(rect, flags, text);
    painter.restore();
}

void checkbox(QPainter& painter, const QRectF& box, bool checked, const ZCheckboxTheme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.selectedFill);
        painter.drawRoundedRect(box, theme.radius, theme.radius);
        // The stroke grows with the box: 18 wide gives 2, while anything below 13.5 wide stays at
        // 1.5.
        QPen pen(theme.selectedCheck, qMax<qreal>(1.5, box.width() / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath mark;
        // The tick's points are fractions of the box, so it scales with it; an 18 box starts the
        // tick at about (4.3, 9.4).
        mark.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        mark.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.70);
        mark.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        painter.drawPath(mark);
    } else {
        painter.setBrush(theme.unselectedFill);
        const qreal h = theme.outlineWidth / 2;
        painter.setPen(QPen(theme.outline, theme.outlineWidth));
        painter.drawRoundedRect(box.adjusted(h, h, -h, -h), theme.radius, theme.radius);
    }
    painter.restore();
}

void spinnerArc(QPainter& painter, const QRectF& rect, qreal strokeWidth, qreal angle, qreal spanDegrees,
                const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const qreal h = strokeWidth / 2;
    // Qt counts arcs in sixteenths of a degree, counter-clockwise when positive. The minus signs
    // turn both start and span clockwise: 90 becomes -1440.
    painter.drawArc(rect.adjusted(h, h, -h, -h), int(-angle * 16), int(-spanDegrees * 16));
    painter.restore();
}

namespace {
// One horizontal box pass of radius r over premultiplied ARGB rows.
void boxPass(QImage& img, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    std::vector<QRgb> line(len);
    for (int l = 0; l < lines; ++l) {
        auto px = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(img.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(img.scanLine(i))[l];
        };
        // The results overwrite the image in place, while the window still needs the old values
        // behind it, so it reads from this copy.
        for (int i = 0; i < len; ++i)
            line[i] = px(i);
        int sa = 0, sr = 0, sg = 0, sb = 0;
        const int win = 2 * r + 1;
        // Positions past either end repeat the edge pixel, so the divisor stays the full window
        // even at the borders.
        auto at = [&](int i) { return line[std::clamp(i, 0, len - 1)]; };
        for (int i = -r; i <= r; ++i) {
            const QRgb c = at(i);
            sa += qAlpha(c), sr += qRed(c), sg += qGreen(c), sb += qBlue(c);
        }
        for (int i = 0; i < len; ++i) {
            px(i) = qRgba(sr / win, sg / win, sb / win, sa / win);
            // Slides the window by one: for r = 2 at i = 5, pixel 8 enters and pixel 3 leaves.
            const QRgb add = at(i + r + 1), sub = at(i - r);
            sa += qAlpha(add) - qAlpha(sub);
            sr += qRed(add) - qRed(sub);
            sg += qGreen(add) - qGreen(sub);
            sb += qBlue(add) - qBlue(sub);
        }
    }
}
} // namespace

QImage blurred(const QImage& source, qreal sigma)
{
    // boxPass() reads pixels as 32-bit QRgb, so the format must be fixed first. Premultiplied
    // colours also keep transparent pixels from bleeding their colour into the average.
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0.1)
        return img;
    // Three box passes of this radius approximate a Gaussian of sigma.
    const int r = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0 - 0.5)));
    // Sigma 2 gives 1.56, rounded to radius 2, a window of 5 pixels.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(img, r, true);
        boxPass(img, r, false);
    }
    return img;
}

void pixmapInBands(QPainter& painter, const QPoint& topLeft, const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return;
    const qreal ratio = pixmap.devicePixelRatio();
    const QTransform device = painter.deviceTransform();
    const QPointF origin = device.map(QPointF(topLeft));
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
    // One device row of the picture on one device row of the target, at
    // whole device pixels: the bands then meet without a seam.
    const bool rowForRow = device.type() <= QTransform::TxScale && std::abs(device.m11() - ratio) < 1e-6 &&
                           std::abs(device.m22() - ratio) < 1e-6 && whole(origin.x()) && whole(origin.y());
    // A picture of at most one band gains nothing from splitting.
    if (!rowForRow || pixmap.height() <= kBandLines) {
        painter.drawPixmap(topLeft, pixmap);
        return;
    }
    for (int y = 0; y < pixmap.height(); y += kBandLines) {
        // The last band takes what is left: 100 lines split into 40, 40 and 20.
        const int lines = std::min(kBandLines, pixmap.height() - y);
        // The source rectangle counts picture pixels but the target is in logical units, hence the
        // division: at ratio 2 the second band starts 20 units down.
        painter.drawPixmap(QPointF(topLeft.x(), topLeft.y() + y / ratio), pixmap, QRectF(0, y, pixmap.width(), lines));
    }
}

} // namespace zarvi::zpaint
