/*
 * Checks the emailed code and sends the user on, or asks for a new code. The address, password and
 * previous route are captured once at start, because they can be read from the navigator only
 * while the page is being built, and both requests use them later. Each request first asks for
 * connectivity, then awaits the repository through whileOpen() and acts only on a reply marked as
 * successful. The digits and the resend countdown live in one shared code state that the form
 * displays.
 */
#include "features/account/verification/email_verification_controller.h"

#include "core/exception_text.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/account_failure_text.h"
#include "features/account/verification/account_page_parts.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

namespace zarvi {

EmailVerificationController::EmailVerificationController(ServiceContainer& container,
                                                         AuthenticationRepository* repository, QObject* parent)
    : Controller(parent), m_container(container), m_repository(repository)
{
}

// Looked up on first use when none was passed in. As the pointer is guarded, a repository
// destroyed in the meantime is looked up again instead of being used.
AuthenticationRepository& EmailVerificationController::repository()
{
    if (!m_repository)
        m_repository = &m_container.find<AuthenticationRepository>();
    return *m_repository;
}

// Has to be called before onInit() to take the place of the navigator's values; the flag set here
// makes onInit() leave them alone. Arguments that aren't texts become "".
void EmailVerificationController::setRouteContext(const QVariantMap& arguments, const QString& previousRoute)
{
    m_email = account_flow::argumentText(arguments, QStringLiteral("email"));
    m_password = account_flow::argumentText(arguments, QStringLiteral("password"));
    m_previousRoute = previousRoute;
    m_contextGiven = true;
}

void EmailVerificationController::onInit()
{
    if (!m_contextGiven) {
        m_email = account_flow::argumentText(account_flow::buildingArguments(), QStringLiteral("email"));
        m_password = account_flow::argumentText(account_flow::buildingArguments(), QStringLiteral("password"));
        m_previousRoute = account_flow::buildingFromRoute();
    }
    m_otp.clear();
}

void EmailVerificationController::onClose()
{
    // The countdown must not run on after the page has closed.
    m_otp.stopResendCooldown(false);
}

QCoro::Task<> EmailVerificationController::verifyEmailSubmit()
{
    // A second submit while one is pending returns at once. The flag is set before the first
    // await, and each way out below has to reset it, or the button would stay dead.
    if (m_verifying)
        co_return;
    m_verifying = true;
    ZFullScreenLoader::openLoadingDialog(t().fullScreenLoader().loggingIn());
    // Covers the ending the code below doesn't reach: if the controller closes during an await,
    // neither the lines after it nor the catch block take the loader down.
    const ZFullScreenLoader::StopIfOwnerCloses loading(requestToken());
    try {
        const bool connected = co_await whileOpen(account_flow::isConnected(m_container));
        if (!connected) {
            ZFullScreenLoader::stopLoading();
            m_verifying = false;
            co_return;
        }
        // Kept in the coroutine's frame, so the lambda's reference stays valid across the await
        // and the next page receives exactly the address that was verified.
        const QString email = m_email.trimmed();
        const auto verified = co_await whileOpen([&] { return repository().verifyVerificationCode(email, otpCode()); });
        ZFullScreenLoader::stopLoading();
        // Released before the reply is judged, so a wrong code can be corrected and sent again.
        m_verifying = false;
        // A failure has no reply: the digits stay, as when the service said no.
        if (!account_flow::isSuccess(verified.body()))
            co_return;
        // Coming from the forgotten-password page, a correct code leads to choosing a new
        // password, and only this page is replaced. From any other route the whole stack gives way
        // to the login page, which also receives the password ("" when none was handed over).
        if (m_previousRoute == ZRoutes::forgetPassword) {
            account_flow::replacePage(ZRoutes::resetPassword, QVariantMap{{QStringLiteral("email"), email}});
        } else {
            // Written before navigating, so the mark is already stored when the login page opens.
            repository().sessionStore().write(kShowFirstLoginWarningKey, true);
            account_flow::replaceAll(ZRoutes::login, QVariantMap{{QStringLiteral("email"), email},
                                                                 {QStringLiteral("password"), m_password}});
        }
    } catch (...) {
        // Nothing above fails by design (a refusal is a value): the loader
        // goes down whatever ended it, and what did goes to the log.
        // Reached only while open: every await above goes through the scope.
        logUnexpected(QStringLiteral("the email verification"), std::current_exception());
        ZFullScreenLoader::stopLoading();
        m_verifying = false;
    }
}

QCoro::Task<> EmailVerificationController::resendCode()
{
    if (m_otp.isResendCoolingDown.value())
        co_return;
    try {
        const bool connected = co_await whileOpen(account_flow::isConnected(m_container));
        if (!connected)
            co_return;
        const auto resent = co_await whileOpen([&] { return repository().resendVerifyCode(m_email.trimmed()); });
        // A failed request is logged with its text; a reply that merely lacks success ends
        // silently below. Neither starts the cool-down, so the user can try again at once.
        if (resent.isFailure()) {
            Network::debug(QStringLiteral("Resend code error: ") + resent.failureText());
            co_return;
        }
        if (!account_flow::isSuccess(resent.body()))
            co_return;
        ZLoaders::successSnackBar(t().verifyCodeResent().title(), t().verifyCodeResent().subTitleRegister());
        startResendCooldown();
    } catch (...) {
        // Unexpected (a refused resend is a value above): logged like one.
        Network::debug(QStringLiteral("Resend code error: ") + accountFailureText(std::current_exception()));
    }
}

} // namespace zarvi
