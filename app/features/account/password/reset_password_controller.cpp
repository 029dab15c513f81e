#include "features/account/password/reset_password_controller.h"

#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/storage/remembered_sign_in_store.h"
#include "features/account/account_failure_text.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

namespace zarvi {

namespace {
const QString kOhSnap = QStringLiteral("Oh Snap");
} // namespace

ResetPasswordController::ResetPasswordController(ServiceContainer& container, AuthenticationRepository& repository,
                                                 QObject* parent)
    : AccountFormController(container, repository, parent)
{
}

void ResetPasswordController::onInit()
{
    if (!m_emailGiven)
        m_email = account_flow::argumentText(account_flow::buildingArguments(), QStringLiteral("email"));
    connect(&newPasswordController, &ObservableBase::changed, this, [this] { updateHints(); });
    updateHints();
}

void ResetPasswordController::updateHints()
{
    const QString& password = newPasswordController.value();
    hasMinLength = password.size() >= 6;
    hasSpecialCharacter = PasswordRules::hasResetHintSpecialCharacter(password);
}

QCoro::Task<> ResetPasswordController::resetPasswordSubmit()
{
    if (!beginSubmission(t().fullScreenLoader().updatingPassword()))
        co_return;
    // A refused or unanswered request ends with its text in a notice (run only
    // while this controller is open: every await goes through its scope).
    const auto showFailure = [this](const QString& text) { failSubmission(kOhSnap, text); };
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        auto checking = whileOpen(connectedAndValid(formKey));
        const bool goesOn = co_await checking;
        if (!goesOn)
            co_return;
        const QString email = m_email.trimmed();
        const QString password = newPasswordController.value();
        const auto reset = co_await whileOpen([&] { return repository().confirmResetPassword(email, password); });
        if (reset.isFailure()) {
            showFailure(reset.failureText());
            co_return;
        }
        if (!account_flow::isSuccess(reset.body())) {
            // A refusal without an error status: the loader must not stay.
            endSubmission();
            co_return;
        }
        // Only a sign-in remembered for this same e-mail takes the new
        // password (and starts its 30 days again).
        RememberedSignInStore remembered(&repository().sessionStore());
        (void)co_await whileOpen(remembered.updatePasswordFor(email, password));
        endSubmission();
        account_flow::replacePage(
            ZRoutes::newPasswordSuccessfully,
            QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    } catch (...) {
        // Unexpected (a refusal is a value above): the notice calls it so.
        showFailure(accountFailureText(std::current_exception(), UnexpectedFailure::Prefixed));
    }
}

} // namespace zarvi
