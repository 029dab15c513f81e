#pragma once
#include "platform/package_info.h"

namespace zarvi::platform::linux_impl {

// The version block compiled into the executable.
class LinuxPackageInfo final : public PackageInfo {
    Q_OBJECT
public:
    using PackageInfo::PackageInfo;
    QString productName() const override;
    QString version() const override;
    QString buildNumber() const override;
};

} // namespace zarvi::platform::linux_impl
