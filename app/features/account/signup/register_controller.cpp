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
    if (!m_repository)
        m_repository = &ServiceContainer::instance().find<AuthenticationRepository>();
    return *m_repository;
}

void RegisterController::onInit()
{
    connect(&passwordController, &ObservableBase::changed, this, [this] { updateHints(); });
    updateHints();
}

void RegisterController::updateHints()
{
    const QString& password = passwordController.value();
    hasMinLength = password.size() >= 6;
    hasSpecialCharacter = PasswordRules::hasSpecialCharacter(password);
    hasUppercase = PasswordRules::hasUppercase(password);
    hasNumber = PasswordRules::hasNumber(password);
}

QCoro::Task<> RegisterController::emailAndPasswordRegister()
{
    if (m_running)
        co_return;
    m_running = true;
    QPointer<RegisterController> self(this);
    // A refused or unanswered call ends with its text in a notice.
    const auto showFailure = [&self](const QString& text) {
        ZFullScreenLoader::stopLoading();
        if (self)
            self->m_running = false;
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(text));
    };
    ZFullScreenLoader::openLoadingDialog(t().fullScreenLoader().registeringAccount());
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        const bool connected = co_await whileOpen(account_flow::isConnected());
        if (!connected || !formKey.validate()) {
            ZFullScreenLoader::stopLoading();
            m_running = false;
            co_return;
        }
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
        const SignupResponse reply = SignupResponse::fromJson(created.body());
        if (!reply.success) {
            ZFullScreenLoader::stopLoading();
            m_running = false;
            co_return;
        }
        // Its reply is not read: the code page offers a resend.
        const auto mailed = co_await whileOpen([&] { return repository().sendCodeVerification(email); });
        if (mailed.isFailure()) {
            showFailure(mailed.failureText());
            co_return;
        }
        ZFullScreenLoader::stopLoading();
        m_running = false;
        ZLoaders::successSnackBar(t().registerSuccessfully().title(),
                                  t().registerSuccessfully().emailVerificationMessage());
        account_flow::replacePage(ZRoutes::emailVerification,
                                  QVariantMap{{QStringLiteral("email"), email},
                                              {QStringLiteral("token"), reply.token.value_or(QString())},
                                              {QStringLiteral("password"), password}});
    } catch (...) {
        showFailure(accountFailureText(std::current_exception(), UnexpectedFailure::Prefixed));
    }
}

} // namespace zarvi
