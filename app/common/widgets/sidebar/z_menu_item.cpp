/*
 * Paints a navigation entry and turns pointer or accessibility activation into a call on the
 * shared controller. The entry keeps no active or hovered state of its own: it reports hovering to
 * the controller, whose observables call follow, which sets the targets for highlight and glow.
 * Two animations write those values and request repaints, and paintEvent derives the colours and
 * the label's weight from them. Until the entry has been shown and the event loop has run, changes
 * apply at once instead of animating.
 */
#include "common/widgets/sidebar/z_menu_item.h"

#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "utils/theme/z_app_theme.h"

#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zarvi {

// An empty result makes paintEvent fall back to the entry's assetIcon.
QString ZIconGlyph::picture(char32_t glyph)
{
    switch (glyph) {
    case checkForUpdates:
        return QStringLiteral(":/zarvi/icons/rotate-cw-glyph.svg");
    case logout:
        return QStringLiteral(":/zarvi/icons/log-out-glyph.svg");
    case home:
        return QStringLiteral(":/zarvi/icons/home-glyph.svg");
    default:
        return {};
    }
}

namespace {
const QColor kIdle(0xC8, 0xC8, 0xC8);
const QColor kRed(0xD9, 0x32, 0x32);
const QColor kGlow(0xFF, 0x0D, 0x0D);

// Blends each channel linearly, alpha included: red 200 towards 255 at t = 0.5 gives about 227.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(qBound(0.0, alpha, 1.0));
    return c;
}

// The animation writes through target on every step, so the value it points to must live as long
// as the repaint widget; here both belong to the same entry.
QVariantAnimation* makeAnimation(QObject* owner, qreal* target, QWidget* repaint)
{
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(ZMenuItem::kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(animation, &QVariantAnimation::valueChanged, repaint, [target, repaint](const QVariant& v) {
        *target = v.toReal();
        repaint->update();
    });
    return animation;
}

void animateTo(QVariantAnimation* animation, qreal from, qreal to)
{
    // Already at rest on the target. The 1 is added because qFuzzyCompare is unreliable when a
    // value is 0.
    if (qFuzzyCompare(from + 1, to + 1) && animation->state() != QAbstractAnimation::Running)
        return;
    // Already on the way there; a restart would begin the 150 ms anew each time an observable
    // changes without altering the target.
    if (animation->state() == QAbstractAnimation::Running && qFuzzyCompare(animation->endValue().toReal() + 1, to + 1))
        return;
    // Starts from the value now shown, so an entry that loses the hover at 0.4 fades back from 0.4
    // without a jump.
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}
} // namespace

ZMenuItem::ZMenuItem(Options options, SidebarController& controller, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_controller(&controller)
{
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Activation by assistive technology takes the same route as a mouse tap, including the
    // controller's checks.
    makeAccessible(this, ZAccessibleControl::button(
                             [this] {
                                 if (m_controller)
                                     m_controller->menuOnTap(m_options.route, m_options.onTap);
                             },
                             QAccessible::MenuItem));
    setAccessibleName(m_options.label);
    m_highlightAnimation = makeAnimation(this, &m_highlight, this);
    m_glowAnimation = makeAnimation(this, &m_glow, this);
    // The first look is taken at once, without animating.
    const bool active = m_controller->isActive(m_options.route);
    // The || binds before the ?:, so either condition gives 1. An active entry is highlighted and
    // glows, a hovered one is only highlighted.
    m_highlight = active || m_controller->isHovering(m_options.route) ? 1 : 0;
    m_glow = active ? 1 : 0;
    // Either observable can change the look, so both lead to follow, which recomputes it from the
    // controller.
    bindObservables({&m_controller->activeItem(), &m_controller->hoverItem()}, this, [this] { follow(); });
}

void ZMenuItem::setLabel(const QString& label)
{
    m_options.label = label;
    setAccessibleName(label);
    update();
}

void ZMenuItem::setBadge(const QString& badge)
{
    m_options.badge = badge;
    update();
}

QString ZMenuItem::linkAddress() const
{
    return m_options.route == SidebarController::kLogout ? QString() : m_options.route;
}

void ZMenuItem::follow()
{
    if (!m_controller)
        return;
    const bool active = m_controller->isActive(m_options.route);
    const bool lit = active || m_controller->isHovering(m_options.route);
    // Stopping both animations first keeps a running one from overwriting the values set here.
    if (!m_settled) {
        // Not on screen yet (the page is being opened): no transition.
        m_highlightAnimation->stop();
        m_glowAnimation->stop();
        m_highlight = lit ? 1 : 0;
        m_glow = active ? 1 : 0;
        update();
        return;
    }
    animateTo(m_highlightAnimation, m_highlight, lit ? 1 : 0);
    animateTo(m_glowAnimation, m_glow, active ? 1 : 0);
}

QSize ZMenuItem::sizeHint() const
{
    // The width is only a preference, since the horizontal policy is Expanding; the height is
    // fixed.
    return {248, kHeight};
}

void ZMenuItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel border on a pixel row, so it stays crisp and inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    constexpr qreal radius = 8;

    if (m_glow > 0) {
        // Three soft red shadows below the entry.
        struct Shadow {
            qreal opacity, dx, dy, blur;
        };
        static constexpr Shadow shadows[] = {{0.02, 2, 2.77, 2}, {0.04, 2, 6.65, 6}, {0.1, 2, 12.52, 12}};
        for (const Shadow& s : shadows) {
            // Each blur is imitated by four stacked rectangles: a blur of 12 grows them by 1.5, 3,
            // 4.5 and 6, and their overlap is densest in the middle.
            for (int step = 0; step < 4; ++step) {
                const qreal grow = s.blur * (step + 1) / 4.0 / 2.0;
                QPainterPath path;
                // Intersected with the widget's own rectangle, so the shadow does not extend past
                // the entry.
                path.addRoundedRect(box.translated(s.dx, s.dy).adjusted(-grow, -grow, grow, grow) & QRectF(rect()),
                                    radius + grow, radius + grow);
                p.fillPath(path, withAlpha(kGlow, s.opacity * m_glow / 2.0));
            }
        }
    }
    if (m_highlight > 0) {
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, withAlpha(QColor(0x36, 0x16, 0x15), m_highlight));
        fill.setColorAt(1, withAlpha(QColor(0x3C, 0x1F, 0x1D), m_highlight));
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        p.fillPath(path, fill);
        p.setPen(QPen(withAlpha(kRed, 0.3 * m_highlight), 1));
        p.drawPath(path);
        // The accent bar at the left edge.
        const QRectF bar(0, (height() - 32) / 2.0, 4, 32);
        QPainterPath barPath;
        barPath.addRoundedRect(bar, 2, 2);
        p.fillPath(barPath, withAlpha(kRed, m_highlight));
    }

    const QColor colour = mix(kIdle, Qt::white, m_highlight);
    // Running left edge of the content. An icon moves it by 22 + 12, so the label starts at 50
    // with an icon and at 16 without.
    qreal x = 16;
    const qreal cy = height() / 2.0;
    const QString glyphPicture = m_options.icon ? ZIconGlyph::picture(*m_options.icon) : QString();
    // A known glyph wins over assetIcon; with neither, no space is reserved.
    if (!glyphPicture.isEmpty()) {
        ZSvgIcon::paint(p, glyphPicture, QRectF(x, cy - 11, 22, 22), colour);
        x += 22 + 12;
    } else if (!m_options.assetIcon.isEmpty()) {
        const QString path = ZSvgIcon::resolve(m_options.assetIcon);
        const bool bitmap = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ||
                            path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
        if (bitmap) {
            // Tinted in the text colour.
            QImage image(path);
            // An unreadable bitmap draws nothing, but x still advances below, which keeps the
            // label aligned with other entries.
            if (!image.isNull()) {
                const qreal dpr = devicePixelRatioF();
                // Scaled in device pixels: at a ratio of 2 the picture fits 40 x 40, and
                // setDevicePixelRatio later makes it 20 x 20 on screen. The format needs an alpha
                // channel for the tinting.
                image = image.scaled(QSize(20, 20) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QPainter tint(&image);
                // SourceIn keeps the picture's alpha and replaces its colours, so only the shape
                // of the bitmap matters.
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(image.rect(), colour);
                tint.end();
                image.setDevicePixelRatio(dpr);
                p.drawImage(QPointF(x + 1, cy - 10), image);
            }
            x += 22 + 12;
        } else {
            ZSvgIcon::paint(p, path, QRectF(x, cy - 11, 22, 22), colour);
            x += 22 + 12;
        }
    }

    // The weight is not blended; it switches once the highlight passes the halfway point.
    const ZTextStyle style = zText().bodyMedium.withColor(colour).withWeight(m_highlight > 0.5 ? 500 : 400);
    const QFontMetrics metrics(style.font());
    qreal badgeWidth = 0;
    QFont badgeFont = ZAppTheme::font(12, 500);
    if (!m_options.badge.isEmpty())
        badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(m_options.badge) + 14;
    // Room left after a margin of 12 and the badge with its gap: at width 248 with an icon, 186
    // without a badge and 148 with one 30 wide.
    const qreal textRoom = width() - x - 12 - (badgeWidth > 0 ? badgeWidth + 8 : 0);
    const QString label = metrics.elidedText(m_options.label, Qt::ElideRight, int(textRoom));
    zpaint::text(p, QRectF(x, 0, textRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, label, style);
    if (badgeWidth > 0) {
        // The badge follows the label as drawn, not the right edge. Since the label is elided to
        // textRoom, the pill still ends at least 12 before the edge.
        const qreal bx = x + metrics.horizontalAdvance(label) + 8;
        const QRectF pill(bx, cy - 10, badgeWidth, 20);
        QPainterPath path;
        path.addRoundedRect(pill, 10, 10);
        p.fillPath(path, m_options.badgeColor);
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, m_options.badge);
    }
}

void ZMenuItem::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_settled)
        return;
    // Queued, so the flag is set only when the event loop runs again; route changes made while the
    // page is being opened still apply without a transition.
    QPointer<ZMenuItem> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_settled = true;
        },
        Qt::QueuedConnection);
}

void ZMenuItem::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_controller)
        m_controller->changeHoverItem(m_options.route);
}

void ZMenuItem::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // An empty route means that no entry is hovered.
    if (m_controller)
        m_controller->changeHoverItem(QString());
}

void ZMenuItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Left unaccepted so that the parent widget can handle other buttons.
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void ZMenuItem::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap needs a left press here and a release inside the entry; dragging out before the
    // release cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap && m_controller)
        m_controller->menuOnTap(m_options.route, m_options.onTap);
}

} // namespace zarvi
