#pragma once
#include "platform/screen_info.h"

#include <QPointF>
#include <QSizeF>
#include <optional>

namespace zarvi {

namespace platform {
class WindowManager;
} // namespace platform

// The three window sizes derived from a display's work area.
struct WindowSizingInfo {
    QSizeF initialSize; // signed-in start; also the size restored from maximised
    QSizeF minimumSize; // the smallest size the user can give the window
    QSizeF authSize; // the compact window while nobody is signed in
};

// Chooses the display the main window is sized for, derives the window sizes
// from its work area and centres windows on it. Nothing is cached: every call
// asks the screen information again.
class WindowDisplayHelper {
public:
    static constexpr qreal kDefaultWidth = 1440;
    static constexpr qreal kDefaultHeight = 900;

    // The primary display, else the first of all displays, else none; never
    // throws. Without `screens` the registered screen information is used.
    static std::optional<platform::Display> resolveDisplay(const platform::ScreenInfo* screens = nullptr);
    // Never throws; without a display the sizes come from 1440 x 900.
    static WindowSizingInfo calculateWindowSizes(const platform::ScreenInfo* screens = nullptr);
    // The sizing rule for a work area of W x H.
    static WindowSizingInfo sizesForWorkArea(QSizeF workArea);
    // Centres a window of `size` on the display (the window manager's own
    // rule when there is none). Window-manager failures are passed on.
    static void centerWindow(QSizeF size, platform::WindowManager* windows = nullptr,
                             const platform::ScreenInfo* screens = nullptr);
    // The top-left corner that centres `size` on the display's work area;
    // may be negative when the window is larger than the area.
    static QPointF centerOnDisplay(QSizeF size, const platform::Display& display);

    // A real number as the debug lines write it ("1.0", "1.25").
    static QString formatReal(qreal value);
};

} // namespace zarvi
