/*
 * Turns on QScroller scrolling for a scroll area's viewport and switches its overshoot off, so the
 * content stops dead at its edges; a null area is ignored.
 */
#include "common/styles/my_custom_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QScroller>
#include <QScrollerProperties>

namespace zarvi {

void MyCustomScrollBehavior::apply(QAbstractScrollArea* area)
{
    if (!area)
        return;
    QWidget* viewport = area->viewport();
    QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
    QScroller::grabGesture(viewport, QScroller::TouchGesture);
    // scrollerProperties() returns a copy, so the changed set takes effect only once it is handed
    // back with setScrollerProperties() below.
    QScrollerProperties props = QScroller::scroller(viewport)->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
    props.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.0);
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    QScroller::scroller(viewport)->setScrollerProperties(props);
}

} // namespace zarvi
