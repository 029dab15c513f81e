/*
 * Draws a square icon button whose look and behaviour follow from two flags and a callback. The
 * setters store their values and call sync, which runs or stops the spinner, sets the cursor and
 * repaints. Mouse and keyboard both end in press, and isActive decides whether it acts. Hovering
 * starts a delay for a tooltip that is a child of the window and not of the button, so the button
 * itself has to hide and delete it.
 */
#include "common/widgets/photoshop/photoshop_icon_button.h"

#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>

namespace zarvi {

// Keeps one scaled pixmap for each pair of size and pixel ratio. An unreadable picture gives a
// null pixmap that is not cached, so the next call tries to load it again.
QPixmap PhotoshopIcon::pixmap(int size, qreal devicePixelRatio)
{
    // In the application's pixmap cache, which goes with the application
    // (a static QPixmap would outlive it).
    const QString key = QStringLiteral("zarvi-photoshop-icon@%1@%2").arg(size).arg(devicePixelRatio);
    QPixmap scaled;
    if (QPixmapCache::find(key, &scaled))
        return scaled;
    const QImage source(ZSvgIcon::resolve(kPath));
    if (source.isNull())
        return {};
    // Rounded up so that the pixmap is not too small: size 18 at a ratio of 1.25 needs 22.5 pixels
    // and gets 23.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    scaled = QPixmap::fromImage(source.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, scaled);
    return scaled;
}

PhotoshopIconButton::PhotoshopIconButton(bool disabled, bool loading, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent),
      m_disabled(disabled),
      m_loading(loading),
      m_onPressed(std::move(onPressed)),
      m_spinner(new ZSpinAnimation(this, 1000))
{
    setObjectName(QStringLiteral("photoshopIconButton"));
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    sync();
}

PhotoshopIconButton::~PhotoshopIconButton()
{
    // The window owns the label, so it would outlive the button. If the window deleted it first,
    // the guarded pointer is null and this does nothing.
    delete m_tooltip.data();
}

void PhotoshopIconButton::setState(bool disabled, bool loading)
{
    if (disabled == m_disabled && loading == m_loading)
        return;
    m_disabled = disabled;
    m_loading = loading;
    sync();
}

void PhotoshopIconButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    sync();
}

bool PhotoshopIconButton::isActive() const
{
    return !m_disabled && !m_loading && m_onPressed;
}

qreal PhotoshopIconButton::iconOpacity() const
{
    // Looks only at the flags: a button without a callback does not react but keeps its full
    // opacity.
    return m_disabled || m_loading ? kDimmedOpacity : 1.0;
}

void PhotoshopIconButton::sync()
{
    m_spinner->setRunning(m_loading);
    setCursor(isActive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Forgets a press begun while the button was active. Otherwise its release could still fire if
    // the button became active again in between.
    if (!isActive())
        m_pressed = false;
    update();
}

void PhotoshopIconButton::press()
{
    // The keyboard handler calls this without a check of its own, so the test has to stand here.
    if (!isActive())
        return;
    // The action may change this button (or delete it).
    const std::function<void()> action = m_onPressed;
    action();
}

QLabel* PhotoshopIconButton::tooltip() const
{
    // The label is kept for reuse after hiding, so a hidden one counts as no tooltip.
    return m_tooltip && m_tooltip->isVisible() ? m_tooltip.data() : nullptr;
}

void PhotoshopIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ZPalette& pal = zPalette();
    QPainterPath frame;
    // The inset of half a pixel centres the 1 px outline on the edge pixels, so it is neither cut
    // off nor blurred over two.
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = pal.surfaceField;
    if (isActive() && (m_hovered || m_pressed))
        fill = m_pressed ? QColor(0x33, 0x33, 0x38) : QColor(0x26, 0x26, 0x2A);
    p.fillPath(frame, fill);
    p.setPen(QPen(hasFocus() ? pal.primary : pal.borderChip, 1));
    p.drawPath(frame);

    if (m_loading) {
        const QRectF box((kSize - kSpinnerSize) / 2.0, (kSize - kSpinnerSize) / 2.0, kSpinnerSize, kSpinnerSize);
        const qreal turn = m_spinner->progress();
        zpaint::spinnerArc(p, box, kSpinnerStroke, turn * 360, 270, pal.white);
        // While loading, the spinner takes the icon's place.
        return;
    }
    const QPixmap icon = PhotoshopIcon::pixmap(kIconSize, devicePixelRatioF());
    p.setOpacity(iconOpacity());
    p.drawPixmap(QPointF((kSize - kIconSize) / 2.0, (kSize - kIconSize) / 2.0), icon);
}

void PhotoshopIconButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
    // The timer's callback only posts the showing: showing may deliver a
    // leave event, whose handler drops this timer while it fires otherwise.
    m_tooltipTimer = Clock::instance().start(kTooltipDelayMs, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { showTooltip(); }, Qt::QueuedConnection);
    });
}

void PhotoshopIconButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    m_pressed = false;
    update();
    hideTooltip();
}

void PhotoshopIconButton::hideEvent(QHideEvent*)
{
    // Clearing the hover flag also stops a showing that the timer has already posted, as
    // showTooltip tests it.
    m_hovered = false;
    hideTooltip();
}

void PhotoshopIconButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isActive())
        return;
    m_pressed = true;
    update();
}

void PhotoshopIconButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts only after a press that this button accepted.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    // The own state is settled before press(), whose action may delete the button. A release
    // outside the button drops the press without acting.
    m_pressed = false;
    update();
    if (rect().contains(event->position().toPoint()))
        press();
}

void PhotoshopIconButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Keys act when pressed, not when released. An inactive button does nothing but still
        // consumes them.
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhotoshopIconButton::showTooltip()
{
    QWidget* host = window();
    // This call was queued, so the pointer may have left or the button may have been hidden since.
    if (!m_hovered || !isVisible() || !host)
        return;
    if (!m_tooltip) {
        // As a child of the window the label can reach beyond the button, which would clip a child
        // of its own.
        auto* label = new QLabel(host);
        label->setObjectName(QStringLiteral("photoshopTooltip"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setFont(ZAppTheme::font(12, 500));
        label->setStyleSheet(QStringLiteral("QLabel { background: #2A2A2E; color: #FFFFFF; border: 1px solid #3A3A40;"
                                            " border-radius: 6px; padding: 4px 8px; }"));
        m_tooltip = label;
    }
    m_tooltip->setText(t().general().openInPhotoshop());
    m_tooltip->adjustSize();
    // Centred below the button, kept inside the window.
    const QPoint below = mapTo(host, QPoint(width() / 2, height() + 6));
    // In a window 400 wide, a tooltip of 120 under a button centred at 380 would start at 320 and
    // is held at 280. The inner max keeps the upper limit from going below 0 when the tooltip is
    // wider than the window.
    const int x = std::clamp(below.x() - m_tooltip->width() / 2, 0, std::max(0, host->width() - m_tooltip->width()));
    m_tooltip->move(x, below.y());
    m_tooltip->show();
    m_tooltip->raise();
}

void PhotoshopIconButton::hideTooltip()
{
    // Dropping the timer matters when the pointer leaves before the delay is over; there may be no
    // label to hide yet.
    m_tooltipTimer.reset();
    if (m_tooltip)
        m_tooltip->hide();
}

} // namespace zarvi
