/*
 * Classifies a widget's window as desktop or mobile by the width of its top-level window.
 */
#include "utils/device/z_device_utils.h"

#include <QWidget>

namespace zarvi {

namespace {
int windowWidth(const QWidget* context)
{
    // Without a widget the width is 0, which counts as mobile.
    if (!context)
        return 0;
    const QWidget* window = context->window();
    return window ? window->width() : context->width();
}
} // namespace

bool ZDeviceUtils::isDesktopScreen(const QWidget* context)
{
    return isDesktopWidth(windowWidth(context));
}

bool ZDeviceUtils::isMobileScreen(const QWidget* context)
{
    return isMobileWidth(windowWidth(context));
}

} // namespace zarvi
