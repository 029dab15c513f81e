#pragma once

class QAbstractScrollArea;

namespace zarvi {

// The standard scrolling, plus dragging the content with the mouse or a
// finger, for the thumbnail strips.
struct MyCustomScrollBehavior {
    static void apply(QAbstractScrollArea* area);
};

} // namespace zarvi
