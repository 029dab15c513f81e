/*
 * Makes labels of a given size, weight and colour, and paints a rounded, bordered card as a
 * frame's background.
 */
#include "features/preferences/page_parts.h"

#include "utils/theme/z_app_theme.h"

#include <QLabel>
#include <QPainter>

namespace zarvi {

// The label has no parent: the caller must put it in a layout or delete it.
QLabel* pageLabel(const QString& text, int pixelSize, const QColor& colour, bool bold)
{
    auto* l = new QLabel(text);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

void PageFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(zPalette().borderChip, 1));
    p.setBrush(zPalette().surfaceGlass);
    // The inset keeps the 1 px border inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace zarvi
