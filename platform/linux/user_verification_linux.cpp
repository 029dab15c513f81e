#include "platform/linux/user_verification_linux.h"

#include <QTimer>

namespace zarvi::platform::linux_impl {

void LinuxUserVerification::authenticate(const QString& reason, Callback done)
{
    Q_UNUSED(reason);
    QTimer::singleShot(0, this, [done = std::move(done)] {
        VerificationResult result;
        result.outcome = VerificationResult::Outcome::Failed;
        result.error = QStringLiteral("unsupported");
        done(result);
    });
}

} // namespace zarvi::platform::linux_impl
