/*
 * Draws a compact icon-and-text chip with a hover tint and a ripple that spreads from the point of
 * the press. A press stores the centre and starts the animation, whose value changes trigger
 * repaints; painting turns the current value into the circle's size and strength. Activity depends
 * on both the enabled flag and an action, and it decides the ripple, the hover tint and the
 * fading.
 */
#include "common/widgets/reset_editor_button.h"

#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "utils/theme/z_layout_metrics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace zarvi {

namespace {
constexpr qreal kRadius = ZLayoutMetrics::controlRadius;
constexpr int kPadding = 8;
constexpr int kIcon = 16;
constexpr int kGap = 4;
constexpr qreal kFaded = 0.45;

ZTextStyle chipText()
{
    return zText().bodySmall.withWeight(600).withColor(zPalette().textMuted);
}
} // namespace

ResetEditorButton::ResetEditorButton(const QString& text, Action action, bool enabled, QWidget* parent)
    : ZButtonBase(parent), m_enabledFlag(enabled)
{
    setText(text);
    // The animated value is plain progress from 0 to 1; paintEvent derives both radius and alpha
    // from it.
    m_ripple.setStartValue(0.0);
    m_ripple.setEndValue(1.0);
    m_ripple.setDuration(400);
    m_ripple.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_ripple, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setAction(std::move(action));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ResetEditorButton::setEnabledFlag(bool enabled)
{
    m_enabledFlag = enabled;
    refreshActive();
}

QSize ResetEditorButton::sizeHint() const
{
    const QFontMetrics fm(chipText().font());
    // A text 60 wide gives 8 + 16 + 4 + 60 + 8 = 96; paintEvent places icon and label with the
    // same constants, so change them together.
    const int w = kPadding + kIcon + kGap + fm.horizontalAdvance(text()) + kPadding;
    const int h = kPadding + qMax(kIcon, fm.height()) + kPadding;
    return {w, h};
}

void ResetEditorButton::mousePressEvent(QMouseEvent* event)
{
    if (isActive()) {
        m_rippleCenter = event->position();
        // Starting a running animation does nothing, so it is stopped first to let a quick second
        // press begin again at its own centre.
        m_ripple.stop();
        m_ripple.start();
    }
    ZButtonBase::mousePressEvent(event);
}

void ResetEditorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZPalette& pal = zPalette();
    const QRectF r = rect();
    const bool active = isActive();
    zpaint::roundedRect(p, r, kRadius, pal.chipScrim);

    if (m_ripple.state() == QAbstractAnimation::Running) {
        const qreal t = m_ripple.currentValue().toReal();
        // Distance from the press to the farthest corner, so the full circle covers the chip: a
        // press at (10, 10) in 100 x 34 gives hypot(90, 24), about 93.
        const qreal reach = std::hypot(qMax(m_rippleCenter.x(), r.width() - m_rippleCenter.x()),
                                       qMax(m_rippleCenter.y(), r.height() - m_rippleCenter.y()));
        QPainterPath clip;
        clip.addRoundedRect(r, kRadius, kRadius);
        p.save();
        p.setClipPath(clip);
        QColor c = pal.pressLight;
        // The circle fades as it grows and is fully transparent at t = 1, so it ends without a
        // jump.
        c.setAlphaF(c.alphaF() * (1.0 - t));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(m_rippleCenter, reach * t, reach * t);
        p.restore();
    } else if (active && isHovered()) {
        zpaint::roundedRect(p, r, kRadius, pal.hoverLight);
    }

    // Set after the background and the ripple, so only the border, icon and label fade.
    p.setOpacity(active ? 1.0 : kFaded);
    zpaint::roundedBorder(p, r, kRadius, pal.borderChip, 1);
    const QRectF icon(kPadding, r.center().y() - kIcon / 2.0, kIcon, kIcon);
    ZSvgIcon::paint(p, QString::fromLatin1(kRefreshIcon), icon, pal.textMuted);
    // In a chip 96 wide the label starts at 28 and gets 61, one more than the 60 measured for its
    // text.
    const QRectF label(icon.right() + kGap, 0, r.width() - icon.right() - kGap - kPadding + 1, r.height());
    zpaint::text(p, label, Qt::AlignLeft | Qt::AlignVCenter, text(), chipText());
}

} // namespace zarvi
