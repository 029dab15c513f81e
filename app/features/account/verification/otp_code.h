#pragma once
#include "core/observable.h"

#include <QObject>
#include <QString>
#include <array>
#include <memory>

namespace zarvi {

class ClockTimer;

// The code part shared by the code page and the three code dialogs: six
// one-digit text holders in box order, the verify button's disabled flag,
// and the resend cool-down (60, then one step a second on the Clock; the
// link is usable again on the tick 61 s after the start).
class OtpCodeState : public QObject {
    Q_OBJECT
public:
    static constexpr int kLength = 6;
    static constexpr int kCooldownSeconds = 60;
    static constexpr qint64 kTickMs = 1000;

    explicit OtpCodeState(QObject* parent = nullptr);
    ~OtpCodeState() override;

    Observable<QString>& digit(int index) { return *m_digits.at(std::size_t(index)); }
    // The six texts joined in box order.
    QString otpCode() const;
    // disableOtpButton ← the joined code is not exactly six characters.
    void checkButtonState();
    // Empties the six holders, then checkButtonState.
    void clear();

    void startResendCooldown();
    // Cancels the cool-down timer; the flag is cleared when `clearFlag`.
    void stopResendCooldown(bool clearFlag);
    bool hasCooldownTimer() const;

    Observable<bool> disableOtpButton{true};
    Observable<bool> isResendCoolingDown{false};
    Observable<int> resendCountdown{kCooldownSeconds};

private:
    void tick();
    std::array<std::unique_ptr<Observable<QString>>, kLength> m_digits;
    std::unique_ptr<ClockTimer> m_resendTimer;
};

} // namespace zarvi
