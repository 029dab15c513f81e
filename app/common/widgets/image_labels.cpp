#include "common/widgets/image_labels.h"

#include "common/widgets/z_paint.h"
#include "utils/image/z_image_utils.h"

#include <QPainter>

namespace zarvi {

namespace {
ZTextStyle captionStyle()
{
    return ZTextStyle{11, 500, 0, zPalette().white};
}
ZTextStyle badgeStyle()
{
    return zText().labelLarge.withWeight(500).withColor(zPalette().white);
}
constexpr QMargins kCaptionPadding(8, 4, 8, 4);
constexpr QMargins kBadgePadding(8, 4, 8, 4);
} // namespace

ImageLabel::ImageLabel(const QString& text, std::optional<qreal> left, std::optional<qreal> right, qreal top,
                       QWidget* parent)
    : ZStackOverlay(parent), m_text(text)
{
    setInsets({.left = left, .top = top, .right = left ? std::nullopt : right});
}

void ImageLabel::setText(const QString& text)
{
    m_text = text;
    reposition();
    update();
}

QSize ImageLabel::sizeHint() const
{
    const QFontMetrics fm(captionStyle().font());
    return {fm.horizontalAdvance(m_text) + kCaptionPadding.left() + kCaptionPadding.right(),
            fm.height() + kCaptionPadding.top() + kCaptionPadding.bottom()};
}

void ImageLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    zpaint::roundedRect(p, rect(), 4, zPalette().captionScrim);
    zpaint::text(p, rect(), Qt::AlignCenter, m_text, captionStyle());
}

ImageQualityBadge::ImageQualityBadge(qreal rightInset, qreal bottomInset, QWidget* parent)
    : ZStackOverlay(parent), m_reader(&ZImageUtils::readPreviewQualityOrDefault)
{
    setInsets({.right = rightInset + 8, .bottom = bottomInset + 8});
    refresh();
}

void ImageQualityBadge::setQualityReader(QualityReader reader)
{
    m_reader = std::move(reader);
    refresh();
}

void ImageQualityBadge::refresh()
{
    const QString q = m_reader ? m_reader().trimmed() : QString();
    m_quality = q.isEmpty() ? QStringLiteral("2K") : q;
    reposition();
    update();
}

void ImageQualityBadge::showEvent(QShowEvent* event)
{
    refresh();
    ZStackOverlay::showEvent(event);
}

QSize ImageQualityBadge::sizeHint() const
{
    const QFontMetrics fm(badgeStyle().font());
    return {fm.horizontalAdvance(m_quality) + kBadgePadding.left() + kBadgePadding.right(),
            fm.height() + kBadgePadding.top() + kBadgePadding.bottom()};
}

void ImageQualityBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    zpaint::roundedRect(p, rect(), 6, zPalette().chipScrim);
    zpaint::text(p, rect(), Qt::AlignCenter, m_quality, badgeStyle());
}

} // namespace zarvi
