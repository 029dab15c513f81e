/*
 * Runs the sign-up and keeps the password hints current. The hints are recomputed from the
 * password text on every change, separately from the submission. A submission passes through a
 * fixed chain in which each step needs the one before: connection and form check, account
 * creation, mailing of the code, then the code page, which receives the e-mail, token and
 * password.
 */
#include "features/account/signup/register_controller.h"

#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/account_failure_text.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/response/export_response.h"

namespace zarvi {

RegisterController::RegisterController(ServiceContainer& container, AuthenticationRepository& repository,
                                       QObject* parent)
    : AccountFormController(container, repository, parent)
{
}

void RegisterController::onInit()
{
    connect(&passwordController, &ObservableBase::changed, this, [this] { updateHints(); });
    // The signal reports later changes only, so this call sets the hints for the text already
    // there.
    updateHints();
}

void RegisterController::updateHints()
{
    const QString& password = passwordController.value();
    // Counts the raw text, spaces included: "abc12" has size 5 and gives false, and a sixth
    // character turns it true.
    hasMinLength = password.size() >= 6;
    hasSpecialCharacter = PasswordRules::hasSpecialCharacter(password);
    hasUppercase = PasswordRules::hasUppercase(password);
    hasNumber = PasswordRules::hasNumber(password);
}

QCoro::Task<> RegisterController::emailAndPasswordRegister()
{
    if (!beginSubmission(t().fullScreenLoader().registeringAccount()))
        co_return;
    // A refused or unanswered call ends with its text in a notice (run only
    // while this controller is open: every await goes through its scope).
    const auto showFailure = [this](const QString& text) { failSubmission(t().error().general().title(), text); };
    // Declared outside the try block so that it is still alive while the catch block shows its
    // notice.
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        auto checking = whileOpen(connectedAndValid(formKey));
        const bool goesOn = co_await checking;
        if (!goesOn)
            co_return;
        // Copied before the requests, so edits made during a wait cannot make the mailed address
        // or the route arguments differ from the account created. The e-mail is trimmed; the
        // password is sent exactly as typed.
        const QString email = emailController.value().trimmed();
        const QString password = passwordController.value();
        const auto created = co_await whileOpen([&] {
            return repository().registerDBWithEmailAndPassword(email, password, nameController.value().trimmed(),
                                                               phoneNumberController.value().trimmed());
        });
        if (created.isFailure()) {
            showFailure(created.failureText());
            co_return;
        }
        // The body is parsed only once a failed call has been ruled out; the reply's own success
        // flag is a second, separate test.
        const SignupResponse reply = SignupResponse::fromJson(created.body());
        if (!reply.success) {
            endSubmission();
            co_return;
        }
        // Its reply is not read: the code page offers a resend.
        const auto mailed = co_await whileOpen([&] { return repository().sendCodeVerification(email); });
        if (mailed.isFailure()) {
            showFailure(mailed.failureText());
            co_return;
        }
        // The submission is closed before the page is replaced. A reply without a token still puts
        // the key in the map, with an empty string.
        endSubmission();
        ZLoaders::successSnackBar(t().registerSuccessfully().title(),
                                  t().registerSuccessfully().emailVerificationMessage());
        account_flow::replacePage(ZRoutes::emailVerification,
                                  QVariantMap{{QStringLiteral("email"), email},
                                              {QStringLiteral("token"), reply.token.value_or(QString())},
                                              {QStringLiteral("password"), password}});
    } catch (...) {
        // Unexpected (a refusal is a value above): the notice calls it so.
        showFailure(accountFailureText(std::current_exception(), UnexpectedFailure::Prefixed));
    }
}

} // namespace zarvi
