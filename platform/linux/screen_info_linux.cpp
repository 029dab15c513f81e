#include "platform/linux/screen_info_linux.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <limits>

namespace zarvi::platform::linux_impl {

namespace {
QScreen* screenNearest(QPoint point)
{
    if (QScreen* exact = QGuiApplication::screenAt(point))
        return exact;
    QScreen* best = QGuiApplication::primaryScreen();
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const qint64 dx = point.x() < area.left() ? area.left() - point.x() : qMax(0, point.x() - area.right());
        const qint64 dy = point.y() < area.top() ? area.top() - point.y() : qMax(0, point.y() - area.bottom());
        const qint64 distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = screen;
        }
    }
    return best;
}
} // namespace

int LinuxScreenInfo::dpiNearest(QPoint point) const
{
    QScreen* screen = screenNearest(point);
    if (!screen)
        return 96;
    // Qt reports logical DPI per device-independent pixel; the display's
    // density is that times the device pixel ratio.
    return int(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

qreal LinuxScreenInfo::devicePixelRatioNearest(QPoint point) const
{
    QScreen* screen = screenNearest(point);
    return screen ? screen->devicePixelRatio() : 1.0;
}

Display LinuxScreenInfo::describe(const QScreen* screen)
{
    Display display;
    // The connector name ("HDMI-1") is what tells displays apart; the model
    // is what a person recognises.
    display.id = screen->name();
    const QString model = screen->model().trimmed();
    const QString label = model.isEmpty() ? screen->name().trimmed() : model;
    if (!label.isEmpty())
        display.name = label;
    display.size = QSizeF(screen->geometry().size());
    const QRect available = screen->availableGeometry();
    display.visiblePosition = QPointF(available.topLeft());
    display.visibleSize = QSizeF(available.size());
    display.scaleFactor = screen->devicePixelRatio();
    return display;
}

Display LinuxScreenInfo::primaryDisplay() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw ScreenInfoError("no primary display");
    return describe(screen);
}

QList<Display> LinuxScreenInfo::allDisplays() const
{
    QList<Display> displays;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        displays.append(describe(primary));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            displays.append(describe(screen));
    return displays;
}

} // namespace zarvi::platform::linux_impl
