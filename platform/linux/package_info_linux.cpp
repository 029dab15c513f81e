#include "platform/linux/package_info_linux.h"

#include "platform/version_block.h"

namespace zarvi::platform::linux_impl {

QString LinuxPackageInfo::productName() const
{
    return QString::fromLatin1(version_block::kProductName);
}

QString LinuxPackageInfo::version() const
{
    return QString::fromLatin1(version_block::kVersion);
}

QString LinuxPackageInfo::buildNumber() const
{
    return QString::number(version_block::kVersionBuild);
}

} // namespace zarvi::platform::linux_impl
