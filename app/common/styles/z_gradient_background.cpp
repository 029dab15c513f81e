/*
 * Fills a panel with its flat colour and lays an SVG over it; the fill alone remains when the
 * picture cannot be used.
 */
#include "common/styles/z_gradient_background.h"

#include "utils/theme/z_app_theme.h"

#include <QPainter>
#include <QSvgRenderer>

namespace zarvi {

void ZGradientBackground::bgToolPanel(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, zPalette().surfaceToolPanel);
    static QSvgRenderer renderer{QString::fromLatin1(kToolPanelPicture)};
    if (!renderer.isValid())
        return;
    const QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty() || rect.width() <= 0)
        return;
    // Keeps the proportions: a 200 x 100 picture on a 300 wide panel becomes 150 high.
    const qreal h = rect.width() * natural.height() / natural.width();
    const QRectF target(rect.left(), rect.bottom() - h, rect.width(), h);
    painter.save();
    painter.setClipRect(rect);
    renderer.render(&painter, target);
    painter.restore();
}

} // namespace zarvi
