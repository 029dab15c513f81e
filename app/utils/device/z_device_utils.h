#pragma once

class QWidget;

namespace zarvi {

// Window-width classes, the same limits as the signed-in frame's layouts.
class ZDeviceUtils {
public:
    static constexpr int kDesktopMinWidth = 1366;
    static constexpr int kTabletMinWidth = 768;

    // The window of `context` is at least 1366 logical pixels wide.
    static bool isDesktopScreen(const QWidget* context);
    // It is narrower than 768.
    static bool isMobileScreen(const QWidget* context);

    static bool isDesktopWidth(int logicalWidth) { return logicalWidth >= kDesktopMinWidth; }
    static bool isMobileWidth(int logicalWidth) { return logicalWidth < kTabletMinWidth; }
};

} // namespace zarvi
