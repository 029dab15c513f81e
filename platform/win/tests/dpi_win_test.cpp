/*
 * Checks how a window placement is scaled from 96 DPI units to a monitor's DPI, and that the
 * monitor lookup agrees with the DPI the screen reports. The scaling cases are a table of plain
 * numbers; the lookup case asks the running system.
 */
#include "dpi_win.h"
#include "win_check.h"

#include <ostream>

using namespace zarvi::platform::win_impl;

namespace zarvi::platform::win_impl {
// Sits in the namespace of WindowPlacement so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const WindowPlacement& p)
{
    return out << "(" << p.x << ", " << p.y << ") " << p.width << "x" << p.height;
}
} // namespace zarvi::platform::win_impl

WIN_TEST(PlacementScalesWithTheMonitorDpiTruncatedTowardZero)
{
    struct Row {
        UINT dpi;
        WindowPlacement logical;
        WindowPlacement expected;
    };
    const Row rows[] = {
        {96, {10, 10, 1280, 720}, {10, 10, 1280, 720}},
        {120, {10, 10, 1280, 720}, {12, 12, 1600, 900}},
        {144, {10, 10, 1280, 720}, {15, 15, 1920, 1080}},
        {168, {10, 10, 1280, 720}, {17, 17, 2240, 1260}}, // 17.5 -> 17
        {192, {10, 10, 1280, 720}, {20, 20, 2560, 1440}},
        {120, {7, 3, 1001, 333}, {8, 3, 1251, 416}}, // 8.75, 3.75, 1251.25, 416.25
        {120, {-7, -10, 100, 100}, {-8, -12, 125, 125}}, // a monitor left of the primary: -8.75 -> -8
        {72, {10, 10, 1280, 720}, {7, 7, 960, 540}}, // below 96: 7.5 -> 7
    };
    for (const Row& row : rows)
        CHECK_EQ(ScalePlacementForDpi(row.logical, row.dpi), row.expected);
    // 95/96 is just below one, so both signs truncate to 0; rounding down would turn the second
    // into -1.
    CHECK_EQ(ScaleForDpi(1, 95), 0);
    CHECK_EQ(ScaleForDpi(-1, 95), 0);
}

WIN_TEST(MonitorDpiIsTheDpiOfTheScreen)
{
    HDC screen = ::GetDC(nullptr);
    REQUIRE(screen != nullptr);
    const int screenDpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    // One monitor: every point, on it or far away, is nearest to it.
    CHECK_EQ(int(DpiOfMonitorNearest(POINT{10, 10})), screenDpi);
    // A point off the screen must still yield a monitor.
    CHECK_EQ(int(DpiOfMonitorNearest(POINT{-100000, 100000})), screenDpi);
}
