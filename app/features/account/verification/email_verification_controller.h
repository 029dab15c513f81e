#pragma once
#include "core/controller.h"
#include "features/account/verification/otp_code.h"

#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;
class ServiceContainer;

// The state of the code page ("/emailVerification"): the address the code
// went to, the route the page was opened from (which decides where a
// correct code leads), the six code holders and the resend cool-down.
class EmailVerificationController : public Controller {
    Q_OBJECT
public:
    static inline const QString kShowFirstLoginWarningKey = QStringLiteral("SHOW_FIRST_LOGIN_WARNING");

    // `container` is the one it is registered in; `repository` null: the
    // one registered there. The route's arguments and the route it came
    // from are read when the controller starts inside a page build; tests
    // may give them.
    explicit EmailVerificationController(ServiceContainer& container, AuthenticationRepository* repository = nullptr,
                                         QObject* parent = nullptr);

    void setRouteContext(const QVariantMap& arguments, const QString& previousRoute);

    const QString& email() const { return m_email; }
    const QString& previousRoute() const { return m_previousRoute; }
    // The sign-up's password handed over by the route ("" when none).
    const QString& password() const { return m_password; }

    OtpCodeState& otp() { return m_otp; }
    QString otpCode() const { return m_otp.otpCode(); }
    void checkButtonState() { m_otp.checkButtonState(); }

    QCoro::Task<> verifyEmailSubmit();
    QCoro::Task<> resendCode();
    void startResendCooldown() { m_otp.startResendCooldown(); }

protected:
    void onInit() override;
    void onClose() override;

private:
    AuthenticationRepository& repository();
    ServiceContainer& m_container;
    QPointer<AuthenticationRepository> m_repository;
    OtpCodeState m_otp;
    QString m_email;
    QString m_password;
    QString m_previousRoute;
    bool m_contextGiven = false;
    bool m_verifying = false;
};

} // namespace zarvi
