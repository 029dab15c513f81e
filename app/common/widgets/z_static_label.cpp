#include "common/widgets/z_static_label.h"

#include "common/widgets/z_paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace zarvi {

ZStaticLabel::ZStaticLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool ZStaticLabel::paintsItself() const
{
    const QString shown = text();
    if (shown.isEmpty() || !isEnabled() || frameWidth() != 0 || margin() != 0 || indent() > 0)
        return false;
    if (textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText ||
        (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown)))
        return false;
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
        return false;
    // One line, and nothing QLabel would take for a mnemonic.
    if (!zpaint::breaksNoLine(shown) || shown.contains(QLatin1Char('&')) || !pixmap().isNull())
        return false;
    // A wrapping label whose text fits its box with a pixel to spare is
    // that one line; one that would wrap is left to QLabel.
    return !wordWrap() || laidOutLine().advance + 1 < contentsRect().width();
}

const ZStaticLabel::Line& ZStaticLabel::laidOutLine() const
{
    if (m_line.text != text() || m_line.font != font()) {
        m_line.text = text();
        m_line.font = font();
        m_line.advance = QFontMetricsF(m_line.font).horizontalAdvance(m_line.text);
        m_line.laidOut = QStaticText(m_line.text);
        m_line.laidOut.setTextFormat(Qt::PlainText);
        m_line.laidOut.prepare(QTransform(), m_line.font);
    }
    return m_line;
}

void ZStaticLabel::paintEvent(QPaintEvent* event)
{
    if (!paintsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    const QStaticText& line = laidOutLine().laidOut;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    // Placed where text drawing in the contents box places one line: the
    // line box (ascent and descent) aligned inside it.
    const QRectF box = contentsRect();
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    const QFontMetricsF metrics(font());
    const qreal width = line.size().width();
    const qreal height = metrics.height();
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.left() + box.width() - width;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    qreal y = box.top();
    if (align & Qt::AlignBottom)
        y = box.top() + box.height() - height;
    else if (align & Qt::AlignVCenter)
        y = box.top() + (box.height() - height) / 2;
    // A line larger than its box is cut at the box.
    if (width > box.width() || height > box.height())
        painter.setClipRect(box, Qt::IntersectClip);
    painter.drawStaticText(QPointF(x, y), line);
}

} // namespace zarvi
