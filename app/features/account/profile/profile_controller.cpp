/*
 * Keeps the profile form's fields beside the last saved values and sends the differences to the
 * account. fillFields() sets both sides from the signed-in user, and from then on each edit is
 * compared with the saved side. A save takes one route per run: a changed phone first, else a
 * changed e-mail, else name and country. The two contact routes only request a code and open the
 * dialog; verifyContact() then confirms the code and saves the rest. The dialog, the digits and
 * the resend cool-down are shared by both contacts, so the contact kind travels in the dialog's
 * callbacks.
 */
#include "features/account/profile/profile_controller.h"

#include "core/exception_text.h"
#include "core/service_container.h"
#include "core/timeout.h"
#include "data/models/auth_user_profile.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/account_failure_text.h"
#include "features/account/verification/otp_code_form.h"
#include "localization/locale_settings.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

#include <QTimer>
#include <memory>

namespace zarvi {

namespace {

// Turns a task with a reply into one without, which withTimeout() can wait for, and leaves the
// reply in `out`. Both parameters are taken by value so that the coroutine owns them while it is
// suspended.
QCoro::Task<> storeReply(QCoro::Task<AccountResult> task, std::shared_ptr<std::optional<AccountResult>> out)
{
    out->emplace(co_await std::move(task));
}

// Waits at most 30 s for `task`, a failure with the time-out text after
// that; the request itself runs on (a late reply of a confirmation still
// refreshes the stored user).
QCoro::Task<AccountResult> limited(QCoro::Task<AccountResult> task)
{
    // Shared and not local: after a time-out the request still writes its reply here, when the
    // waiting coroutine may be long gone.
    auto out = std::make_shared<std::optional<AccountResult>>();
    const bool inTime = co_await withTimeout(storeReply(std::move(task), out), ProfileController::kRequestLimitMs);
    // The slot can also be empty although the wait ended in time; that gives the same failure, so
    // the dereference below has a value.
    if (!inTime || !out->has_value())
        co_return AccountResult::failed(ProfileController::kTimeoutText);
    co_return **out;
}

// An absent value becomes an empty string, the form in which the text holders keep "nothing".
QString or_empty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

} // namespace

ProfileController::ProfileController(ServiceContainer& container, AuthenticationRepository* repository,
                                     QObject* parent)
    : Controller(parent), m_container(container), m_repository(repository)
{
}

// Looks the service up at first need and keeps it. Code that must work without the service asks
// findOrNull() instead, as onInit() does.
AuthenticationRepository& ProfileController::repository()
{
    if (!m_repository)
        m_repository = &m_container.find<AuthenticationRepository>();
    return *m_repository;
}

// Connects the fields before filling them, so the first fill already runs checkFormChanged();
// fillFields() allows for that.
void ProfileController::onInit()
{
    for (TextHolder* field : {&nameController, &countryController, &phoneController, &emailController})
        connect(field, &ObservableBase::changed, this, [this] { checkFormChanged(); });
    m_otp.clear();
    checkOtpButtonState();
    if (!m_repository)
        m_repository = m_container.findOrNull<AuthenticationRepository>();
    if (!m_repository)
        return; // no session service: an empty form, and every call fails
    if (const std::optional<AuthUserProfile> user = m_repository->authUser())
        fillFields(*user);
    // The sign-out ends the page's state: once nobody is signed in the
    // controller leaves the container (the next visit starts afresh).
    // Both the connection and the deferred removal have this controller as
    // their context: neither runs after it went.
    connect(&m_repository->authUserObservable(), &ObservableBase::changed, this, [this] {
        // The observable also changes when the user's data does; only the change to nobody goes
        // on.
        if (!m_repository || m_repository->authUser())
            return;
        // Put off to the event loop, because removing the controller from inside this handler
        // could destroy it while its own code is still running.
        QTimer::singleShot(0, this, [this] {
            // By now the container may hold no controller or a newer one; the address comparison
            // keeps a newer one from being removed.
            if (m_container.hasInstance<ProfileController>() && &m_container.find<ProfileController>() == this)
                m_container.remove<ProfileController>();
        });
    });
}

// Stops the cool-down and takes the code dialog down, since the dialog works on this controller's
// digits.
void ProfileController::onClose()
{
    m_otp.stopResendCooldown(false);
    if (m_dialog)
        if (Navigator* navigator = Navigator::current())
            navigator->removeRoute(m_dialog);
    m_dialog = 0;
}

// Tests the saved address, not the field, so typing another address does not change the answer
// until it is confirmed.
bool ProfileController::isApplePrivateRelayEmail() const
{
    return originalEmail.endsWith(kPrivateRelaySuffix, Qt::CaseInsensitive);
}

void ProfileController::checkOtpButtonState()
{
    m_otp.checkButtonState();
    // Each character is replaced by a bullet: a code of three digits so far is logged as three
    // bullets and "Length: 3".
    const QString code = otpCode();
    // The digits themselves never reach the log.
    Network::debug(QStringLiteral("OTP Code: ") + QString(code.size(), QChar(0x2022)) + QStringLiteral(", Length: ") +
                   QString::number(code.size()) + QStringLiteral(", disableOtpButton: ") +
                   (m_otp.disableOtpButton.value() ? QStringLiteral("true") : QStringLiteral("false")));
}

// Works out the button's state again after emptying the digits, so it matches the empty fields.
void ProfileController::clearOtpFields()
{
    m_otp.clear();
    checkOtpButtonState();
}

// Overwrites whatever is in the fields, unsaved edits included, and makes the result the new saved
// state.
void ProfileController::fillFields(const AuthUserProfile& user)
{
    nameController = or_empty(user.displayName);
    emailController = or_empty(user.email);
    phoneController = or_empty(user.phone);
    countryController = or_empty(user.country);
    selectedCountryCode = or_empty(user.country);
    // Taken back from the holders, so both sides are equal by construction.
    originalName = nameController.value();
    originalEmail = emailController.value();
    originalCountry = countryController.value();
    originalPhone = phoneController.value();
    // Must come after the originals: the assignments above ran checkFormChanged() against the old
    // ones and may have set the flag.
    isFormChanged = false;
    emit refilled();
}

// Compares the raw texts, so "Ana " differs from "Ana", and typing the old value again clears the
// flag.
void ProfileController::checkFormChanged()
{
    isFormChanged = nameController.value() != originalName || emailController.value() != originalEmail ||
                    countryController.value() != originalCountry || phoneController.value() != originalPhone;
}

// The plain entry point for callers that do not await the refresh.
void ProfileController::fetchLatestUserInfo()
{
    launch(refreshUserInfo());
}

QCoro::Task<> ProfileController::refreshUserInfo()
{
    // A local guard for use after the waits, during which the service may go away.
    QPointer<AuthenticationRepository> repo(&repository());
    QString text;
    try {
        const auto info = co_await whileOpen([&] { return repo->getUserInfo(); });
        // Counted before the result is looked at, so a failed refresh counts as well.
        ++m_refreshes;
        if (info.isFailure()) {
            text = info.failureText();
        } else {
            // The reply only says that there is something to show; the data is read from the
            // repository's stored user. Otherwise the fields stay as they are.
            if (info.value())
                if (const std::optional<AuthUserProfile> user = repository().authUser())
                    fillFields(*user);
            co_return;
        }
    } catch (...) {
        // Unexpected (a failed reply is a value above): its text goes the same way.
        ++m_refreshes;
        text = accountFailureText(std::current_exception());
    }
    Network::debug(QStringLiteral("Failed to fetch fresh user info: ") + text);
    const Translations& tr = t();
    // The cause is recognised by its wording: the translated messages are compared in the current
    // language, then the account errors are tried.
    const bool rejected = text.contains(tr.error().auth().user_not_found()) ||
                          text.contains(tr.error().auth().invalid_token()) || ServiceErrors::mentionsAccountError(text);
    if (rejected) {
        // A rejected account is signed out without a notice. The sign-out can lead to the handler
        // set in onInit() removing this controller, so nothing of the controller is used after
        // this wait.
        if (repo)
            co_await repo->logout();
        co_return;
    }
    ZLoaders::errorSnackBar(tr.error().general().title(), QVariant(text));
}

// Sends one kind of change per run. With phone, e-mail and name all edited, the first run asks for
// the phone code; confirming it also saves the name, and the form stays marked as changed for the
// e-mail, which the next run takes.
QCoro::Task<> ProfileController::updateUserProfile()
{
    // The running save is checked first, so a second press does not even validate the fields
    // again.
    if (m_saving || !formKey.validate())
        co_return;
    m_saving = true;
    // Run only while open: every await below goes through the scope.
    const auto saveFailed = [this](const QString& text) {
        Network::debug(QStringLiteral("Update profile failed: ") + text);
        ZFullScreenLoader::stopLoading();
        m_saving = false;
    };
    ZFullScreenLoader::popUpCircular();
    // If the controller closes during a wait, the code after it does not run, so this object takes
    // the loader down instead.
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        if (phoneController.value() != originalPhone) {
            const auto body = co_await whileOpen(
                [&] { return limited(repository().sendPhoneVerification(phoneController.value().trimmed())); });
            if (body.isFailure()) {
                saveFailed(body.failureText());
                co_return;
            }
            // The save ends here and the dialog's callbacks carry on from there. Were m_saving
            // left set, later saves would be refused.
            ZFullScreenLoader::stopLoading();
            m_saving = false;
            // A refused request sent no code: no dialog.
            if (account_flow::isSuccess(body.body()))
                showVerificationModal(Contact::phone);
            co_return;
        }
        // Trimmed before comparing, so blanks typed around the address do not ask for a code.
        if (emailController.value().trimmed() != originalEmail) {
            const auto body = co_await whileOpen([&] {
                return limited(repository().sendChangeEmailVerification(emailController.value().trimmed(),
                                                                        ShellServices::languageCode()));
            });
            if (body.isFailure()) {
                saveFailed(body.failureText());
                co_return;
            }
            ZFullScreenLoader::stopLoading();
            m_saving = false;
            if (account_flow::isSuccess(body.body()))
                showVerificationModal(Contact::email);
            co_return;
        }
        const QString name = nameController.value().trimmed();
        const QString country = countryController.value().trimmed();
        const auto body = co_await whileOpen([&] { return repository().updateUserInfo(name, country); });
        if (body.isFailure()) {
            saveFailed(body.failureText());
            co_return;
        }
        ZFullScreenLoader::stopLoading();
        m_saving = false;
        // Only a reply that says so is a saved profile.
        if (!account_flow::isSuccess(body.body()))
            co_return;
        // These are the values that were sent, copied before the wait, not what the fields hold
        // now.
        originalName = name;
        originalCountry = country;
        originalEmail = emailController.value().trimmed();
        originalPhone = phoneController.value().trimmed();
        isFormChanged = false;
        ZLoaders::successSnackBar(t().success().title(), t().success().profile().updateProfile());
    } catch (...) {
        // Unexpected (a failed reply is a value above): it ends the save as one does.
        saveFailed(accountFailureText(std::current_exception()));
    }
}

// Opens the dialog for a code that has just been requested. The cool-down therefore starts at
// once, and resendContactCode() refuses until it is over.
void ProfileController::showVerificationModal(Contact contact)
{
    startResendCooldown();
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
    // The dialog is gone by then; forgetting its id keeps onClose() and verifyContact() from
    // removing it a second time.
    options.onExit = [guard] {
        if (guard) {
            guard->m_dialog = 0;
            guard->checkOtpButtonState();
        }
    };
    // The id is kept so that a confirmed code or a closing controller can take the dialog down.
    m_dialog = OtpCodeForm::openDialog(m_otp, options,
                                       contact == Contact::email ? QStringLiteral("EmailVerificationModal")
                                                                 : QStringLiteral("PhoneVerificationModal"));
}

QCoro::Task<> ProfileController::verifyEmailSubmit()
{
    co_await verifyContact(Contact::email);
}

QCoro::Task<> ProfileController::verifyPhoneSubmit()
{
    co_await verifyContact(Contact::phone);
}

// Not a coroutine itself: it picks the request for the contact and passes on the repository's
// task. The digits are read at the moment of the call.
QCoro::Task<AccountResult> ProfileController::confirmContactRequest(Contact contact, QString email, QString phone)
{
    if (contact == Contact::email)
        return repository().confirmChangeEmail(email, otpCode());
    return repository().confirmUpdatePhone(phone, otpCode());
}

// Asks for a new code for the address or number now in the field. The language goes with the
// e-mail request only.
QCoro::Task<AccountResult> ProfileController::contactCodeRequest(Contact contact)
{
    if (contact == Contact::email)
        return repository().sendChangeEmailVerification(emailController.value().trimmed(),
                                                        ShellServices::languageCode());
    return repository().sendPhoneVerification(phoneController.value().trimmed());
}

// Confirms the code, then saves name and country where needed. The originals, the digits and the
// dialog change only after both steps succeeded, so a refused code can be corrected in the open
// dialog.
QCoro::Task<> ProfileController::verifyContact(Contact contact)
{
    const auto confirmFailed = [](const QString& text) {
        Network::debug(QStringLiteral("Confirm contact change failed: ") + text);
        ZFullScreenLoader::stopLoading();
    };
    ZFullScreenLoader::popUpCircular();
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        // Copied before the request, so the contact recorded as saved below is the one that was
        // confirmed, even if the field is edited meanwhile.
        const QString email = emailController.value().trimmed();
        const QString phone = phoneController.value().trimmed();
        const auto body = co_await whileOpen([&] { return limited(confirmContactRequest(contact, email, phone)); });
        if (body.isFailure()) {
            confirmFailed(body.failureText());
            co_return;
        }
        // A reply that does not confirm is a failure: the dialog stays with
        // its digits and nothing claims success.
        if (!account_flow::isSuccess(body.body())) {
            ZFullScreenLoader::stopLoading();
            co_return;
        }
        // Looks at the contact that was not confirmed now; this code says nothing about it.
        const bool otherContactSame = contact == Contact::email ? phoneController.value() == originalPhone
                                                                : emailController.value() == originalEmail;
        const bool needsProfileUpdate =
            nameController.value() != originalName || countryController.value() != originalCountry || !otherContactSame;
        const QString name = nameController.value().trimmed();
        const QString country = countryController.value().trimmed();
        // The request carries name and country alone. An edited second contact is not sent here
        // but waits for a code of its own.
        if (needsProfileUpdate) {
            const auto saved = co_await whileOpen([&] { return limited(repository().updateUserInfo(name, country)); });
            if (saved.isFailure()) {
                confirmFailed(saved.failureText());
                co_return;
            }
            if (!account_flow::isSuccess(saved.body())) {
                ZFullScreenLoader::stopLoading();
                co_return;
            }
        }
        ZFullScreenLoader::stopLoading();
        if (m_dialog)
            if (Navigator* navigator = Navigator::current())
                navigator->removeRoute(m_dialog);
        m_dialog = 0;
        // When no update was needed these equal the saved values apart from surrounding blanks.
        originalName = name;
        originalCountry = country;
        if (contact == Contact::email) {
            originalEmail = email;
            // Name and country are saved by now, so only the other contact can still differ. With
            // the e-mail confirmed and the phone still edited the flag stays true, and the next
            // save takes the phone route.
            isFormChanged = phone != originalPhone;
        } else {
            originalPhone = phone;
            isFormChanged = email != originalEmail;
        }
        // The digits are used up; a later dialog must start empty because it shares them.
        clearOtpFields();
        ZLoaders::successSnackBar(t().success().title(), t().success().profile().updateProfile());
    } catch (...) {
        // Unexpected (a failed reply is a value above): it ends the step as one does.
        confirmFailed(accountFailureText(std::current_exception()));
    }
}

QCoro::Task<> ProfileController::resendEmailCode()
{
    co_await resendContactCode(Contact::email);
}

QCoro::Task<> ProfileController::resendPhoneCode()
{
    co_await resendContactCode(Contact::phone);
}

// Requests another code for the open dialog. The digits are emptied before the request, so they
// are gone even if it fails.
QCoro::Task<> ProfileController::resendContactCode(Contact contact)
{
    if (m_otp.isResendCoolingDown.value())
        co_return;
    ZFullScreenLoader::popUpCircular();
    clearOtpFields();
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        const auto body = co_await whileOpen([&] { return limited(contactCodeRequest(contact)); });
        // Stopped before the reply is examined, so success and refusal both end the loader.
        ZFullScreenLoader::stopLoading();
        // A refused or failed request sent no code: no notice, no cool-down.
        if (!account_flow::isSuccess(body.body()))
            co_return;
        ZLoaders::successSnackBar(t().verifyCodeResent().title(), t().verifyCodeResent().subTitle());
        // Starts again only after a code was really sent, which leaves the user free to retry at
        // once after a refusal.
        startResendCooldown();
    } catch (...) {
        // Nothing above fails by design (a refusal is a value): the loader
        // goes down whatever ended it, and what did goes to the log.
        logUnexpected(QStringLiteral("the contact code resend"), std::current_exception());
        ZFullScreenLoader::stopLoading();
    }
}

} // namespace zarvi
