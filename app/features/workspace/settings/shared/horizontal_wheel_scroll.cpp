#include "features/workspace/settings/shared/horizontal_wheel_scroll.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace zarvi {

HorizontalWheelScroll* HorizontalWheelScroll::install(QAbstractScrollArea* area)
{
    return new HorizontalWheelScroll(area);
}

HorizontalWheelScroll::HorizontalWheelScroll(QAbstractScrollArea* area) : QObject(area), m_area(area)
{
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
}

int HorizontalWheelScroll::nextOffset(int current, int maximum, QPoint angleDelta, QPoint pixelDelta)
{
    // A pixel delta (trackpads) is taken as it is; a wheel's angle delta
    // moves as many pixels as its eighths of a degree.
    const QPoint delta = pixelDelta.isNull() ? angleDelta : pixelDelta;
    const int step = delta.y() != 0 ? delta.y() : delta.x();
    // Turning the wheel away (positive) moves the line towards its start.
    return std::clamp(current - step, 0, std::max(0, maximum));
}

bool HorizontalWheelScroll::eventFilter(QObject*, QEvent* event)
{
    // Only wheel and mouse events reach the area: the others (the ones it
    // gets while being destroyed among them) never touch it.
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return false;
    }
    QScrollBar* bar = m_area->horizontalScrollBar();
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!m_area->isVisible() || bar->maximum() <= 0)
            return false; // nothing laid out to scroll
        bar->setValue(nextOffset(bar->value(), bar->maximum(), wheel->angleDelta(), wheel->pixelDelta()));
        wheel->accept();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_dragStartX = int(mouse->globalPosition().x());
            m_dragStartOffset = bar->value();
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        bar->setValue(std::clamp(m_dragStartOffset - (int(mouse->globalPosition().x()) - m_dragStartX), 0,
                                 std::max(0, bar->maximum())));
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return false;
    default:
        return false;
    }
}

} // namespace zarvi
