/*
 * Keeps an editable copy of the signed-in user's name, country, phone and e-mail beside the last
 * saved values, and saves the differences. Name and country go out directly; a changed phone or
 * e-mail first has a code sent, and the code dialog then confirms it and saves what is left of the
 * name and country changes. The saved values move only after a successful reply, and the changed
 * flag comes from comparing the two sets. Requests suspend, so code after a wait tests a guarded
 * pointer before it touches the controller.
 */
#include "features/profile/profile_controller.h"

#include "features/auth/account_failure_text.h"
#include "core/service_container.h"
#include "core/timeout.h"
#include "data/models/auth_user_profile.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/auth/verification/otp_code_form.h"
#include "localization/locale_settings.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

#include <QTimer>
#include <memory>

namespace zarvi {

namespace {

// Takes the task by value so that this coroutine's frame owns it while the request runs, even
// after limited() has stopped waiting.
QCoro::Task<> storeReply(QCoro::Task<QJsonObject> task, std::shared_ptr<std::optional<QJsonObject>> out)
{
    QJsonObject body = co_await std::move(task);
    out->emplace(std::move(body));
}

// Waits at most 30 s for `task`; the request itself runs on (a late reply
// of a confirmation still refreshes the stored user).
QCoro::Task<QJsonObject> limited(QCoro::Task<QJsonObject> task)
{
    // The slot is shared, not a plain local, because storeReply may still write to it after a
    // time-out has ended this function.
    auto out = std::make_shared<std::optional<QJsonObject>>();
    auto storing = storeReply(std::move(task), out);
    auto bounded = withTimeout(std::move(storing), ProfileController::kRequestLimitMs);
    const bool inTime = co_await std::move(bounded);
    // Throwing makes a time-out look like a failed request, so the callers' catch blocks close the
    // loader for both.
    if (!inTime || !out->has_value())
        throw ZApiException(ProfileController::kTimeoutText);
    co_return **out;
}

QString or_empty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

} // namespace

ProfileController::ProfileController(AuthenticationRepository* repository, QObject* parent)
    : Controller(parent), m_repository(repository)
{
}

ProfileController& ProfileController::instance()
{
    return ServiceContainer::instance().find<ProfileController>();
}

// Looks the repository up at the first need when neither the constructor nor onInit supplied one,
// and keeps it for later calls.
AuthenticationRepository& ProfileController::repository()
{
    if (!m_repository)
        m_repository = &ServiceContainer::instance().find<AuthenticationRepository>();
    return *m_repository;
}

void ProfileController::onInit()
{
    // An edit of one of the four fields recomputes the changed flag. The connection is made before
    // fillFields runs, so filling the form triggers it too; fillFields therefore resets the flag
    // at its end.
    for (TextHolder* field : {&nameController, &countryController, &phoneController, &emailController})
        connect(field, &ObservableBase::changed, this, [this] { checkFormChanged(); });
    m_otp.clear();
    checkOtpButtonState();
    if (!m_repository)
        m_repository = AuthenticationRepository::find();
    if (!m_repository)
        return; // no session service: an empty form, and every call fails
    if (const std::optional<AuthUserProfile> user = m_repository->authUser())
        fillFields(*user);
    // The sign-out ends the page's state: once nobody is signed in the
    // controller leaves the container (the next visit starts afresh).
    QPointer<ProfileController> self(this);
    connect(&m_repository->authUserObservable(), &ObservableBase::changed, this, [this, self] {
        if (!self || !m_repository || m_repository->authUser())
            return;
        // Deferred to the event loop, because removing the controller here could destroy it while
        // its own slot is still running. By the time this runs another instance may be registered,
        // so the addresses are compared and only this very object is removed.
        QTimer::singleShot(0, [self] {
            if (self && ServiceContainer::instance().hasInstance<ProfileController>()
                && &ServiceContainer::instance().find<ProfileController>() == self.data())
                ServiceContainer::instance().remove<ProfileController>();
        });
    });
}

// Takes down an open code dialog together with the controller, since the dialog's buttons act on
// it. A route id of 0 means that no dialog is open.
void ProfileController::onClose()
{
    m_otp.stopResendCooldown(false);
    if (m_dialog)
        if (Navigator* navigator = Navigator::current())
            navigator->removeRoute(m_dialog);
    m_dialog = 0;
}

// Tests the saved address, not the one being typed, and ignores case.
bool ProfileController::isApplePrivateRelayEmail() const
{
    return originalEmail.endsWith(kPrivateRelaySuffix, Qt::CaseInsensitive);
}

void ProfileController::checkOtpButtonState()
{
    m_otp.checkButtonState();
    const QString code = otpCode();
    // The digits themselves never reach the log.
    Network::debug(QStringLiteral("OTP Code: ") + QString(code.size(), QChar(0x2022)) + QStringLiteral(", Length: ")
                   + QString::number(code.size()) + QStringLiteral(", disableOtpButton: ")
                   + (m_otp.disableOtpButton.value() ? QStringLiteral("true") : QStringLiteral("false")));
}

// The button state depends on the digits, so it has to be worked out again after they are emptied.
void ProfileController::clearOtpFields()
{
    m_otp.clear();
    checkOtpButtonState();
}

// Writes the user into the fields first and then copies the fields into the saved values. In
// between, a new name beside the old originalName marks the form as changed, which is why the flag
// is cleared only after all four pairs agree. The signal comes last, so listeners see a consistent
// form. Missing values become empty text.
void ProfileController::fillFields(const AuthUserProfile& user)
{
    nameController = or_empty(user.displayName);
    emailController = or_empty(user.email);
    phoneController = or_empty(user.phone);
    countryController = or_empty(user.country);
    selectedCountryCode = or_empty(user.country);
    originalName = nameController.value();
    originalEmail = emailController.value();
    originalCountry = countryController.value();
    originalPhone = phoneController.value();
    isFormChanged = false;
    emit refilled();
}

// Compares the exact text instead of remembering that something was typed: "Lan" edited to "Lana"
// sets the flag, and deleting the "a" clears it again.
void ProfileController::checkFormChanged()
{
    isFormChanged = nameController.value() != originalName || emailController.value() != originalEmail
        || countryController.value() != originalCountry || phoneController.value() != originalPhone;
}

void ProfileController::fetchLatestUserInfo()
{
    refreshUserInfo(); // not awaited
}

// Asks the service for the user and refills the form from the repository's stored user, not from
// the reply body. A failure whose text tells of an unknown user or a bad token signs the user out;
// other failures are shown in a snack bar.
QCoro::Task<> ProfileController::refreshUserInfo()
{
    QPointer<ProfileController> self(this);
    QPointer<AuthenticationRepository> repo(&repository());
    // C++ does not allow co_await inside a catch handler, so the exception is carried out of it
    // and the logout is awaited further down.
    std::exception_ptr failure;
    try {
        auto reading = repo->getUserInfo();
        const std::optional<QJsonObject> body = co_await std::move(reading);
        // Counted on the failure path as well, so the number tells of finished attempts and not of
        // successes.
        if (self)
            ++m_refreshes;
        // Without a body there is nothing new to show, and the fields keep what they hold.
        if (!self || !body)
            co_return;
        if (const std::optional<AuthUserProfile> user = repository().authUser())
            fillFields(*user);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        ++m_refreshes;
    const QString text = accountFailureText(failure);
    Network::debug(QStringLiteral("Failed to fetch fresh user info: ") + text);
    const Translations& tr = t();
    // Decided by the message text. The wording of the current language and the fixed Vietnamese
    // wording both count, so a Vietnamese message is recognised while the app runs in another
    // language.
    const bool rejected = text.contains(tr.error().auth().user_not_found())
        || text.contains(QStringLiteral("Người dùng không tồn tại")) || text.contains(tr.error().auth().invalid_token())
        || text.contains(QStringLiteral("Token không hợp lệ"));
    if (rejected) {
        if (repo) {
            auto leaving = repo->logout();
            co_await std::move(leaving);
        }
        co_return;
    }
    ZLoaders::errorSnackBar(tr.error().general().title(), QVariant(text));
}

// One call handles one kind of change: the phone, else the e-mail, else name and country. With
// both contacts changed the phone goes first; confirming it leaves the form marked as changed, and
// the next save reaches the e-mail. Name and country edits made along with a contact are saved by
// verifyContact once the code is confirmed.
QCoro::Task<> ProfileController::updateUserProfile()
{
    // m_saving turns away a second call while one is under way. Each path that finds the
    // controller alive after its wait has to reset it, or the form could not be saved again.
    if (m_saving || !formKey.validate())
        co_return;
    m_saving = true;
    QPointer<ProfileController> self(this);
    ZFullScreenLoader::popUpCircular();
    try {
        if (phoneController.value() != originalPhone) {
            auto asking = limited(repository().sendPhoneVerification(phoneController.value().trimmed()));
            const QJsonObject body = co_await std::move(asking);
            // The loader does not belong to the controller, so it is closed before the test that
            // may end the function; otherwise it would stay up after the controller has gone.
            ZFullScreenLoader::stopLoading();
            if (!self)
                co_return;
            // Released before the dialog opens: confirming the code runs through verifyContact,
            // which does not use this flag.
            m_saving = false;
            // A refused request sent no code: no dialog.
            if (account_flow::isSuccess(body))
                showVerificationModal(Contact::phone);
            co_return;
        }
        if (emailController.value().trimmed() != originalEmail) {
            auto asking = limited(repository().sendChangeEmailVerification(emailController.value().trimmed(),
                                                                            ShellServices::languageCode()));
            const QJsonObject body = co_await std::move(asking);
            ZFullScreenLoader::stopLoading();
            if (!self)
                co_return;
            m_saving = false;
            if (account_flow::isSuccess(body))
                showVerificationModal(Contact::email);
            co_return;
        }
        // Kept as locals so that the saved name and country record what was sent, even if the
        // fields are edited during the request.
        const QString name = nameController.value().trimmed();
        const QString country = countryController.value().trimmed();
        auto saving = repository().updateUserInfo(name, country);
        const QJsonObject body = co_await std::move(saving);
        ZFullScreenLoader::stopLoading();
        if (!self)
            co_return;
        m_saving = false;
        // Only a reply that says so is a saved profile.
        if (!account_flow::isSuccess(body))
            co_return;
        originalName = name;
        originalCountry = country;
        originalEmail = emailController.value().trimmed();
        originalPhone = phoneController.value().trimmed();
        isFormChanged = false;
        ZLoaders::successSnackBar(t().success().title(), t().success().profile().updateProfile());
    } catch (...) {
        // The failure goes to the log. The saved values are left alone, so the edits still count
        // as changes.
        Network::debug(QStringLiteral("Update profile failed: ") + accountFailureText(std::current_exception()));
        ZFullScreenLoader::stopLoading();
        if (self)
            m_saving = false;
    }
}

// Opens the dialog for a code that has just been sent. The cool-down starts at once because that
// request counts as a send, so an immediate resend is turned away.
void ProfileController::showVerificationModal(Contact contact)
{
    startResendCooldown();
    // The callbacks are handed to the dialog and may be called after the controller has gone, so
    // they hold a guarded pointer instead of a bare this.
    QPointer<ProfileController> guard(this);
    OtpCodeForm::Options options;
    // Both dialogs name the e-mail field as typed.
    options.address = emailController.value();
    options.onVerify = [guard, contact] {
        if (guard)
            guard->verifyContact(contact);
    };
    options.onResend = [guard, contact] {
        if (guard)
            guard->resendContactCode(contact);
    };
    options.cooldownText = [](int seconds) { return t().verifyEmail().resendCode({.seconds = seconds}); };
    // Forgets the route once the dialog has closed, so that neither onClose nor verifyContact
    // tries to remove it again.
    options.onExit = [guard] {
        if (guard) {
            guard->m_dialog = 0;
            guard->checkOtpButtonState();
        }
    };
    m_dialog = OtpCodeForm::openDialog(m_otp, options,
                                       contact == Contact::email ? QStringLiteral("EmailVerificationModal")
                                                                 : QStringLiteral("PhoneVerificationModal"));
}

QCoro::Task<> ProfileController::verifyEmailSubmit()
{
    auto verifying = verifyContact(Contact::email);
    co_await std::move(verifying);
}

QCoro::Task<> ProfileController::verifyPhoneSubmit()
{
    auto verifying = verifyContact(Contact::phone);
    co_await std::move(verifying);
}

// Confirms the typed code, then sends name and country if something else in the form differs, and
// only after both succeed closes the dialog and moves the saved values. A refusal at either step
// returns early with the dialog still open. The dialog's verify button and the two submit methods
// all end up here.
QCoro::Task<> ProfileController::verifyContact(Contact contact)
{
    QPointer<ProfileController> self(this);
    ZFullScreenLoader::popUpCircular();
    try {
        // Read before the first wait, so that the contact recorded as saved further down is the
        // one that was sent for confirmation.
        const QString email = emailController.value().trimmed();
        const QString phone = phoneController.value().trimmed();
        QJsonObject body;
        if (contact == Contact::email) {
            auto confirming = limited(repository().confirmChangeEmail(email, otpCode()));
            body = co_await std::move(confirming);
        } else {
            auto confirming = limited(repository().confirmUpdatePhone(phone, otpCode()));
            body = co_await std::move(confirming);
        }
        if (!self) {
            ZFullScreenLoader::stopLoading();
            co_return;
        }
        // A reply that does not confirm is a failure: the dialog stays with
        // its digits and nothing claims success.
        if (!account_flow::isSuccess(body)) {
            ZFullScreenLoader::stopLoading();
            co_return;
        }
        // The contact being confirmed is left out of this comparison, because the request above
        // has already dealt with it. A new phone together with a name changed from "Lan" to "Lan
        // Anh" needs the profile request; a new phone alone does not.
        const bool otherContactSame =
            contact == Contact::email ? phoneController.value() == originalPhone : emailController.value() == originalEmail;
        const bool needsProfileUpdate = nameController.value() != originalName
            || countryController.value() != originalCountry || !otherContactSame;
        const QString name = nameController.value().trimmed();
        const QString country = countryController.value().trimmed();
        if (needsProfileUpdate) {
            auto saving = limited(repository().updateUserInfo(name, country));
            const QJsonObject saved = co_await std::move(saving);
            if (!self) {
                ZFullScreenLoader::stopLoading();
                co_return;
            }
            if (!account_flow::isSuccess(saved)) {
                ZFullScreenLoader::stopLoading();
                co_return;
            }
        }
        ZFullScreenLoader::stopLoading();
        // If the user has left the dialog meanwhile, onExit has already set m_dialog to 0 and
        // there is nothing to remove.
        if (m_dialog)
            if (Navigator* navigator = Navigator::current())
                navigator->removeRoute(m_dialog);
        m_dialog = 0;
        originalName = name;
        originalCountry = country;
        // Only the confirmed contact becomes the saved one. If a new e-mail was typed as well,
        // confirming the phone leaves the flag true, and the e-mail waits for the next save.
        if (contact == Contact::email) {
            originalEmail = email;
            isFormChanged = phone != originalPhone;
        } else {
            originalPhone = phone;
            isFormChanged = email != originalEmail;
        }
        // The code fields are shared by both kinds of dialog, so used digits must not be left for
        // the next one.
        clearOtpFields();
        ZLoaders::successSnackBar(t().success().title(), t().success().profile().updateProfile());
    } catch (...) {
        Network::debug(QStringLiteral("Confirm contact change failed: ") + accountFailureText(std::current_exception()));
        ZFullScreenLoader::stopLoading();
    }
}

QCoro::Task<> ProfileController::resendEmailCode()
{
    auto resending = resendContactCode(Contact::email);
    co_await std::move(resending);
}

QCoro::Task<> ProfileController::resendPhoneCode()
{
    auto resending = resendContactCode(Contact::phone);
    co_await std::move(resending);
}

// Requests a new code for the contact as it now stands in the field. The call is ignored while the
// cool-down runs, and a new cool-down begins only after a successful reply.
QCoro::Task<> ProfileController::resendContactCode(Contact contact)
{
    if (m_otp.isResendCoolingDown.value())
        co_return;
    QPointer<ProfileController> self(this);
    ZFullScreenLoader::popUpCircular();
    // Emptied before the request goes out, so the digits are gone even if the resend fails.
    clearOtpFields();
    try {
        QJsonObject body;
        if (contact == Contact::email) {
            auto asking = limited(repository().sendChangeEmailVerification(emailController.value().trimmed(),
                                                                            ShellServices::languageCode()));
            body = co_await std::move(asking);
        } else {
            auto asking = limited(repository().sendPhoneVerification(phoneController.value().trimmed()));
            body = co_await std::move(asking);
        }
        ZFullScreenLoader::stopLoading();
        // A refused request sent no code: no notice, no cool-down.
        if (!self || !account_flow::isSuccess(body))
            co_return;
        ZLoaders::successSnackBar(t().verifyCodeResent().title(), t().verifyCodeResent().subTitle());
        startResendCooldown();
    } catch (...) {
        // No cool-down was started on this path, so another resend can be asked for straight away.
        ZFullScreenLoader::stopLoading();
    }
}

} // namespace zarvi
