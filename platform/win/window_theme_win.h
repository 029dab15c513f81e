#pragma once
// Windows host layer: plain Win32, no Qt.
#include <optional>
#include <windows.h>

namespace zarvi::platform::win_impl {

inline constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kAppsUseLightThemeValue = L"AppsUseLightTheme";
// The desktop window manager's immersive dark mode attribute (Windows 10
// 20H1 and later).
inline constexpr DWORD kImmersiveDarkModeAttribute = 20;

// The 32-bit value "AppsUseLightTheme" under `subKey` of `root`; none when it
// is missing or not a 32-bit value.
std::optional<DWORD> ReadAppsUseLightTheme(HKEY root = HKEY_CURRENT_USER, const wchar_t* subKey = kPersonalizeKey);

// A dark title bar for the value 0, a light one for any other value, none
// (the system default) without a value.
std::optional<bool> DarkTitleBarFor(std::optional<DWORD> appsUseLightTheme);

// Sets the window's title bar to the user's app mode; without a readable
// value the window keeps the system default. True when the attribute was set.
bool UpdateTheme(HWND window);

} // namespace zarvi::platform::win_impl
