/*
 * Converts logical window coordinates to physical pixels and finds the monitor DPI this needs,
 * falling back to a scale of 1 when it is unknown.
 */
#include "dpi_win.h"

#include "win32_api.h"

namespace zarvi::platform::win_impl {

int ScaleForDpi(int value, UINT dpi)
{
    const double scale = static_cast<double>(dpi) / kBaseDpi;
    // At 120 DPI the scale is 1.25: 1280 becomes 1600, and 10 becomes 12, cut from 12.5.
    return static_cast<int>(value * scale);
}

WindowPlacement ScalePlacementForDpi(const WindowPlacement& logical, UINT dpi)
{
    return {ScaleForDpi(logical.x, dpi), ScaleForDpi(logical.y, dpi), ScaleForDpi(logical.width, dpi),
            ScaleForDpi(logical.height, dpi)};
}

UINT DpiOfMonitorNearest(POINT point)
{
    HMONITOR monitor = ::MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (monitor && SUCCEEDED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0)
        return dpiX;
    return kBaseDpi;
}

void EnableNonClientDpiScalingIfPresent(HWND window)
{
    HMODULE user32 = ::LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    // Looked up at run time, so the program also starts on a system whose User32.dll lacks the
    // function.
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    ::FreeLibrary(user32);
}

} // namespace zarvi::platform::win_impl
