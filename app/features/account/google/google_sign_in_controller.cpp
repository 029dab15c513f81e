/*
 * Carries a Google sign-in from the tap to the redirect, as a chain of coroutine steps that each
 * hand on a value or a failure. loginWithGoogle() admits one flow at a time, run() awaits
 * signInSteps(), and a returned failure goes to reportFailure(). The steps sign the Google client
 * out, wait for the browser, exchange the credentials for a provider user, choose a token and have
 * the repository verify it. The loading flag is both the button's state and the lock against a
 * second flow, so each way of ending a flow has to clear it. Waits that may outlast their bound
 * write into shared slots.
 */
#include "features/account/google/google_sign_in_controller.h"

#include "core/service_container.h"
#include "core/timeout.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/google/firebase_identity_client.h"
#include "features/account/google/google_sign_in_helper.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QJsonObject>
#include <memory>

namespace zarvi {

namespace {

void debugLine(const QString& line)
{
    Network::debug(line);
}

// Runs `task` and keeps its value, so that a bounded wait can await it as a
// plain task and the value outlives an abandoned wait.
template <class T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(task));
}

} // namespace

GoogleSignInNotices GoogleSignInNotices::application()
{
    GoogleSignInNotices notices;
    notices.warning = [](const QString& title, const QString& message) { ZLoaders::warningSnackBar(title, message); };
    notices.error = [](const QString& title, const QString& message) {
        ZLoaders::errorSnackBar(title, QVariant(message));
    };
    notices.toast = [](const QString& message) { ZLoaders::customToast(message); };
    notices.stopLoading = [] { ZFullScreenLoader::stopLoading(); };
    return notices;
}

GoogleSignInController::GoogleSignInController(ServiceContainer& container, GoogleSignInPage page,
                                               GoogleSignInServices services, QObject* parent)
    : Controller(parent), m_container(container), m_page(page), m_services(std::move(services))
{
    // Each notice falls back on its own, so a caller may replace just one. Afterwards all four can
    // be called, and the flow does so without testing them.
    const GoogleSignInNotices fallback = GoogleSignInNotices::application();
    if (!m_services.notices.warning)
        m_services.notices.warning = fallback.warning;
    if (!m_services.notices.error)
        m_services.notices.error = fallback.error;
    if (!m_services.notices.toast)
        m_services.notices.toast = fallback.toast;
    if (!m_services.notices.stopLoading)
        m_services.notices.stopLoading = fallback.stopLoading;
}

GoogleSignInController::~GoogleSignInController() = default;

void GoogleSignInController::onClose()
{
    // A flow still running finds the request scope cancelled after its next
    // wait and stops there; its abandoned waits end on their own.
}

bool GoogleSignInController::isCancellation(const QString& failureText)
{
    // A plain substring test: "Sign-in Cancelled" matches through "cancel". Any failure text
    // holding one of these words therefore ends without a notice in reportFailure().
    const QString lower = failureText.toLower();
    return lower.contains(QLatin1String("cancel")) || lower.contains(QLatin1String("aborted")) ||
           lower.contains(QLatin1String("user fallback"));
}

AuthenticationRepository* GoogleSignInController::repository() const
{
    // May be null when nothing is registered, so callers have to test it.
    return m_services.repository ? m_services.repository : m_container.findOrNull<AuthenticationRepository>();
}

KeyValueStore& GoogleSignInController::store() const
{
    // An injected store wins, then the repository's session store, so the lookup for a current
    // user reads the same store as the session. The container's store is the last resort.
    if (m_services.store)
        return *m_services.store;
    if (AuthenticationRepository* repo = repository())
        return repo->sessionStore();
    return m_container.find<KeyValueStore>();
}

QCoro::Task<bool> GoogleSignInController::connected() const
{
    if (m_services.isConnected)
        return m_services.isConnected();
    return m_container.find<NetworkManager>().isConnected();
}

void GoogleSignInController::showTimeoutNotice(bool online)
{
    if (online)
        m_services.notices.warning(t().general().notifications(), t().error().auth().google_login_timeout());
    else
        m_services.notices.toast(t().general().noInternetConnection());
}

QCoro::Task<> GoogleSignInController::loginWithGoogle()
{
    // run() raises the flag before its first wait, so a second tap already finds it set here.
    if (m_isGoogleLoading.value() || isClosed())
        co_return;
    co_await run();
}

QCoro::Task<> GoogleSignInController::run()
{
    m_isGoogleLoading.set(true);
    std::optional<ShownFailure> failure;
    try {
        // An empty result means the steps have cleared the loading flag themselves; a failure
        // leaves that to reportFailure(). A new exit from signInSteps() has to keep to one of the
        // two.
        failure = co_await whileOpen(signInSteps());
    } catch (const std::exception& e) {
        // Every expected failure comes back as a value; this is a fault of
        // ours. It still ends like a failure, so the button does not stay busy.
        debugLine(QStringLiteral("Google sign-in ended unexpectedly: ") + QString::fromUtf8(e.what()));
        failure = ShownFailure::plain(QString::fromUtf8(e.what()));
    }
    // Awaited through the scope: this runs only while the controller is open.
    if (failure)
        co_await reportFailure(failure->text);
}

QCoro::Task<std::optional<ShownFailure>> GoogleSignInController::signInSteps()
{
    const bool signInPage = m_page == GoogleSignInPage::signIn;
    if (signInPage) {
        const bool online = co_await whileOpen(connected());
        if (!online) {
            m_isGoogleLoading.set(false);
            m_services.notices.toast(t().general().noInternetConnection());
            co_return std::nullopt;
        }
    }

    // Each sign-in starts from a signed-out client, so the browser shows
    // the consent page again.
    GoogleSignInClient& google = m_services.google ? *m_services.google : GoogleSignInHelper::instance();
    // Signing out also ends a browser attempt still pending from an earlier run. Running past the
    // 5 seconds is only logged, and the sign-in goes on.
    const bool signedOut = co_await whileOpen(withTimeout(GoogleSignInHelper::signOut(google), kSignOutWaitMs));
    if (!signedOut)
        debugLine(QStringLiteral("SignOut timeout"));

    // The browser's answer; one that comes after the bound is dropped.
    using BrowserAnswer = Result<std::optional<GoogleCredentials>>;
    // Three layers to tell apart: an empty slot means no answer was stored, a failure inside it is
    // reported, and a success with no credentials means the attempt was given up. The slot is
    // shared because keepResult() may still write to it after the wait has ended.
    auto answer = std::make_shared<std::optional<BrowserAnswer>>();
    const bool answered = co_await whileOpen(withTimeout(keepResult(google.signIn(), answer), kBrowserWaitMs));
    if (!answered) {
        // Cleared before the connection check, so the button is free again during that wait. The
        // notice is left out on the sign-up page and when the store already holds a current user.
        m_isGoogleLoading.set(false);
        if (store().contains(AuthenticationRepository::kCurrentUserKey) || !signInPage)
            co_return std::nullopt;
        const bool online = co_await whileOpen(connected());
        showTimeoutNotice(online);
        co_return std::nullopt;
    }
    if (*answer && (*answer)->isFailure())
        co_return (*answer)->failure();
    // An empty slot is treated like an attempt that was given up.
    const std::optional<GoogleCredentials> credentials =
        *answer ? (*answer)->value() : std::optional<GoogleCredentials>();
    if (!credentials) {
        m_isGoogleLoading.set(false);
        co_return std::nullopt;
    }
    if (credentials->idToken.isEmpty()) {
        if (signInPage)
            co_return ShownFailure::plain(QStringLiteral("Failed to get ID token from Google Sign-In"));
        co_return ShownFailure::worded(QStringLiteral("error.google.token_invalid"),
                                       t().error().google().token_invalid());
    }

    // Worded once for three exits: no current user after the sign-in, none after the reload, and
    // no repository.
    const ShownFailure noUser =
        signInPage ? ShownFailure::plain(QStringLiteral("Something went wrong. Please try again later"))
                   : ShownFailure::worded(QStringLiteral("error.general.something_went_wrong"),
                                          t().error().general().something_went_wrong());
    FirebaseIdentityClient& identity = m_services.identity ? *m_services.identity : FirebaseIdentityClient::instance();
    const Result<IdentityProviderUser> signedIn =
        co_await whileOpen(identity.signInWithGoogleCredential(credentials->idToken, credentials->accessToken));
    if (signedIn.isFailure())
        co_return signedIn.failure();
    if (!identity.currentUser())
        co_return noUser;
    // The reload refreshes e-mail and phone number and can sign the user out, which is why the
    // current user is tested a second time below.
    const Result<bool> reloaded = co_await whileOpen(identity.reload());
    if (reloaded.isFailure())
        co_return reloaded.failure();
    if (!identity.currentUser())
        co_return noUser;
    // A copy, because the client's current user may change or vanish during the waits that follow.
    const IdentityProviderUser user = *identity.currentUser();

    const Result<QString> token = co_await whileOpen(chooseServiceToken(user));
    if (token.isFailure())
        co_return token.failure();

    AuthenticationRepository* repo = repository();
    if (!repo)
        co_return noUser;
    auto reply = std::make_shared<std::optional<AccountResult>>();
    // The lambda's references stay valid because the token, the user and the slot live in this
    // coroutine's frame, which waits here. A reply after the bound still has the shared slot to
    // land in.
    const bool verified = co_await whileOpen([&] {
        return withTimeout(keepResult(repo->verifyUserGoogle(token.value(), user.email, user.phoneNumber), reply),
                           kVerifyWaitMs);
    });
    if (!verified)
        co_return ShownFailure::plain(
            QStringLiteral("Connection timeout during registration. Please check your internet."));
    // The service refused the identity or could not be reached.
    if (*reply && (*reply)->isFailure())
        co_return (*reply)->failure();
    // An empty slot yields an empty object, so the value is undefined and fails the next test.
    // Only a JSON true or false passes: the text "true" or the number 1 is reported as a failure.
    const QJsonValue success = (*reply ? (*reply)->body() : QJsonObject{}).value(QStringLiteral("success"));
    if (!success.isBool())
        co_return ShownFailure::plain(
            QStringLiteral("Unexpected error occurred: the reply's success is not a truth value"));
    if (success.toBool()) {
        // The user record has to load before the redirect; if it fails, the flow ends as a failure
        // although the identity was verified.
        const auto info = co_await whileOpen([&] { return repo->getUserInfo(); });
        if (info.isFailure())
            co_return info.failure();
        // Lowered before the redirect, so this function touches no member of the controller once
        // the redirect has begun.
        m_isGoogleLoading.set(false);
        co_await repo->screenRedirect();
        co_return std::nullopt;
    }
    // A reply with success false ends here, with the flag cleared and no notice from this flow.
    m_isGoogleLoading.set(false);
    co_return std::nullopt;
}

// Prefers the access token obtained for the refresh token and falls back to the provider's ID
// token. Without a refresh token the exchange is skipped; with no ID token to fall back on, the
// result is a failure. The user is taken by value so that it lives across the wait.
QCoro::Task<Result<QString>> GoogleSignInController::chooseServiceToken(IdentityProviderUser user)
{
    if (!user.refreshToken.isEmpty()) {
        QString reason = QStringLiteral("no session repository");
        if (AuthenticationRepository* repo = repository()) {
            const AccountResult reply = co_await repo->getTokenId(user.refreshToken);
            const QJsonValue access = reply.body().value(QStringLiteral("access_token"));
            if (access.isString() && !access.toString().isEmpty())
                co_return access.toString();
            // Used for the log line only. A text reaching this point must be empty, since a filled
            // one has returned above; a number such as 42 ends in the last case.
            reason = reply.isFailure()                         ? reply.failureText()
                     : access.isUndefined() || access.isNull() ? QStringLiteral("access_token is missing")
                     : access.isString()                       ? QStringLiteral("access_token is empty")
                                                               : QStringLiteral("access_token is not a text");
        }
        debugLine(QStringLiteral("Failed to get token from refreshToken, using ID token: ") + reason);
    }
    if (user.idToken.isEmpty())
        co_return ShownFailure::plain(QStringLiteral("Failed to get ID token from Firebase user"));
    co_return user.idToken;
}

// Clears the flag and the loading indicator before anything can wait, then picks the notice. A
// cancellation stays silent on both pages.
QCoro::Task<> GoogleSignInController::reportFailure(QString text)
{
    m_isGoogleLoading.set(false);
    m_services.notices.stopLoading();
    if (isCancellation(text)) {
        debugLine(QStringLiteral("Google sign in cancelled by user."));
        co_return;
    }
    debugLine(QStringLiteral("error ") + text);
    if (m_page == GoogleSignInPage::signUp) {
        m_services.notices.error(kErrorTitle, text);
        co_return;
    }
    // The connection is checked now, after the failure. Offline, the user sees just the toast and
    // the failure's text stays in the log; online, a text that reads as a connection error gets
    // the general wording, and other texts are shown as they are.
    const bool online = co_await whileOpen(connected());
    if (!online)
        m_services.notices.toast(t().general().noInternetConnection());
    else if (NetworkManager::isConnectionError(text.toLower()))
        m_services.notices.error(t().general().noInternetConnection(), t().general().connectionError());
    else
        m_services.notices.error(kErrorTitle, text);
}

} // namespace zarvi
