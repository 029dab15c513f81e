/*
 * Paints an outlined button holding a logo, a translated label and, while a sign-in runs, a
 * turning ring, and turns a tap into the given action. Each change of the observed busy flag
 * passes through syncBusy(), which drives the animation and the active state and asks for a
 * repaint. Painting then reads the flag afresh. The size hints and paintEvent() add up the same
 * constants, so a change to the row has to be made in both.
 */
#include "features/account/google/google_sign_in_button.h"

#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "features/account/google/google_sign_in_controller.h"
#include "localization/locale_settings.h"

#include <QPainter>

namespace zarvi {

namespace {
constexpr int kSpinPeriodMs = 900;
constexpr qreal kRingStroke = 2.0;
constexpr int kSidePadding = 16;

ZButtonStyle buttonStyle()
{
    return ZOutlinedButtonTheme::signWithGoogleButtonTheme();
}
} // namespace

GoogleSignInButton::GoogleSignInButton(const Observable<bool>& busy, Action action, QWidget* parent)
    : ZButtonBase(parent), m_busy(&busy), m_spin(new ZSpinAnimation(this, kSpinPeriodMs))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAction(std::move(action));
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
    bindObservable(busy, this, [this] { syncBusy(); });
}

GoogleSignInButton::GoogleSignInButton(GoogleSignInController& controller, QWidget* parent)
    : GoogleSignInButton(controller.isGoogleLoading(), {}, parent)
{
    // The guarded pointer turns a tap after the controller is gone into a no-op.
    QPointer<GoogleSignInController> target(&controller);
    setAction([target] {
        if (target)
            target->loginWithGoogle(); // not awaited: the flag follows the flow
    });
}

bool GoogleSignInButton::isBusy() const
{
    // A destroyed flag leaves m_busy null, which reads as not busy.
    return m_busy && m_busy->value();
}

bool GoogleSignInButton::isActive() const
{
    return hasAction() && !isBusy();
}

void GoogleSignInButton::freezeRing(qreal progress)
{
    m_spin->setProgress(progress);
}

void GoogleSignInButton::retranslate()
{
    // The label's length feeds sizeHint(), so the layout has to be told as well as the painting.
    setText(t().general().signWithGoogle());
    updateGeometry();
    update();
}

void GoogleSignInButton::syncBusy()
{
    m_spin->setRunning(isBusy());
    refreshActive();
    setCursor(isActive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize GoogleSignInButton::sizeHint() const
{
    const QFontMetrics fm(buttonStyle().text.font());
    // Ring space is counted even when idle, so the hint does not change when a sign-in starts: 32
    // + 20 + 16 + text + 12 + 20, or 100 plus the text.
    return {2 * kSidePadding + kLogoSize + kLogoGap + fm.horizontalAdvance(text()) + kRingGap + kRingSize, kHeight};
}

QSize GoogleSignInButton::minimumSizeHint() const
{
    return {2 * kSidePadding + kLogoSize, kHeight};
}

void GoogleSignInButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZButtonStyle style = buttonStyle();
    const ZPalette& pal = zPalette();
    const QRectF r = rect();
    zpaint::roundedRect(p, r, style.radius, isActive() ? style.background : style.disabledBackground);
    if (isActive() && isDown())
        zpaint::roundedRect(p, r, style.radius, pal.pressDark);
    else if (isActive() && isHovered())
        zpaint::roundedRect(p, r, style.radius, pal.hoverDark);
    if (style.borderColor.alpha() > 0 && style.borderWidth > 0)
        zpaint::roundedBorder(p, r, style.radius, style.borderColor, style.borderWidth);

    ZTextStyle textStyle = style.text;
    textStyle.color = isActive() ? style.foreground : style.disabledForeground;
    const QFontMetrics fm(textStyle.font());
    const bool busy = isBusy();
    const int ringSpace = busy ? kRingGap + kRingSize : 0;
    // A 300 px wide busy button leaves 300 - 32 - 20 - 16 - 32 = 200 px for text; below the
    // minimum the bound gives 0 instead of a negative width.
    const int room = qMax(0, width() - 2 * kSidePadding - kLogoSize - kLogoGap - ringSpace);
    const QString shown = fm.elidedText(text(), Qt::ElideRight, room);
    const int contentWidth = kLogoSize + kLogoGap + fm.horizontalAdvance(shown) + ringSpace;
    // Logo, gaps, text and ring are centred as one group, so the label moves left when the ring
    // appears.
    qreal x = r.center().x() - contentWidth / 2.0;
    const qreal cy = r.center().y();

    ZSvgIcon::paint(p, kLogoPath, QRectF(x, cy - kLogoSize / 2.0, kLogoSize, kLogoSize));
    x += kLogoSize + kLogoGap;
    const int textWidth = fm.horizontalAdvance(shown);
    zpaint::text(p, QRectF(x, r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown, textStyle);
    x += textWidth;
    if (busy) {
        x += kRingGap;
        const QRectF box(x, cy - kRingSize / 2.0, kRingSize, kRingSize);
        // A progress of 0.25 becomes 90 degrees of turn.
        zpaint::spinnerArc(p, box, kRingStroke, m_spin->progress() * 360.0, 270.0, textStyle.color);
    }
}

} // namespace zarvi
