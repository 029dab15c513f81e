/*
 * Declares the Linux answers to screen queries: DPI and pixel ratio near a point, and Display
 * records, which describe makes from a QScreen.
 */
#pragma once
#include "platform/screen_info.h"

class QScreen;

namespace zarvi::platform::linux_impl {

class LinuxScreenInfo final : public ScreenInfo {
    Q_OBJECT
public:
    using ScreenInfo::ScreenInfo;
    int dpiNearest(QPoint point) const override;
    qreal devicePixelRatioNearest(QPoint point) const override;
    Display primaryDisplay() const override;
    QList<Display> allDisplays() const override;

    static Display describe(const QScreen* screen);
};

} // namespace zarvi::platform::linux_impl
