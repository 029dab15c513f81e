/*
 * Switches the main window between the compact sign-in state and the maximised application state.
 * lockCompact runs the full sequence the first time and afterwards hands plain calls to
 * _ensureConstraintsOnly, until expandForApp clears the lock. The two flags are shared by all
 * callers and have no locking of their own. Sizes and centring come from WindowDisplayHelper.
 */
#include "utils/device/auth_window_helper.h"

#include "core/exception_text.h"
#include "platform/plugins.h"
#include "platform/screen_info.h"
#include "platform/window_manager.h"
#include "utils/device/window_display_helper.h"
#include "utils/network/network_hooks.h"

#include <cmath>
#include <exception>

namespace zarvi {

namespace {

bool g_isCompactLocked = false;
bool g_isLocking = false;
platform::WindowManager* g_windows = nullptr;
const platform::ScreenInfo* g_screens = nullptr;

// Prefers the window manager set for tests. Throws instead of returning null, so a missing plugin
// ends in the callers' catch blocks like any other window failure.
platform::WindowManager& windows()
{
    platform::WindowManager* found = g_windows ? g_windows : platform::plugin<platform::WindowManager>();
    if (!found)
        throw platform::WindowManagerError("no window manager");
    return *found;
}

} // namespace

bool AuthWindowHelper::isCompactLocked()
{
    return g_isCompactLocked;
}

bool AuthWindowHelper::isLocking()
{
    return g_isLocking;
}

void AuthWindowHelper::setPlatformForTesting(platform::WindowManager* windowManager,
                                             const platform::ScreenInfo* screens)
{
    // The pointers are stored without taking ownership, so the objects must outlive their use
    // here.
    g_windows = windowManager;
    g_screens = screens;
    g_isCompactLocked = false;
    g_isLocking = false;
}

QSizeF AuthWindowHelper::getOptimalCompactSize()
{
    return WindowDisplayHelper::calculateWindowSizes(g_screens).authSize;
}

bool AuthWindowHelper::_sizeNear(QSizeF a, QSizeF b)
{
    // With a target of 1200 x 800, a window of 1201 x 798 is near and one of 1203 x 800 is not.
    const qreal dw = std::abs(a.width() - b.width());
    const qreal dh = std::abs(a.height() - b.height());
    // A NaN difference fails both comparisons: not near.
    return dw <= 2 && dh <= 2;
}

QCoro::Task<> AuthWindowHelper::lockCompact(bool reposition)
{
    if (g_isCompactLocked && !reposition) {
        co_await _ensureConstraintsOnly();
        co_return;
    }
    // A request arriving during a full lock is dropped, not queued, even if it asked for
    // repositioning.
    if (g_isLocking)
        co_return;
    g_isLocking = true;
    try {
        const QSizeF target = getOptimalCompactSize();
        platform::WindowManager& window = windows();
        // A window leaving the maximised state is resized and centred whatever `reposition` says.
        // It is unmaximised first, so that the compact size applies to a normal window.
        if (window.isMaximized()) {
            window.unmaximize();
            window.setResizable(false);
            window.setSize(target);
            WindowDisplayHelper::centerWindow(target, &window, g_screens);
        } else {
            window.setResizable(false);
            // Skipping near sizes avoids resizing for small differences in the reported size.
            if (!_sizeNear(window.size(), target))
                window.setSize(target);
            if (reposition)
                WindowDisplayHelper::centerWindow(target, &window, g_screens);
        }
        // Reached only when every step succeeded. After a failure on a first lock the flag stays
        // false, so the next plain call runs the whole sequence again.
        g_isCompactLocked = true;
    } catch (...) {
        Network::debug(QStringLiteral("[AuthWindowHelper] lockCompact error: ") +
                       exceptionText(std::current_exception()));
    }
    // The catch block swallows everything, so this also runs after a failure. Otherwise later full
    // locks would return at once.
    g_isLocking = false;
}

QCoro::Task<> AuthWindowHelper::_ensureConstraintsOnly()
{
    try {
        const QSizeF target = getOptimalCompactSize();
        platform::WindowManager& window = windows();
        // Restores the compact size but does not centre the window.
        if (window.isMaximized()) {
            window.unmaximize();
            window.setSize(target);
        }
        if (window.isResizable())
            window.setResizable(false);
    } catch (...) {
        Network::debug(QStringLiteral("[AuthWindowHelper] ensureConstraintsOnly error: ") +
                       exceptionText(std::current_exception()));
    }
    co_return;
}

QCoro::Task<> AuthWindowHelper::expandForApp()
{
    // Cleared before the window calls, so even a failed expansion makes the next lockCompact run
    // in full.
    g_isCompactLocked = false;
    try {
        platform::WindowManager& window = windows();
        window.setResizable(true);
        window.maximize();
    } catch (...) {
        Network::debug(QStringLiteral("[AuthWindowHelper] expandForApp error: ") +
                       exceptionText(std::current_exception()));
    }
    co_return;
}

} // namespace zarvi
