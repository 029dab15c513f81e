/*
 * Draws the white button with its optional picture and the grey full-width button. Both take their
 * font from labelStyle(), for measuring as well as painting, so the size hint matches the text
 * that is drawn. The paint methods choose colours from the active state first and look at hover
 * and press only while the button is active.
 */
#include "common/widgets/button_secondary.h"

#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "utils/theme/z_layout_metrics.h"

#include <QPainter>

namespace zarvi {

namespace {
constexpr qreal kRadius = ZLayoutMetrics::controlRadius;
constexpr qreal kOutline = 1.6;
constexpr int kPicture = 16;
constexpr int kPictureGap = 8;

ZTextStyle labelStyle(const QColor& color)
{
    return ZTextStyle{16, 500, 0, color};
}
} // namespace

ButtonSecondary::ButtonSecondary(const QString& text, Action action, ButtonVariant variant, QWidget* parent)
    : ZSizedButton(parent), m_variant(variant)
{
    setText(text);
    setAction(std::move(action));
}

void ButtonSecondary::setPicture(const QString& path)
{
    m_picture = path;
    // The picture widens the size hint, so the layout has to ask again; setVariant() changes
    // colours only and needs just a repaint.
    updateGeometry();
    update();
}

void ButtonSecondary::setVariant(ButtonVariant variant)
{
    m_variant = variant;
    update();
}

QSize ButtonSecondary::sizeHint() const
{
    // The empty colour does no harm, as only the font of the style is used for measuring.
    int w = QFontMetrics(labelStyle({}).font()).horizontalAdvance(text()) + 2 * ZAppTheme::current().spacing.xl;
    if (!m_picture.isEmpty())
        w += kPicture + kPictureGap;
    return sizeFor(w);
}

void ButtonSecondary::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ZPalette& pal = zPalette();
    const QRectF r = rect();
    const bool active = isActive();
    QColor textColor;
    // An inactive button looks the same in both variants, with no outline and no tint.
    if (!active) {
        zpaint::roundedRect(p, r, kRadius, pal.surfaceInactive);
        textColor = pal.textPrimary;
    } else {
        zpaint::roundedRect(p, r, kRadius, pal.white);
        // The tint is a second shape over the white one, and press wins over hover.
        if (isDown())
            zpaint::roundedRect(p, r, kRadius, pal.pressDark);
        else if (isHovered())
            zpaint::roundedRect(p, r, kRadius, pal.hoverDark);
        if (m_variant == ButtonVariant::secondary) {
            zpaint::roundedBorder(p, r, kRadius, pal.danger, kOutline);
            textColor = pal.danger;
        } else {
            textColor = pal.textSlate;
        }
    }
    const ZTextStyle style = labelStyle(textColor);
    const QFontMetrics fm(style.font());
    const bool picture = !m_picture.isEmpty();
    const int extra = picture ? kPicture + kPictureGap : 0;
    // A 200 wide button with a picture leaves 200 - 16 - 24 = 160 for the text; the floor of 0
    // covers buttons narrower than that reserve.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, qMax(0, width() - 16 - extra));
    const int contentWidth = fm.horizontalAdvance(shown) + extra;
    // Picture and text are centred as one block: 76 of text plus 24 makes 100, which starts at 50
    // in a 200 wide button and puts the text at 74.
    qreal x = r.center().x() - contentWidth / 2.0;
    if (picture) {
        ZSvgIcon::paint(p, m_picture, QRectF(x, r.center().y() - kPicture / 2.0, kPicture, kPicture), textColor);
        x += extra;
    }
    // The extra 1 in the width gives the measured text some slack, since its advance is a whole
    // number.
    zpaint::text(p, QRectF(x, r.top() + 8, contentWidth - extra + 1, r.height() - 16), Qt::AlignLeft | Qt::AlignVCenter,
                 shown, style);
}

ButtonGray::ButtonGray(const QString& text, Action action, QWidget* parent) : ZButtonBase(parent)
{
    setText(text);
    setAction(std::move(action));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ButtonGray::sizeHint() const
{
    // The 48 leaves 24 on each side of the text, more than the 8 that paintEvent() keeps free when
    // it cuts a long one.
    return {QFontMetrics(labelStyle({}).font()).horizontalAdvance(text()) + 48, kHeight};
}

void ButtonGray::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ZPalette& pal = zPalette();
    const QRectF r = rect();
    const bool active = isActive();
    zpaint::roundedRect(p, r, kRadius, active ? pal.textSlate : pal.surfaceInactive);
    if (active && isDown())
        zpaint::roundedRect(p, r, kRadius, pal.pressLight);
    else if (active && isHovered())
        zpaint::roundedRect(p, r, kRadius, pal.hoverLight);
    const ZTextStyle style = labelStyle(active ? pal.white : pal.textPrimary);
    const QString shown = QFontMetrics(style.font()).elidedText(text(), Qt::ElideRight, width() - 16);
    zpaint::text(p, r, Qt::AlignCenter, shown, style);
}

} // namespace zarvi
