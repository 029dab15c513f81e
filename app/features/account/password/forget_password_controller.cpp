#include "features/account/password/forget_password_controller.h"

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

ForgetPasswordController::ForgetPasswordController(ServiceContainer& container, AuthenticationRepository& repository,
                                                   QObject* parent)
    : AccountFormController(container, repository, parent)
{
}

void ForgetPasswordController::onInit()
{
    // The remembered sign-in after its expiry check: one more than 30 whole
    // days old is removed (its password in the background) and fills nothing.
    RememberedSignInStore remembered(&repository().sessionStore());
    if (const std::optional<QString> email = remembered.checkNow(); email && !email->isEmpty())
        emailController = *email;
    m_prefilled = true;
}

QCoro::Task<> ForgetPasswordController::forgetPasswordSubmit()
{
    if (!beginSubmission(t().fullScreenLoader().sendingVerificationCode()))
        co_return;
    // A refused or unanswered request ends with its text in a notice (run only
    // while this controller is open: every await goes through its scope).
    const auto showFailure = [this](const QString& text) { failSubmission(kOhSnap, text); };
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        // The address is validated as typed: a trailing blank fails.
        auto checking = whileOpen(connectedAndValid(formKey));
        const bool goesOn = co_await checking;
        if (!goesOn)
            co_return;
        const QString typed = emailController.value();
        const auto requested = co_await whileOpen([&] { return repository().resetPassword(typed.trimmed()); });
        if (requested.isFailure()) {
            showFailure(requested.failureText());
            co_return;
        }
        endSubmission();
        if (!account_flow::isSuccess(requested.body()))
            co_return;
        // As typed: the code page trims it before each request.
        account_flow::replacePage(ZRoutes::emailVerification, QVariantMap{{QStringLiteral("email"), typed}});
    } catch (...) {
        // Unexpected (a refusal is a value above): the notice calls it so.
        showFailure(accountFailureText(std::current_exception(), UnexpectedFailure::Prefixed));
    }
}

} // namespace zarvi
