/*
 * Drives the form that sets a new password for an e-mail address. Submitting checks the connection
 * and the form, confirms the reset, updates the remembered sign-in and then replaces the page. The
 * controller may be deleted during any wait, so a guarded pointer is tested before its members are
 * used again. Once opened, the loader is closed on each way out.
 */
#include "features/auth/password/reset_password_controller.h"

#include "features/auth/account_failure_text.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "data/storage/remembered_sign_in_store.h"

namespace zarvi {

namespace {
const QString kOhSnap = QStringLiteral("Oh Snap");
} // namespace

ResetPasswordController::ResetPasswordController(AuthenticationRepository* repository, QObject* parent)
    : Controller(parent), m_repository(repository)
{
}

ResetPasswordController& ResetPasswordController::instance()
{
    return ServiceContainer::instance().find<ResetPasswordController>();
}

// Looks the repository up on first use unless the constructor was given one, and keeps it.
AuthenticationRepository& ResetPasswordController::repository()
{
    if (!m_repository)
        m_repository = &ServiceContainer::instance().find<AuthenticationRepository>();
    return *m_repository;
}

void ResetPasswordController::onInit()
{
    // An address given beforehand is not overwritten by the page arguments.
    if (!m_emailGiven)
        m_email = account_flow::argumentText(account_flow::buildingArguments(), QStringLiteral("email"));
    connect(&newPasswordController, &ObservableBase::changed, this, [this] { updateHints(); });
    // The connection reports only later edits, so the hints for the initial text are set here.
    updateHints();
}

// Serves the hints only; submitting relies on the form's validation. Five characters leave the
// length hint off, six turn it on.
void ResetPasswordController::updateHints()
{
    const QString& password = newPasswordController.value();
    hasMinLength = password.size() >= 6;
    hasSpecialCharacter = PasswordRules::hasResetHintSpecialCharacter(password);
}

QCoro::Task<> ResetPasswordController::resetPasswordSubmit()
{
    if (m_running)
        co_return;
    // Set before the first wait, so a second press meanwhile returns at once.
    m_running = true;
    QPointer<ResetPasswordController> self(this);
    ZFullScreenLoader::openLoadingDialog(t().fullScreenLoader().updatingPassword());
    try {
        auto checking = account_flow::isConnected();
        const bool connected = co_await std::move(checking);
        // The order matters: the form is a member and may be read only while the controller lives,
        // and it is validated only when connected.
        if (!self || !connected || !formKey.validate()) {
            ZFullScreenLoader::stopLoading();
            if (self)
                m_running = false;
            co_return;
        }
        // Local copies keep all later steps on the submitted values, even if the field is edited
        // or the controller goes.
        const QString email = m_email.trimmed();
        const QString password = newPasswordController.value();
        auto resetting = repository().confirmResetPassword(email, password);
        const QJsonObject body = co_await std::move(resetting);
        if (!self) {
            ZFullScreenLoader::stopLoading();
            co_return;
        }
        if (!account_flow::isSuccess(body)) {
            // A refusal without an error status: the loader must not stay.
            ZFullScreenLoader::stopLoading();
            m_running = false;
            co_return;
        }
        // Only a sign-in remembered for this same e-mail takes the new
        // password (and starts its 30 days again).
        RememberedSignInStore remembered(&repository().sessionStore());
        auto updating = remembered.updatePasswordFor(email, password);
        (void)co_await std::move(updating);
        ZFullScreenLoader::stopLoading();
        // The password is already changed at this point; leaving the page skips only the
        // navigation.
        if (!self)
            co_return;
        // Cleared first, because replacing the page may take this controller with it.
        m_running = false;
        account_flow::replacePage(ZRoutes::newPasswordSuccessfully,
                                  QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    } catch (...) {
        const QString text = accountFailureText(std::current_exception(), UnexpectedFailure::Prefixed);
        ZFullScreenLoader::stopLoading();
        if (self)
            m_running = false;
        // Uses no member, so the failure is reported even after the controller is gone.
        ZLoaders::errorSnackBar(kOhSnap, QVariant(text));
    }
}

} // namespace zarvi
