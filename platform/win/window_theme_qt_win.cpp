/*
 * Reads the app mode from the registry, sets it on title bars, and signals only when
 * themeChanged() finds a value unlike the last one it saw.
 */
#include "platform/win/window_theme_qt_win.h"

#include "platform/win/window_theme_win.h"

#include <QWidget>

namespace zarvi::platform::win_impl {

std::optional<bool> WinWindowTheme::prefersDark() const
{
    return DarkTitleBarFor(ReadAppsUseLightTheme());
}

void WinWindowTheme::apply(QWidget* window)
{
    if (!window)
        return;
    HWND handle = ::GetAncestor(reinterpret_cast<HWND>(window->winId()), GA_ROOT);
    if (handle)
        UpdateTheme(handle);
}

void WinWindowTheme::themeChanged()
{
    const std::optional<bool> now = prefersDark();
    // The first call just records a baseline, so it emits nothing.
    const bool changed = m_read && now != m_last;
    m_last = now;
    m_read = true;
    if (changed)
        emit preferenceChanged();
}

} // namespace zarvi::platform::win_impl
