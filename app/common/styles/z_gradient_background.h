#pragma once
#include <QRectF>

class QPainter;

namespace zarvi {

// Painted backgrounds of panels.
struct ZGradientBackground {
    static constexpr const char* kToolPanelPicture = ":/zarvi/images/content/background-gradient-circle.svg";
    // The editor's tool panels: a dark blue-grey fill with a soft glow
    // picture fitted to the width and anchored at the bottom centre.
    static void bgToolPanel(QPainter& painter, const QRectF& rect);
};

} // namespace zarvi
