#pragma once
#include <QSizeF>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

namespace platform {
class ScreenInfo;
class WindowManager;
} // namespace platform

// The window while nobody is signed in: compact and of fixed size, the
// sign-in size of the window sizes; after a sign-in it becomes resizable
// and maximised again. Failures of the window manager or of the display
// lookup never reach the caller: they are written to the debug log and the
// window stays as the failing step left it. UI thread only.
class AuthWindowHelper {
public:
    // Puts the window into the compact state. Once locked, a plain call only
    // re-applies the constraints; `reposition` runs the whole sequence again
    // and centres the window. A call while another full lock runs returns at
    // once.
    static QCoro::Task<> lockCompact(bool reposition = false);
    // Clears the compact lock, makes the window resizable and maximises it.
    static QCoro::Task<> expandForApp();

    // The sign-in size of the chosen display's work area.
    static QSizeF getOptimalCompactSize();
    // Both the widths and the heights differ by at most 2.
    static bool _sizeNear(QSizeF a, QSizeF b);

    static bool isCompactLocked();
    static bool isLocking();

    // The window manager and screen information to use instead of the
    // registered plugins (tests); null goes back to the plugins. Also
    // clears both flags.
    static void setPlatformForTesting(platform::WindowManager* windows, const platform::ScreenInfo* screens);

private:
    static QCoro::Task<> _ensureConstraintsOnly();
};

} // namespace zarvi
