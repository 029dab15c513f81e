#pragma once
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zarvi::platform {

// One display, in logical pixels (the unit windows are sized and placed in).
struct Display {
    QString id;
    std::optional<QString> name;
    QSizeF size; // the whole display
    std::optional<QPointF> visiblePosition; // top-left corner of the work area
    std::optional<QSizeF> visibleSize; // the work area (without panels and task bars)
    std::optional<qreal> scaleFactor;
};

// A display query that cannot be answered.
class ScreenInfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

    // The primary display; throws ScreenInfoError when there is none.
    virtual Display primaryDisplay() const { throw ScreenInfoError("no display information"); }
    // Every display, the primary one first; throws ScreenInfoError when the
    // list cannot be read.
    virtual QList<Display> allDisplays() const { throw ScreenInfoError("no display information"); }
};

} // namespace zarvi::platform
