#pragma once
#include "platform/user_verification.h"

namespace zarvi::platform::linux_impl {

// Linux desktops offer no common user-verification prompt to applications:
// the device reports itself unsupported, so callers show what they guard at
// once, and a verification asked for anyway fails with "unsupported".
class LinuxUserVerification final : public UserVerification {
    Q_OBJECT
public:
    using UserVerification::UserVerification;
    bool isDeviceSupported() const override { return false; }
    void authenticate(const QString& reason, Callback done) override;
};

} // namespace zarvi::platform::linux_impl
