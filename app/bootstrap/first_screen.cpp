#include "bootstrap/first_screen.h"

#include <QPainter>
#include <QSvgRenderer>

namespace zarvi {

FirstScreen::FirstScreen(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(320, 240);
}

void FirstScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0x0C, 0x0C, 0x0E));
    QSvgRenderer logo(QStringLiteral(":/zarvi/images/logo.svg"));
    const QSize logoSize(96, 96);
    const QRect logoRect(QPoint((width() - logoSize.width()) / 2, height() / 2 - logoSize.height()), logoSize);
    if (logo.isValid())
        logo.render(&painter, logoRect);
    QFont font = painter.font();
    font.setPixelSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xF5, 0xF5, 0xF6));
    painter.drawText(QRect(0, logoRect.bottom() + 16, width(), 40), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Zarvi"));
}

} // namespace zarvi
