#include "features/account/verification/otp_code.h"

#include "core/clock.h"

namespace zarvi {

OtpCodeState::OtpCodeState(QObject* parent) : QObject(parent)
{
    for (auto& digit : m_digits)
        digit = std::make_unique<Observable<QString>>();
}

OtpCodeState::~OtpCodeState() = default;

QString OtpCodeState::otpCode() const
{
    QString code;
    for (const auto& digit : m_digits)
        code += digit->value();
    return code;
}

void OtpCodeState::checkButtonState()
{
    disableOtpButton = otpCode().size() != kLength;
}

void OtpCodeState::clear()
{
    for (auto& digit : m_digits)
        digit->set(QString());
    checkButtonState();
}

void OtpCodeState::startResendCooldown()
{
    isResendCoolingDown = true;
    resendCountdown = kCooldownSeconds;
    m_resendTimer.reset();
    m_resendTimer = Clock::instance().start(
        kTickMs, this, [this] { tick(); }, true);
}

void OtpCodeState::tick()
{
    if (resendCountdown.value() < 1) {
        isResendCoolingDown = false;
        // Dropping the timer from inside its own tick is safe: the Clock
        // holds its callback until the tick returns.
        m_resendTimer.reset();
        return;
    }
    resendCountdown = resendCountdown.value() - 1;
}

void OtpCodeState::stopResendCooldown(bool clearFlag)
{
    m_resendTimer.reset();
    if (clearFlag)
        isResendCoolingDown = false;
}

bool OtpCodeState::hasCooldownTimer() const
{
    return m_resendTimer && m_resendTimer->isActive();
}

} // namespace zarvi
