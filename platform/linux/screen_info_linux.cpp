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

} // namespace zarvi::platform::linux_impl
