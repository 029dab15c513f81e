#pragma once
#include <QObject>
#include <QPoint>

namespace zarvi::platform {

// Displays and their densities.
class ScreenInfo : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "screen_info";
    using QObject::QObject;

    // DPI of the display nearest to `point` (96 means a scale of 1).
    virtual int dpiNearest(QPoint point) const = 0;
    // Qt's device-independent pixels per physical pixel on that display.
    virtual qreal devicePixelRatioNearest(QPoint point) const = 0;
};

} // namespace zarvi::platform
