/*
 * Turns screen information into window sizes and positions. Both calculateWindowSizes and
 * centerWindow start with resolveDisplay; the first then applies the sizing rule to the work area,
 * and the second computes a top-left corner and moves the window there. Missing display data is
 * replaced by defaults along the way. The remaining helpers format values for the debug lines.
 */
#include "utils/device/window_display_helper.h"

#include "platform/plugins.h"
#include "platform/window_manager.h"

#include <QDebug>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcShell, "zarvi.shell")
} // namespace

namespace {

// Expects low <= high. A NaN value fails both comparisons and is returned unchanged.
qreal clampTo(qreal value, qreal low, qreal high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// share of the area, at most `cap`, at least `floor` unless the area itself is smaller
qreal sizeFor(qreal area, qreal share, qreal cap, qreal floor)
{
    // The lower bound is itself limited to the area, which keeps it from exceeding the upper
    // bound. For a share of 0.95, cap 1400 and floor 1024: an area of 1920 gives 1824, capped to
    // 1400; 1440 gives 1368; 1000 gives 950, raised to the full 1000.
    return clampTo(std::min(share * area, cap), std::min(area, floor), area);
}

QString whole(qreal value)
{
    // Drops the fraction instead of rounding: 1267.9 is written as 1267.
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

QString pair(QSizeF size)
{
    return whole(size.width()) + QLatin1Char('x') + whole(size.height());
}

} // namespace

QString WindowDisplayHelper::formatReal(qreal value)
{
    QString text = QString::number(value, 'g', 15);
    // A whole number such as 1 comes out as "1" and gets ".0" appended. Exponent forms such as
    // "1e+20", infinities and NaN stay as they are, because the suffix would garble them.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan")))
        text += QLatin1String(".0");
    return text;
}

std::optional<platform::Display> WindowDisplayHelper::resolveDisplay(const platform::ScreenInfo* screens)
{
    if (!screens)
        screens = platform::plugin<platform::ScreenInfo>();
    if (!screens)
        return std::nullopt;
    // A ScreenInfoError here is only logged, so that the display list below still gets its turn.
    try {
        return screens->primaryDisplay();
    } catch (const platform::ScreenInfoError& error) {
        qCDebug(lcShell).noquote() << QStringLiteral("[WindowDisplay] No primary display: ") +
                                          QString::fromUtf8(error.what());
    }
    try {
        const QList<platform::Display> all = screens->allDisplays();
        if (!all.isEmpty())
            return all.first();
    } catch (const platform::ScreenInfoError& error) {
        qCDebug(lcShell).noquote() << QStringLiteral("[WindowDisplay] No display list: ") +
                                          QString::fromUtf8(error.what());
    }
    // Reached when the list is empty or could not be read either.
    return std::nullopt;
}

WindowSizingInfo WindowDisplayHelper::sizesForWorkArea(QSizeF area)
{
    const qreal w = area.width();
    const qreal h = area.height();
    WindowSizingInfo info;
    // Width and height are sized independently, so the display's proportions are not kept. A work
    // area of 1440 x 900 gives an initial size of 1368 x 855, a minimum of 1024 x 650 and a
    // sign-in size of 1200 x 792.
    info.initialSize = QSizeF(sizeFor(w, 0.95, 1400, 1024), sizeFor(h, 0.95, 900, 650));
    info.minimumSize = QSizeF(sizeFor(w, 0.8, 1024, 360), sizeFor(h, 0.8, 650, 480));
    info.authSize = QSizeF(sizeFor(w, 0.88, 1200, 800), sizeFor(h, 0.88, 800, 550));
    return info;
}

WindowSizingInfo WindowDisplayHelper::calculateWindowSizes(const platform::ScreenInfo* screens)
{
    std::optional<platform::Display> display;
    // A standard exception leaves `display` empty, and the defaults below take over.
    try {
        display = resolveDisplay(screens);
    } catch (const std::exception& error) {
        qCDebug(lcShell).noquote() << QStringLiteral("[WindowDisplay] Lỗi khi lấy thông tin màn hình: ") +
                                          QString::fromUtf8(error.what());
    }
    const QSizeF full = display ? display->size : QSizeF(kDefaultWidth, kDefaultHeight);
    QSizeF work = full;
    // The visible size counts only if both sides are positive; otherwise the full display size
    // serves as the work area.
    if (display && display->visibleSize && display->visibleSize->width() > 0 && display->visibleSize->height() > 0)
        work = *display->visibleSize;
    // Used only in the debug line; the sizes are not multiplied by it.
    const qreal scale = display && display->scaleFactor ? *display->scaleFactor : 1.0;

    const WindowSizingInfo info = sizesForWorkArea(work);
    const QString name = display && display->name ? *display->name : QStringLiteral("default");
    qCDebug(lcShell).noquote() << QStringLiteral("[WindowDisplay] Sizing: display=") + name + QStringLiteral(" (") +
                                      pair(full) + QStringLiteral(", scale=") + formatReal(scale) +
                                      QStringLiteral(", visible=") + pair(work) + QStringLiteral(") -> initial=") +
                                      pair(info.initialSize) + QStringLiteral(", min=") + pair(info.minimumSize) +
                                      QStringLiteral(", auth=") + pair(info.authSize);
    return info;
}

QPointF WindowDisplayHelper::centerOnDisplay(QSizeF size, const platform::Display& display)
{
    const QSizeF area = display.visibleSize ? *display.visibleSize : display.size;
    // Without a visible position the work area is taken to start at (0, 0).
    const QPointF origin = display.visiblePosition ? *display.visiblePosition : QPointF(0, 0);
    // A 1200 x 800 window on a 1920 x 1040 area starting at (0, 40) goes to x = 0 + 960 - 600 =
    // 360 and y = 40 + 520 - 400 = 160.
    return QPointF(origin.x() + area.width() / 2 - size.width() / 2,
                   origin.y() + area.height() / 2 - size.height() / 2);
}

void WindowDisplayHelper::centerWindow(QSizeF size, platform::WindowManager* windows,
                                       const platform::ScreenInfo* screens)
{
    if (!windows)
        windows = platform::plugin<platform::WindowManager>();
    // Checked before the display lookup, so nothing has been moved when this throws.
    if (!windows)
        throw platform::WindowManagerError("no window manager");
    const std::optional<platform::Display> display = resolveDisplay(screens);
    if (!display) {
        windows->center();
        return;
    }
    // This only moves the window. `size` must be the size the window has or is being given, or the
    // result is off centre.
    windows->setPosition(centerOnDisplay(size, *display));
    auto point = [](QPointF p) {
        return QStringLiteral("(") + formatReal(p.x()) + QStringLiteral(", ") + formatReal(p.y()) + QStringLiteral(")");
    };
    const QSizeF area = display->visibleSize ? *display->visibleSize : display->size;
    // Falls back to the display's id, so the debug line can still tell which display was used.
    const QString label = display->name ? *display->name : display->id;
    qCDebug(lcShell).noquote() << QStringLiteral("[WindowDisplay] Căn cửa sổ trên màn \"") + label +
                                      QStringLiteral("\" (") +
                                      (display->visiblePosition ? point(*display->visiblePosition)
                                                                : QStringLiteral("null")) +
                                      QStringLiteral(", ") + formatReal(area.width()) + QLatin1Char('x') +
                                      formatReal(area.height()) + QStringLiteral(")");
}

} // namespace zarvi
