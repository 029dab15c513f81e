#pragma once
#include "common/widgets/layout/z_frame_services.h"
#include "core/controller.h"
#include "core/observable.h"
#include "data/repositories/authentication/account_result.h"
#include "features/account/verification/account_page_parts.h"
#include "features/account/verification/otp_code.h"

#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;
class ServiceContainer;
struct AuthUserProfile;

// The state of the profile page ("/profile"): name, e-mail, phone and
// country with the values last loaded or saved, whether the form differs
// from them, and the code step of a new phone number or e-mail address
// (six holders, the verify flag and the 60 s resend cool-down). It lives
// from the first visit of the page until the user signs out.
class ProfileController : public Controller, public ProfileRefresh {
    Q_OBJECT
public:
    static constexpr qint64 kRequestLimitMs = 30000;
    static inline const QString kTimeoutText =
        QStringLiteral("Request timeout. Please check your connection and try again.");
    static inline const QString kPrivateRelaySuffix = QStringLiteral("@privaterelay.appleid.com");

    // `container`: where it is registered (it leaves it at the sign-out) and
    // where it finds the session service unless `repository` is given.
    explicit ProfileController(ServiceContainer& container, AuthenticationRepository* repository = nullptr,
                               QObject* parent = nullptr);

    TextHolder emailController;
    TextHolder phoneController;
    TextHolder countryController; // the chosen country code
    TextHolder nameController;
    Observable<QString> selectedCountryCode;
    FormKey formKey;
    Observable<bool> isFormChanged{false};
    QString originalName, originalEmail, originalCountry, originalPhone;

    OtpCodeState& otp() { return m_otp; }
    QString otpCode() const { return m_otp.otpCode(); }
    void checkOtpButtonState();
    void startResendCooldown() { m_otp.startResendCooldown(); }
    void clearOtpFields();

    // The saved e-mail is an address of Apple's private e-mail relay.
    bool isApplePrivateRelayEmail() const;

    // ProfileRefresh (the sidebar, and the form's first showing); not awaited.
    void fetchLatestUserInfo() override;
    QCoro::Task<> refreshUserInfo();
    QCoro::Task<> updateUserProfile();
    QCoro::Task<> verifyEmailSubmit();
    QCoro::Task<> verifyPhoneSubmit();
    QCoro::Task<> resendEmailCode();
    QCoro::Task<> resendPhoneCode();

    // Refreshes of the user record that have ended (tests wait on it).
    int completedRefreshes() const { return m_refreshes; }
    // The code dialog open now (0 for none).
    quint64 openDialog() const { return m_dialog; }

    AuthenticationRepository& repository();

signals:
    // The saved values were refilled from the user record (the form shows
    // the new texts).
    void refilled();

protected:
    void onInit() override;
    void onClose() override;

private:
    enum class Contact { email, phone };
    void fillFields(const AuthUserProfile& user);
    void checkFormChanged();
    void showVerificationModal(Contact contact);
    QCoro::Task<> verifyContact(Contact contact);
    // The request of a confirmation or of a new code for `contact`.
    QCoro::Task<AccountResult> confirmContactRequest(Contact contact, QString email, QString phone);
    QCoro::Task<AccountResult> contactCodeRequest(Contact contact);
    QCoro::Task<> resendContactCode(Contact contact);
    ServiceContainer& m_container;
    QPointer<AuthenticationRepository> m_repository;
    OtpCodeState m_otp;
    quint64 m_dialog = 0;
    bool m_saving = false;
    int m_refreshes = 0;
};

} // namespace zarvi
