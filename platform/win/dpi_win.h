#pragma once
// Windows host layer: plain Win32, no Qt.
#include <windows.h>

namespace zarvi::platform::win_impl {

// 96 DPI is a scale of 1.
inline constexpr UINT kBaseDpi = 96;

// `value` scaled by dpi / 96, truncated toward zero.
int ScaleForDpi(int value, UINT dpi);

// A window's place in logical units (origin and size) in physical pixels for
// a monitor of `dpi`: every value scaled and truncated on its own.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowPlacement&) const = default;
};
WindowPlacement ScalePlacementForDpi(const WindowPlacement& logical, UINT dpi);

// The effective DPI of the monitor nearest to `point` (screen coordinates);
// 96 when the system cannot tell.
UINT DpiOfMonitorNearest(POINT point);

// Lets the system scale the window's non-client area (title bar, frame) with
// its monitor's DPI, where the system has the function (Windows 10 1607 and
// later); silently nothing elsewhere. Call while handling WM_NCCREATE.
void EnableNonClientDpiScalingIfPresent(HWND window);

} // namespace zarvi::platform::win_impl
