#include "features/account/signin/login_controller.h"

#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/storage/remembered_sign_in_store.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "platform/user_verification.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <exception>
#include <optional>

namespace zarvi {

namespace {

void debugLine(const QString& line)
{
    Network::debug(line);
}

} // namespace

LoginController::LoginController(ServiceContainer& container, LoginServices services, QObject* parent)
    : Controller(parent), m_container(container), m_services(std::move(services))
{
}

LoginController::~LoginController() = default;

AuthenticationRepository* LoginController::repository() const
{
    return m_services.repository ? m_services.repository : m_container.findOrNull<AuthenticationRepository>();
}

KeyValueStore& LoginController::store() const
{
    return m_services.store ? *m_services.store : m_container.find<KeyValueStore>();
}

platform::UserVerification* LoginController::verification() const
{
    return m_services.verification ? m_services.verification : platform::plugin<platform::UserVerification>();
}

QCoro::Task<bool> LoginController::isConnected()
{
    if (m_services.isConnected)
        co_return co_await m_services.isConnected();
    co_return co_await account_flow::isConnected(m_container);
}

void LoginController::onInit()
{
    // 1. The remembered sign-in: the e-mail now, the password once the
    //    credential storage answers.
    RememberedSignInStore remembered(&store(), m_services.credentials);
    const std::optional<QString> rememberedEmail = remembered.checkNow();
    if (rememberedEmail)
        emailController = *rememberedEmail;

    // 2. Route arguments {"email", "password"} replace what was filled in.
    const QVariant arguments = m_hasArguments ? m_arguments : QVariant(account_flow::buildingArguments());
    bool passwordFromRoute = false;
    if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arguments.toMap();
        if (map.contains(QStringLiteral("email")))
            emailController = account_flow::argumentText(map, QStringLiteral("email"));
        if (map.contains(QStringLiteral("password"))) {
            passwordController = account_flow::argumentText(map, QStringLiteral("password"));
            passwordFromRoute = true;
        }
    }

    // 3. and 4. The two flags now and after every change.
    hasEmail = !emailController.value().isEmpty();
    hasPassword = !passwordController.value().isEmpty();
    connect(&emailController, &ObservableBase::changed, this,
            [this] { hasEmail = !emailController.value().isEmpty(); });
    connect(&passwordController, &ObservableBase::changed, this,
            [this] { hasPassword = !passwordController.value().isEmpty(); });

    if (rememberedEmail && !passwordFromRoute) {
        m_rememberedSettled = false;
        launch(fillRememberedPassword());
    }
}

QCoro::Task<> LoginController::fillRememberedPassword()
{
    RememberedSignInStore remembered(&store(), m_services.credentials);
    const QString password = co_await whileOpen(remembered.rememberedPassword());
    // The e-mail stays filled and the password stays in the storage; the
    // user only has to type it this time.
    if (remembered.lastReadFailed())
        ZLoaders::customToast(t().login().rememberedPasswordUnavailable());
    // What the user typed meanwhile stays.
    if (passwordController.value().isEmpty())
        passwordController = password;
    m_rememberedSettled = true;
}

QCoro::Task<> LoginController::emailAndPasswordSignIn()
{
    if (m_running || !canSignIn())
        co_return;
    m_running = true;
    // The sign-in goes on when the page closes (its own redirect closes
    // it), so its steps are not awaited through the scope: the checks below
    // guard this controller's flag and the connection check only.
    QPointer<LoginController> self(this);
    const QString email = emailController.value().trimmed();
    const QString password = passwordController.value(); // never trimmed
    const bool remember = rememberMe.value();
    KeyValueStore* kv = &store();
    platform::CredentialStore* credentials = m_services.credentials;
    QPointer<AuthenticationRepository> session(repository());

    ZFullScreenLoader::openLoadingDialog(t().fullScreenLoader().loggingIn());
    // The sign-in's failure, shown as it says; every expected one comes back
    // as a value.
    std::optional<ShownFailure> failure;
    const ShownFailure noSession = ShownFailure::plain(QStringLiteral("no session repository"));
    try {
        const bool connected = co_await whileOpen(isConnected());
        if (!connected || !formKey.validate()) {
            ZFullScreenLoader::stopLoading();
            m_running = false;
            co_return;
        }
        AccountResult signedIn(noSession);
        if (session)
            signedIn = co_await session->loginDBWithEmailAndPassword(email, password);
        const QJsonValue success = signedIn.body().value(QStringLiteral("success"));
        if (signedIn.isFailure()) {
            failure = signedIn.failure();
        } else if (!success.isBool()) {
            failure = ShownFailure::worded(QStringLiteral("error.general.something_went_wrong"),
                                           t().error().general().something_went_wrong());
        } else if (success.toBool()) {
            // Remembered only once the service has accepted the pair, so a
            // mistyped password is never kept.
            if (remember) {
                RememberedSignInStore remembered(kv, credentials);
                const bool kept = co_await remembered.remember(email, password);
                // The sign-in goes on; the password is simply not kept.
                if (!kept)
                    ZLoaders::customToast(t().login().keyringUnavailable());
            }
            AuthenticationRepository::UserInfoResult info(noSession);
            if (session)
                info = co_await session->getUserInfo();
            if (info.isFailure())
                failure = info.failure();
            else if (!session)
                failure = noSession;
            else
                co_await session->screenRedirect();
        }
        if (!failure)
            ZFullScreenLoader::stopLoading();
    } catch (const std::exception& e) {
        // A fault of ours, not a refusal: it still ends like a failure, so
        // the loading page closes and the button works again.
        debugLine(QStringLiteral("Login ended unexpectedly: ") + QString::fromUtf8(e.what()));
        failure = ShownFailure::plain(QString::fromUtf8(e.what()));
    }
    if (self)
        m_running = false;
    if (!failure)
        co_return;

    ZFullScreenLoader::stopLoading();
    const QString text = failure->text;
    bool connectedNow = true;
    if (self)
        connectedNow = co_await isConnected();
    if (connectedNow) {
        const QString message =
            NetworkManager::isConnectionError(text.toLower()) ? t().general().connectionError() : text;
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(message));
    } else {
        ZLoaders::customToast(t().general().noInternetConnection());
    }
    debugLine(QStringLiteral("Login error: ") + text);
}

QCoro::Task<> LoginController::togglePasswordVisibility()
{
    if (!hidePassword.value()) {
        hidePassword = true;
        co_return;
    }
    platform::UserVerification* verifier = verification();
    if (!verifier || !verifier->isDeviceSupported()) {
        hidePassword = false;
        co_return;
    }
    Completer<platform::VerificationResult> answer;
    verifier->authenticate(kVerificationReason, [answer](platform::VerificationResult result) mutable {
        answer.complete(std::move(result));
    });
    const platform::VerificationResult result = co_await whileOpen(answer.future());
    if (result.outcome == platform::VerificationResult::Outcome::Verified) {
        hidePassword = false;
        co_return;
    }
    if (result.outcome == platform::VerificationResult::Outcome::Refused)
        co_return;
    debugLine(QStringLiteral("Auth error: ") + result.error);
    if (result.outcome == platform::VerificationResult::Outcome::Cancelled)
        co_return;
    ZLoaders::errorSnackBar(kVerificationErrorTitle, QVariant(result.error));
}

} // namespace zarvi
