/*
 * Answers each property request with nullopt, without looking at the path.
 */
#include "platform/linux/system_exif_linux.h"

namespace zarvi::platform::linux_impl {

QCoro::Task<std::optional<QByteArray>> LinuxSystemExif::readProperties(QString path)
{
    Q_UNUSED(path);
    co_return std::nullopt;
}

} // namespace zarvi::platform::linux_impl
