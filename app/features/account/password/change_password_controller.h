#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "features/account/verification/account_page_parts.h"
#include "features/account/verification/otp_code.h"

#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;
class ServiceContainer;

// The state of the change-password form (page "/changePassword" and the
// lower half of the profile page): the new password twice, its four live
// hints, when the button is enabled, the request of the code, the code
// dialog's six holders, its confirmation, and the 60 s resend cool-down.
class ChangePasswordController : public Controller {
    Q_OBJECT
public:
    static constexpr qint64 kReopenDelayMs = 200;

    // `container` is the one it is registered in: the session service
    // (unless `repository` is given) and the profile page are found there.
    explicit ChangePasswordController(ServiceContainer& container, AuthenticationRepository* repository = nullptr,
                                      QObject* parent = nullptr);
    // The one registered in `container`; one is registered there when none
    // is (the profile page shows the form without the page's binding).
    static ChangePasswordController& registeredIn(ServiceContainer& container);

    TextHolder newPasswordController;
    TextHolder confirmPasswordController;
    FormKey formKey;
    Observable<bool> hasMinLength{false};
    Observable<bool> hasSpecialCharacter{false};
    Observable<bool> hasUppercase{false};
    Observable<bool> hasNumber{false};
    Observable<bool> isChangePasswordEnabled{false};

    OtpCodeState& otp() { return m_otp; }
    QString otpCode() const { return m_otp.otpCode(); }
    void checkOtpButtonState() { m_otp.checkButtonState(); }
    void startResendCooldown() { m_otp.startResendCooldown(); }
    void clearOtpFields() { m_otp.clear(); }

    // The profile page's private-relay test; false without a profile page.
    bool isApplePrivateRelayEmail() const;

    QCoro::Task<> changePasswordSubmit();
    QCoro::Task<> verifyPasswordChangeOtp();
    QCoro::Task<> resendOtpCode();

    // Opens the code dialog (a click beside it does not close it).
    void showPasswordVerificationModal(bool startCooldown = true);

    AuthenticationRepository& repository();

protected:
    void onInit() override;
    void onClose() override;

private:
    void updateHints();
    void updateEnableChangePasswordBtn();
    ServiceContainer& m_container;
    QPointer<AuthenticationRepository> m_repository;
    OtpCodeState m_otp;
    quint64 m_dialog = 0;
    bool m_running = false;
};

} // namespace zarvi
