#pragma once
#include "platform/screen_info.h"

namespace zarvi::platform::linux_impl {

class LinuxScreenInfo final : public ScreenInfo {
    Q_OBJECT
public:
    using ScreenInfo::ScreenInfo;
    int dpiNearest(QPoint point) const override;
    qreal devicePixelRatioNearest(QPoint point) const override;
};

} // namespace zarvi::platform::linux_impl
