/*
 * Draws the compact dark buttons, one with a label and optional picture and one with a picture
 * alone. Their colours are taken from the palette at construction and stay until a setter replaces
 * them. The labelled button keeps its cut and laid out text between paints and rebuilds it only
 * when the text, room or font differs. Setters that affect the width also call updateGeometry(),
 * the others only repaint.
 */
#include "common/widgets/button_solid.h"

#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"

#include <QPainter>
#include <cmath>

namespace zarvi {

ButtonSolid::ButtonSolid(const QString& text, Action action, QWidget* parent)
    : ZButtonBase(parent),
      m_background(zPalette().surfaceSolid),
      m_pictureColor(zPalette().iconOnLight),
      m_textColor(zPalette().white)
{
    setText(text);
    setAction(std::move(action));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ButtonSolid::setPicture(const QString& path, IconPosition position)
{
    m_picture = path;
    m_position = position;
    updateGeometry();
    update();
}

void ButtonSolid::setBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void ButtonSolid::setPictureColor(const QColor& color)
{
    m_pictureColor = color;
    update();
}

void ButtonSolid::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void ButtonSolid::setInnerSpacing(std::optional<QMargins> spacing)
{
    m_spacing = spacing;
    updateGeometry();
    update();
}

QMargins ButtonSolid::padding() const
{
    // Spacing set by the caller replaces the theme's padding as a whole, for both the size hint
    // and the painting.
    return m_spacing.value_or(ZElevatedButtonTheme::solidElevatedButtonTheme().padding);
}

QSize ButtonSolid::sizeHint() const
{
    const ZButtonStyle style = ZElevatedButtonTheme::solidElevatedButtonTheme();
    const QMargins m = padding();
    // The text's exact width rounded up: a rounded-down width makes the
    // paint cut the text it was measured for.
    int w = m.left() + m.right() + int(std::ceil(QFontMetricsF(style.text.font()).horizontalAdvance(text())));
    // The gap counts only when a text follows, so a button with a picture alone is its padding
    // plus 20 wide.
    if (!m_picture.isEmpty())
        w += kPicture + (text().isEmpty() ? 0 : ZAppTheme::current().spacing.s);
    return {w, kHeight};
}

void ButtonSolid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ZButtonStyle style = ZElevatedButtonTheme::solidElevatedButtonTheme();
    const QRectF r = rect();
    zpaint::roundedRect(p, r, style.radius, m_background);
    if (isDown())
        zpaint::roundedRect(p, r, style.radius, zPalette().pressLight);
    else if (isHovered())
        zpaint::roundedRect(p, r, style.radius, zPalette().hoverLight);
    // Only the left and right padding place the content; picture and label are centred on the full
    // height.
    const QRectF content = r.marginsRemoved(QMarginsF(padding()));
    qreal x = content.left();
    if (!m_picture.isEmpty()) {
        ZSvgIcon::paint(p, m_picture, QRectF(x, r.center().y() - kPicture / 2.0, kPicture, kPicture), m_pictureColor);
        x += kPicture + ZAppTheme::current().spacing.s;
    }
    const ZTextStyle ts = style.text.withColor(m_textColor);
    const QFont font = ts.font();
    const int room = int(content.right() - x);
    Label& label = m_label;
    // The text colour is left out of the comparison because it is set on the painter at each draw,
    // so a new colour needs no new layout.
    if (label.text != text() || label.room != room || label.font != font) {
        label.text = text();
        label.room = room;
        label.font = font;
        label.shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, room);
        // Judged on the cut text, since that is what gets drawn; when false, the label goes
        // through zpaint::text() below.
        label.plain = zpaint::breaksNoLine(label.shown);
        label.laidOut = QStaticText(label.shown);
        // Without this QStaticText guesses the format, and a label holding markup such as <b>
        // would be read as rich text.
        label.laidOut.setTextFormat(Qt::PlainText);
        // Does the layout now, for an unscaled painter, instead of during the first draw.
        label.laidOut.prepare(QTransform(), font);
    }
    const QRectF box(x, r.top(), content.right() - x, r.height());
    if (!label.plain) {
        zpaint::text(p, box, Qt::AlignLeft | Qt::AlignVCenter, label.shown, ts);
        return;
    }
    if (label.shown.isEmpty())
        return;
    // Where text drawing puts one line left in the box and centred on it.
    p.setFont(font);
    p.setPen(ts.color);
    // drawStaticText() takes the top left corner, not the baseline: a font 20 high in a 36 high
    // button starts 8 down.
    p.drawStaticText(QPointF(box.left(), box.top() + (box.height() - QFontMetricsF(font).height()) / 2), label.laidOut);
}

ButtonSolidIcon::ButtonSolidIcon(const QString& picture, Action action, QWidget* parent)
    : ZButtonBase(parent),
      m_picture(picture),
      m_background(zPalette().surfaceSolid),
      m_pictureColor(zPalette().iconOnLight)
{
    setAction(std::move(action));
    // The size is fixed, so the setters of this class never need to touch the layout.
    setFixedSize(kWidth, kHeight);
}

void ButtonSolidIcon::setPicture(const QString& path)
{
    m_picture = path;
    update();
}

void ButtonSolidIcon::setBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void ButtonSolidIcon::setPictureColor(const QColor& color)
{
    m_pictureColor = color;
    update();
}

void ButtonSolidIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    constexpr qreal radius = 6;
    const QRectF r = rect();
    zpaint::roundedRect(p, r, radius, m_background);
    // Hover and press share one tint here, and it also requires isActive(), which the labelled
    // button does not ask for.
    if (isActive() && (isDown() || isHovered()))
        zpaint::roundedRect(p, r, radius, zPalette().hoverOverlay);
    ZSvgIcon::paint(p, m_picture,
                    QRectF(r.center().x() - kPicture / 2.0, r.center().y() - kPicture / 2.0, kPicture, kPicture),
                    m_pictureColor);
}

} // namespace zarvi
