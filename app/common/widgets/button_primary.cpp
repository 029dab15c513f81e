/*
 * Draws the main action button and keeps its two blocking flags, disabled and loading. Both
 * setters end in refreshActive(), because isActive() is worked out from these flags and the
 * painting follows it. Painting goes from the background through the hover or press tint and the
 * border to either the spinner or the label.
 */
#include "common/widgets/button_primary.h"

#include "common/styles/z_gradient_borders_style.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "utils/theme/z_layout_metrics.h"

#include <QPainter>
#include <QPainterPath>

namespace zarvi {

namespace {
constexpr qreal kRadius = ZLayoutMetrics::controlRadius;
constexpr qreal kInactiveOpacity = 0.2;
constexpr int kSpinnerSize = 20;
constexpr qreal kSpinnerStroke = 2;
} // namespace

ButtonPrimary::ButtonPrimary(const QString& text, Action action, QWidget* parent) : ZSizedButton(parent)
{
    m_spin = new ZSpinAnimation(this, 1000);
    setText(text);
    setAction(std::move(action));
}

void ButtonPrimary::setDisabledFlag(bool disabled)
{
    m_disabled = disabled;
    refreshActive();
}

void ButtonPrimary::setLoading(bool loading)
{
    m_loading = loading;
    // The animation runs only while loading, the one state in which paintEvent() reads its
    // progress.
    m_spin->setRunning(loading);
    refreshActive();
}

void ButtonPrimary::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

QColor ButtonPrimary::currentBackground() const
{
    if (isActive())
        return m_color.value_or(zPalette().danger);
    QColor c = m_color.value_or(zPalette().primary);
    // Multiplies the colour's own alpha instead of replacing it: a half transparent colour of 0.5
    // ends at 0.1.
    c.setAlphaF(c.alphaF() * kInactiveOpacity);
    return c;
}

QSize ButtonPrimary::sizeHint() const
{
    const ZTextStyle& style = ZAppTheme::current().elevatedButton.text;
    const int textWidth = QFontMetrics(style.font()).horizontalAdvance(text());
    return sizeFor(textWidth + 2 * ZAppTheme::current().spacing.xl);
}

void ButtonPrimary::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath clip;
    clip.addRoundedRect(r, kRadius, kRadius);
    // The clip rounds the corners of the plain rectangle fills that follow.
    p.setClipPath(clip);
    p.fillRect(r, currentBackground());

    const ZPalette& pal = zPalette();
    if (isActive()) {
        if (isDown())
            p.fillRect(r, pal.pressLight);
        else if (isHovered())
            p.fillRect(r, pal.hoverLight);
        // Comes after the tint so that hovering or pressing does not wash over the border.
        ZGradientBordersStyle::paintGradientBorderButtonBlack(p, r, kRadius);
    }

    if (m_loading) {
        const QRectF box(r.center().x() - kSpinnerSize / 2.0, r.center().y() - kSpinnerSize / 2.0, kSpinnerSize,
                         kSpinnerSize);
        const qreal t = m_spin->progress();
        zpaint::spinnerArc(p, box, kSpinnerStroke, t * 360.0, 270.0, pal.white);
        // The spinner takes the place of the label, so the text is not drawn while loading.
        return;
    }
    ZTextStyle style = ZAppTheme::current().elevatedButton.text;
    if (!isActive()) {
        QColor faded = pal.white;
        faded.setAlphaF(0.6);
        style.color = faded;
    }
    // Leaves 8 on each side: a 100 wide button gives its text 84 before it is cut with an
    // ellipsis.
    const QString shown = QFontMetrics(style.font()).elidedText(text(), Qt::ElideRight, width() - 16);
    zpaint::text(p, r, Qt::AlignCenter, shown, style);
}

} // namespace zarvi
