/*
 * Runs a password change in two steps: the new password is submitted to have a code sent, then the
 * code from the dialog confirms the change. The two password fields drive the hint flags and the
 * enabled state of the button. m_otp holds the digits and the resend cool-down shared by
 * submitting, confirming and resending, and m_dialog identifies the open dialog. Requests are
 * awaited through whileOpen, and the paths that end a request while the controller is open take
 * the full-screen loader down.
 */
#include "features/account/password/change_password_controller.h"

#include "core/clock.h"
#include "core/exception_text.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/storage/remembered_sign_in_store.h"
#include "features/account/profile/profile_controller.h"
#include "features/account/verification/otp_code_form.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

namespace zarvi {

ChangePasswordController::ChangePasswordController(ServiceContainer& container, AuthenticationRepository* repository,
                                                   QObject* parent)
    : Controller(parent), m_container(container), m_repository(repository)
{
}

// Registers a lazy factory on first use, so later callers find the same registration instead of
// adding a second one.
ChangePasswordController& ChangePasswordController::registeredIn(ServiceContainer& container)
{
    if (!container.isRegistered<ChangePasswordController>())
        container.lazyPut<ChangePasswordController>([&container] { return new ChangePasswordController(container); });
    return container.find<ChangePasswordController>();
}

AuthenticationRepository& ChangePasswordController::repository()
{
    // A repository given to the constructor wins; otherwise the container is asked on first use
    // and the pointer is kept.
    if (!m_repository)
        m_repository = &m_container.find<AuthenticationRepository>();
    return *m_repository;
}

void ChangePasswordController::onInit()
{
    // Connected before the fields are emptied below, so those assignments already pass through the
    // handlers. The direct updateHints at the end brings flags and button in line with the empty
    // fields in any case.
    connect(&newPasswordController, &ObservableBase::changed, this, [this] { updateHints(); });
    connect(&confirmPasswordController, &ObservableBase::changed, this, [this] { updateEnableChangePasswordBtn(); });
    newPasswordController = QString();
    confirmPasswordController = QString();
    m_otp.clear();
    updateHints();
}

void ChangePasswordController::onClose()
{
    m_otp.stopResendCooldown(true);
    // The dialog is a route of the navigator, so it has to be removed here or it would stay open
    // after its controller.
    if (m_dialog)
        if (Navigator* navigator = Navigator::current())
            navigator->removeRoute(m_dialog);
}

bool ChangePasswordController::isApplePrivateRelayEmail() const
{
    // Without a registered profile controller the answer is false, and the address then doesn't
    // block the change.
    if (!m_container.isRegistered<ProfileController>())
        return false;
    ProfileController* profile = m_container.findOrNull<ProfileController>();
    return profile && profile->isApplePrivateRelayEmail();
}

void ChangePasswordController::updateHints()
{
    const QString& password = newPasswordController.value();
    hasMinLength = password.size() >= 6;
    hasSpecialCharacter = PasswordRules::hasSpecialCharacter(password);
    hasUppercase = PasswordRules::hasUppercase(password);
    hasNumber = PasswordRules::hasNumber(password);
    // Comes last because the button's rule reads the flags just set.
    updateEnableChangePasswordBtn();
}

void ChangePasswordController::updateEnableChangePasswordBtn()
{
    const QString& password = newPasswordController.value();
    const QString& confirmation = confirmPasswordController.value();
    // Requires 6 to 32 characters, the three character kinds, no space and an equal confirmation.
    // The upper limit and the space have no hint flag: a password of 33 characters can fulfil all
    // the hints and still leave the button disabled.
    isChangePasswordEnabled = !isApplePrivateRelayEmail() && !password.isEmpty() && !confirmation.isEmpty() &&
                              hasMinLength.value() && password.size() <= 32 && hasSpecialCharacter.value() &&
                              hasUppercase.value() && hasNumber.value() && !password.contains(QLatin1Char(' ')) &&
                              confirmation == password;
}

void ChangePasswordController::showPasswordVerificationModal(bool startCooldown)
{
    // Starts before the check for an open dialog, so a newly sent code begins its cool-down even
    // when no second dialog is opened.
    if (startCooldown)
        startResendCooldown();
    // Asking the navigator as well means a leftover id, whose route has already gone, doesn't
    // prevent a new dialog.
    if (Navigator* navigator = Navigator::current())
        if (m_dialog && navigator->route(m_dialog))
            return; // already open
    QPointer<ChangePasswordController> guard(this);
    OtpCodeForm::Options options;
    const std::optional<AuthUserProfile> user = repository().authUser();
    // Without a signed-in user or an email the dialog gets an empty address.
    options.address = user && user->email ? *user->email : QString();
    options.onVerify = [guard] {
        if (guard)
            guard->verifyPasswordChangeOtp();
    };
    options.onResend = [guard] {
        if (guard)
            guard->resendOtpCode();
    };
    options.cooldownText = [](int seconds) { return t().verifyEmail().resendCode({.seconds = seconds}); };
    m_dialog = OtpCodeForm::openDialog(m_otp, options, QStringLiteral("PasswordVerificationModal"));
}

QCoro::Task<> ChangePasswordController::changePasswordSubmit()
{
    // This branch sends nothing and reopens the dialog with `false`, so the running cool-down
    // isn't started afresh.
    if (m_otp.isResendCoolingDown.value()) {
        // A code went out less than a minute ago: no new one, the dialog again.
        ZLoaders::infoSnackBar(t().profile().changePassword().title(), t().profile().changePassword().otpSentToEmail());
        QPointer<ChangePasswordController> guard(this);
        Clock::instance().singleShot(kReopenDelayMs, this, [guard] {
            if (guard)
                guard->showPasswordVerificationModal(false);
        });
        co_return;
    }
    if (m_running)
        co_return;
    // Set before the first await, so a second press during the request returns at the check above.
    // Each way out while the controller is open clears it again, or the button would stay without
    // effect.
    m_running = true;
    ZFullScreenLoader::popUpCircular();
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        const bool connected = co_await whileOpen(account_flow::isConnected(m_container));
        if (!connected || !formKey.validate()) {
            ZFullScreenLoader::stopLoading();
            m_running = false;
            co_return;
        }
        const auto body = co_await whileOpen(
            [&] { return repository().sendChangePasswordVerification(newPasswordController.value()); });
        ZFullScreenLoader::stopLoading();
        m_running = false;
        // The dialog opens only when the request was accepted; after a refusal the fields keep
        // their contents for another try.
        if (account_flow::isSuccess(body.body()))
            showPasswordVerificationModal(true);
    } catch (...) {
        // Nothing above fails by design (a refusal is a value): the loader
        // goes down whatever ended it, and what did goes to the log.
        // Reached only while open: every await above goes through the scope.
        logUnexpected(QStringLiteral("the password change request"), std::current_exception());
        ZFullScreenLoader::stopLoading();
        m_running = false;
    }
}

QCoro::Task<> ChangePasswordController::verifyPasswordChangeOtp()
{
    ZFullScreenLoader::popUpCircular();
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        // Copied before the first await, so the password that is confirmed is also the one stored
        // below, even if the field changes meanwhile.
        const QString password = newPasswordController.value();
        // A failed call has no reply and fares as a refusal.
        const auto body = co_await whileOpen([&] { return repository().confirmChangePassword(otpCode(), password); });
        if (!account_flow::isSuccess(body.body())) {
            ZFullScreenLoader::stopLoading();
            co_return; // the dialog stays with its digits
        }
        // The remembered password follows only when the remembered sign-in
        // is this user's. The loader stays up meanwhile: until the form is
        // emptied below, a second press would send the same change again.
        const std::optional<AuthUserProfile> user = repository().authUser();
        // The remembered sign-in is matched by email, so a missing or blank one skips this step;
        // the password change itself already stands.
        if (user && user->email && !user->email->trimmed().isEmpty()) {
            RememberedSignInStore remembered(&repository().sessionStore());
            // A failure is logged and leaves the old one.
            (void)co_await whileOpen(
                remembered.updatePasswordFor(*user->email, password, RememberedSignInStore::SaveTime::Keep));
        }
        ZFullScreenLoader::stopLoading();
        if (Navigator* navigator = Navigator::current(); navigator && m_dialog)
            navigator->removeRoute(m_dialog);
        // Zero means no dialog, which keeps onClose from removing the route a second time.
        m_dialog = 0;
        m_otp.clear();
        // Emptying the fields runs their handlers, which also disables the button again.
        newPasswordController = QString();
        confirmPasswordController = QString();
        ZLoaders::successSnackBar(t().success().title(), t().profile().changePassword().passwordChangedSuccessfully());
    } catch (...) {
        // As above: the loader goes down, the cause goes to the log.
        logUnexpected(QStringLiteral("the password change confirmation"), std::current_exception());
        // Dialog and fields are left as they are, so the user can try again.
        ZFullScreenLoader::stopLoading();
    }
}

QCoro::Task<> ChangePasswordController::resendOtpCode()
{
    if (m_otp.isResendCoolingDown.value())
        co_return;
    ZFullScreenLoader::popUpCircular();
    // The digits typed so far are dropped before the request and stay dropped even if no new code
    // is sent.
    m_otp.clear();
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        const auto body = co_await whileOpen(
            [&] { return repository().sendChangePasswordVerification(newPasswordController.value()); });
        ZFullScreenLoader::stopLoading();
        // A refusal is no resent code: no notice and no cool-down.
        if (!account_flow::isSuccess(body.body()))
            co_return;
        ZLoaders::successSnackBar(QStringLiteral("Code Resent"),
                                  QStringLiteral("Verification code sent to your email"));
        // Reached only after an accepted request, so a failed one can be repeated at once.
        startResendCooldown();
    } catch (...) {
        // As above: the loader goes down, the cause goes to the log.
        logUnexpected(QStringLiteral("the password change code resend"), std::current_exception());
        ZFullScreenLoader::stopLoading();
    }
}

} // namespace zarvi
