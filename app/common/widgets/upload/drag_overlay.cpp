/*
 * Paints a drop hint over its whole area: a faint tint, a glowing dark panel, and a centred block
 * of icon, title and optional subtitle. The widget only draws; whoever owns it decides when it
 * shows. The size variant in the config drives the measurements, and everything is worked out
 * again on each paint, so theme and language are read fresh.
 */
#include "common/widgets/upload/drag_overlay.h"

#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace zarvi {

DragOverlay::DragOverlay(Config config, QWidget* parent) : QWidget(parent), m_config(std::move(config))
{
    // Mouse events must reach the widgets underneath, and without a system background those
    // widgets stay visible through the tint.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(false);
    setFocusPolicy(Qt::NoFocus);
}

QRectF DragOverlay::panelRect() const
{
    const qreal in = inset();
    return QRectF(rect()).adjusted(in, in, -in, -in);
}

void DragOverlay::paintEvent(QPaintEvent*)
{
    const ZPalette& pal = zPalette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QColor tint = pal.primary;
    tint.setAlphaF(0.08);
    p.fillRect(rect(), tint);

    const QRectF panel = panelRect();
    // An area smaller than twice the inset leaves no panel, so only the tint is drawn.
    if (panel.width() <= 0 || panel.height() <= 0)
        return;
    const qreal radius = m_config.radius;

    // The glow: rings of fading red around the panel.
    const int glowSteps = m_config.size == SizeVariant::small ? 4 : 8;
    // Rings go from the largest to the smallest and each is a filled shape, so their colour adds
    // up towards the panel. With 8 steps the first grows by 12 pixels at alpha 0.00625 and the
    // last by 1.5 at 0.05. The growth, 12 or 6 pixels, stays within the inset of 24 or 8.
    for (int i = glowSteps; i >= 1; --i) {
        QColor glow = pal.primary;
        glow.setAlphaF(0.05 * (glowSteps - i + 1) / glowSteps);
        QPainterPath ring;
        const qreal grow = i * 1.5;
        ring.addRoundedRect(panel.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        p.fillPath(ring, glow);
    }

    QColor dark = pal.scaffold;
    dark.setAlphaF(0.92);
    QPainterPath body;
    body.addRoundedRect(panel, radius, radius);
    p.fillPath(body, dark);
    zpaint::roundedBorder(p, panel, radius, pal.primary, 2);

    // The column: icon, title, subtitle, centred as one block.
    const Translations& tr = t();
    const QString title = tr.edit().dropImagesHere();
    const ZTextStyle titleStyle = zText().bodyMedium.withSize(titlePixelSize()).withWeight(500).withColor(pal.textRed);
    const ZTextStyle subtitleStyle =
        zText().bodySmall.withSize(m_config.size == SizeVariant::small ? 12 : 14).withColor(pal.textMuted);
    const bool hasSubtitle = m_config.subtitle && !m_config.subtitle->isEmpty();
    const qreal gap = m_config.size == SizeVariant::small ? 4 : 12;
    const qreal icon = iconSize();
    const qreal textWidth = panel.width() - 16;
    const QFontMetricsF titleMetrics(titleStyle.font());
    // The text is measured with the same width and wrapping as it is painted with below; if they
    // differ, the block is no longer centred or lines are cut off. The height of 1e4 just leaves
    // room to wrap.
    const QRectF titleBounds =
        titleMetrics.boundingRect(QRectF(0, 0, textWidth, 1e4), Qt::AlignHCenter | Qt::TextWordWrap, title);
    QRectF subtitleBounds;
    if (hasSubtitle)
        subtitleBounds =
            QFontMetricsF(subtitleStyle.font())
                .boundingRect(QRectF(0, 0, textWidth, 1e4), Qt::AlignHCenter | Qt::TextWordWrap, *m_config.subtitle);
    const qreal blockHeight = icon + gap + titleBounds.height() + (hasSubtitle ? 4 + subtitleBounds.height() : 0);
    qreal y = panel.center().y() - blockHeight / 2;
    ZSvgIcon::paint(p, QString::fromLatin1(kIcon), QRectF(panel.center().x() - icon / 2, y, icon, icon), pal.primary);
    y += icon + gap;
    zpaint::text(p, QRectF(panel.left() + 8, y, textWidth, titleBounds.height()),
                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title, titleStyle);
    y += titleBounds.height() + 4;
    if (hasSubtitle)
        zpaint::text(p, QRectF(panel.left() + 8, y, textWidth, subtitleBounds.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, *m_config.subtitle, subtitleStyle);
}

} // namespace zarvi
