/*
 * Lays out one child inside a padded, filled box and cuts it to the box's rounded corners. The
 * style drives everything: applyStyle() turns it into layout margins and fixed sizes, and
 * paintEvent() reads it for the fill and border. The child's mask depends on both widgets'
 * geometry, so clipChild() runs again after a style change, a resize of the box, or a move or
 * resize of the child.
 */
#include "common/widgets/z_rounded_container.h"

#include "common/widgets/z_paint.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace zarvi {

ZRoundedContainer::ZRoundedContainer(QWidget* child, Style style, QWidget* parent)
    : QWidget(parent), m_style(std::move(style))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    applyStyle();
    setChild(child);
}

void ZRoundedContainer::setChild(QWidget* child)
{
    // The old child is released, not deleted: it loses the filter and its layout place but keeps
    // this widget as its parent.
    if (m_child) {
        m_child->removeEventFilter(this);
        m_layout->removeWidget(m_child);
    }
    m_child = child;
    if (child) {
        m_layout->addWidget(child);
        child->installEventFilter(this);
        clipChild();
    }
}

void ZRoundedContainer::setStyle(Style style)
{
    m_style = std::move(style);
    applyStyle();
}

qreal ZRoundedContainer::effectiveBorderWidth() const
{
    return m_style.showBorder ? m_style.borderWidth.value_or(1.0) : 0.0;
}

void ZRoundedContainer::applyStyle()
{
    // The border takes room inside the box, so the child never covers it.
    const int border = int(std::ceil(effectiveBorderWidth()));
    // Fractional borders round up to whole pixels: 1.5 adds 2 to the padding on each side.
    m_layout->setContentsMargins(m_style.padding + QMargins(border, border, border, border));
    if (m_style.width)
        setFixedWidth(*m_style.width);
    if (m_style.height)
        setFixedHeight(*m_style.height);
    clipChild();
    update();
}

void ZRoundedContainer::clipChild()
{
    // The child is cut to the rounded corners where it reaches them.
    if (!m_child || m_child->size().isEmpty())
        return;
    // A mask uses the child's own coordinates. A child at (12, 8) sees the box start at (-12, -8),
    // so the curve cuts it only where it reaches the box's corners.
    const QRectF inner = QRectF(rect()).translated(-m_child->pos());
    QPainterPath path;
    path.addRoundedRect(inner, m_style.radius, m_style.radius);
    m_child->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void ZRoundedContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    clipChild();
}

bool ZRoundedContainer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_child && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        clipChild();
    return QWidget::eventFilter(watched, event);
}

void ZRoundedContainer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF r = rect();
    if (m_style.background.isValid())
        zpaint::roundedRect(p, r, m_style.radius, m_style.background);
    // Drawn after the fill, which covers the whole rectangle and would hide it.
    if (m_style.showBorder)
        zpaint::roundedBorder(p, r, m_style.radius, m_style.borderColor, effectiveBorderWidth());
}

ZCircularContainer::ZCircularContainer(QWidget* child, QWidget* parent)
    : ZRoundedContainer(
          child,
          Style{
              .radius = 8, .height = 400, .padding = QMargins(12, 8, 12, 8), .background = zPalette().surfaceToolPanel},
          parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace zarvi
