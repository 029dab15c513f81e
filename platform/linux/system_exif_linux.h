#pragma once
#include "platform/system_exif.h"

namespace zarvi::platform::linux_impl {

// The desktop has no system-wide EXIF reader the application could ask:
// the application reads files itself.
class LinuxSystemExif final : public SystemExif {
    Q_OBJECT
public:
    using SystemExif::SystemExif;
    QCoro::Task<std::optional<QByteArray>> readProperties(QString path) override;
};

} // namespace zarvi::platform::linux_impl
