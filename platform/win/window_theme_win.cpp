/*
 * Turns the registry's app mode value into the dark mode attribute of a window's title bar,
 * reading the value afresh on each update.
 */
#include "window_theme_win.h"

#include "win32_api.h"

namespace zarvi::platform::win_impl {

std::optional<DWORD> ReadAppsUseLightTheme(HKEY root, const wchar_t* subKey)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(root, subKey, kAppsUseLightThemeValue, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<bool> DarkTitleBarFor(std::optional<DWORD> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

bool UpdateTheme(HWND window)
{
    const std::optional<bool> dark = DarkTitleBarFor(ReadAppsUseLightTheme());
    if (!window || !dark)
        return false;
    // The attribute takes a four-byte BOOL, so a one-byte C++ bool would not do. The registry
    // value 0 arrives here as TRUE.
    const BOOL value = *dark ? TRUE : FALSE;
    return SUCCEEDED(::DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &value, sizeof(value)));
}

} // namespace zarvi::platform::win_impl
