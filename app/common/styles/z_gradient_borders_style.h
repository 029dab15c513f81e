#pragma once
#include <QLinearGradient>
#include <QRectF>

class QPainter;

namespace zarvi {

// Gradient outlines drawn over a button's background.
struct ZGradientBordersStyle {
    static constexpr qreal kBlackButtonBorderWidth = 2;
    // The outline of the primary buttons: white at 12 % at the top fading to
    // transparent at the bottom.
    static QLinearGradient gradientBorderButtonBlack(const QRectF& rect);
    // Strokes that outline inside `rect` with corners of `radius`.
    static void paintGradientBorderButtonBlack(QPainter& painter, const QRectF& rect, qreal radius);
};

} // namespace zarvi
