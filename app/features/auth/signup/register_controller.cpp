/*
 * Runs account sign-up from the form fields to the email verification page. While the user types,
 * the password's change signal refreshes four hint flags. Submitting is one coroutine: it checks
 * the connection and the form, creates the account, asks for a verification mail, then replaces
 * the page, with a full-screen loader open throughout. The controller may be destroyed during any
 * wait, so each step after one checks that it still exists before touching members.
 */
#include "features/auth/signup/register_controller.h"

#include "features/auth/account_failure_text.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/response/export_response.h"

namespace zarvi {

RegisterController::RegisterController(AuthenticationRepository* repository, QObject* parent)
    : Controller(parent), m_repository(repository)
{
}

RegisterController& RegisterController::instance()
{
    return ServiceContainer::instance().find<RegisterController>();
}

AuthenticationRepository& RegisterController::repository()
{
    // A repository passed to the constructor wins; with null, the first call looks one up and
    // keeps it.
    if (!m_repository)
        m_repository = &ServiceContainer::instance().find<AuthenticationRepository>();
    return *m_repository;
}

void RegisterController::onInit()
{
    connect(&passwordController, &ObservableBase::changed, this, [this] { updateHints(); });
    // The signal reports later edits only, so the hints are set once here for the value already
    // present.
    updateHints();
}

void RegisterController::updateHints()
{
    const QString& password = passwordController.value();
    // Five characters such as "abc12" give false, six such as "abc123" give true.
    hasMinLength = password.size() >= 6;
    hasSpecialCharacter = PasswordRules::hasSpecialCharacter(password);
    hasUppercase = PasswordRules::hasUppercase(password);
    hasNumber = PasswordRules::hasNumber(password);
}

QCoro::Task<> RegisterController::emailAndPasswordRegister()
{
    if (m_running)
        co_return;
    // Set before the first wait, so a second submit returns at once. Each exit with the controller
    // still alive has to clear it, or sign-up stays blocked.
    m_running = true;
    QPointer<RegisterController> self(this);
    ZFullScreenLoader::openLoadingDialog(t().fullScreenLoader().registeringAccount());
    try {
        auto checking = account_flow::isConnected();
        const bool connected = co_await std::move(checking);
        // The order matters: `self` guards the member `formKey`, and without a connection the form
        // is not validated at all.
        if (!self || !connected || !formKey.validate()) {
            ZFullScreenLoader::stopLoading();
            if (self)
                m_running = false;
            co_return;
        }
        const QString email = emailController.value().trimmed();
        const QString password = passwordController.value();
        auto creating = repository().registerDBWithEmailAndPassword(email, password, nameController.value().trimmed(),
                                                                    phoneNumberController.value().trimmed());
        const QJsonObject body = co_await std::move(creating);
        if (!self) {
            ZFullScreenLoader::stopLoading();
            co_return;
        }
        const SignupResponse reply = SignupResponse::fromJson(body);
        if (!reply.success) {
            ZFullScreenLoader::stopLoading();
            m_running = false;
            co_return;
        }
        // Its reply is not read: the code page offers a resend.
        auto mailing = repository().sendCodeVerification(email);
        (void)co_await std::move(mailing);
        // The loader closes before the check on `self`, so it does not stay open when the
        // controller has gone.
        ZFullScreenLoader::stopLoading();
        if (!self)
            co_return;
        m_running = false;
        ZLoaders::successSnackBar(t().registerSuccessfully().title(),
                                  t().registerSuccessfully().emailVerificationMessage());
        // A reply without a token passes on an empty string.
        account_flow::replacePage(ZRoutes::emailVerification,
                                  QVariantMap{{QStringLiteral("email"), email},
                                              {QStringLiteral("token"), reply.token.value_or(QString())},
                                              {QStringLiteral("password"), password}});
    } catch (...) {
        const QString text = accountFailureText(std::current_exception(), UnexpectedFailure::Prefixed);
        ZFullScreenLoader::stopLoading();
        if (self)
            m_running = false;
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(text));
    }
}

} // namespace zarvi
