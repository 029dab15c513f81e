/*
 * Signs in with Google through the system browser, using the OAuth authorization code flow with
 * PKCE and a listener on the local machine. signIn() gathers the state of one try in an Attempt,
 * ties the listener, the flow, the network manager and a timer to it, and waits on its completer.
 * Whichever callback ends the try first fills in the result and calls finish(), which tears
 * everything down and resumes the waiter. m_pending holds the try in progress, and a new sign-in,
 * a sign-out or the destructor ends it. At the end stand the application's shared client and a
 * sign-out that swallows exceptions.
 */
#include "features/account/google/google_sign_in_helper.h"

#include "config/app_config.h"
#include "config/firebase_config.h"
#include "core/clock.h"
#include "core/completer.h"
#include "platform/plugins.h"
#include "platform/url_launcher.h"
#include "utils/network/network_connections.h"
#include "utils/network/network_hooks.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#if defined(ZARVI_HAVE_NETWORK_AUTH)
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#endif
#include <QRandomGenerator>

namespace zarvi {

namespace {

void debugLine(const QString& line)
{
    Network::debug(QStringLiteral("[GoogleSignIn] ") + line);
}

#if defined(ZARVI_HAVE_NETWORK_AUTH)
// Compares without query, fragment and trailing slash, so "/token/?a=1" equals "/token" on the
// same host.
bool sameEndpoint(const QUrl& a, const QUrl& b)
{
    return a.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash) ==
           b.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}
#endif

// Takes precedence over the application's client while set; it is not owned here.
GoogleSignInClient* g_testInstance = nullptr;
GoogleSignInClient* g_client = nullptr; // the application's, once made

} // namespace

// ---- settings

GoogleSignInSettings GoogleSignInSettings::fromConfig(const AppConfig& config)
{
    GoogleSignInSettings settings;
    settings.clientId = config.googleClientId();
    settings.clientSecret = config.googleClientSecret();
    settings.authorizationUrl = QUrl(config.googleAuthorizationUrl());
    settings.tokenUrl = QUrl(config.googleTokenUrl());
    return settings;
}

// ---- PKCE

PkcePair PkcePair::generate()
{
    // 32 bytes become 43 base64url characters once the padding is dropped, the shortest verifier
    // PKCE allows. Fewer bytes would fall below that limit.
    QByteArray random(32, Qt::Uninitialized);
    // The system generator draws on the operating system's secure random source; a seeded
    // generator would make the verifier predictable.
    QRandomGenerator* generator = QRandomGenerator::system();
    for (char& byte : random)
        byte = char(generator->bounded(256));
    PkcePair pair;
    pair.verifier = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    pair.challenge = challengeFor(pair.verifier);
    return pair;
}

QByteArray PkcePair::challengeFor(const QByteArray& verifier)
{
    // The hash covers the verifier's text as it is sent, not the 32 raw bytes behind it, because
    // the server repeats the calculation on that text.
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// ---- one browser sign-in

struct GoogleSignInClient::Attempt {
    // At most one member is set. With both empty the try was given up or ran out of time, which
    // signIn() passes on as a success without credentials.
    struct Outcome {
        std::optional<GoogleCredentials> credentials;
        std::optional<ShownFailure> failure;
    };
    Completer<Outcome> done;
#if defined(ZARVI_HAVE_NETWORK_AUTH)
    // Guarded pointers, since the client is the parent of both objects and they can be deleted
    // apart from the attempt.
    QPointer<QOAuth2AuthorizationCodeFlow> flow;
    QPointer<QOAuthHttpServerReplyHandler> handler;
#endif
    std::unique_ptr<ClockTimer> timer;
    QVariantMap tokenReply; // the code exchange's reply as received
    // The network manager outlives the attempt, so finish() has to cut this connection or one
    // watcher would stay behind per try.
    QMetaObject::Connection networkConnection;
    Outcome result;
};

GoogleSignInClient::GoogleSignInClient(GoogleSignInSettings settings, platform::UrlLauncher* launcher, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_launcher(launcher), m_network(makeNetworkConnection(this))
{
    // Zero turns off Qt's own transfer timeout, leaving the attempt's timer as the bound, which
    // also covers the code exchange.
    m_network->setTransferTimeout(0);
}

GoogleSignInClient::~GoogleSignInClient()
{
    // Resumes a sign-in still waiting, with an empty result, instead of leaving its coroutine
    // suspended for good.
    abandonPending();
}

bool GoogleSignInClient::isWaiting() const
{
#if defined(ZARVI_HAVE_NETWORK_AUTH)
    // True only while the listener is open. It turns false once the code has arrived, although the
    // exchange may still be running.
    return m_pending && m_pending->handler && m_pending->handler->isListening();
#else
    return false;
#endif
}

quint16 GoogleSignInClient::listeningPort() const
{
#if defined(ZARVI_HAVE_NETWORK_AUTH)
    return isWaiting() ? m_pending->handler->port() : 0;
#else
    return 0;
#endif
}

// The single way out of an attempt. Callers set the result first; a second call returns at once,
// so a timer, an error and a grant may race without completing the attempt twice.
void GoogleSignInClient::finish(const std::shared_ptr<Attempt>& attempt)
{
    if (attempt->done.isCompleted())
        return;
    attempt->timer.reset();
    QObject::disconnect(attempt->networkConnection);
#if defined(ZARVI_HAVE_NETWORK_AUTH)
    if (attempt->handler) {
        // Deletion is deferred because this may run inside a signal of the handler or the flow,
        // which must still exist when the call returns.
        attempt->handler->close();
        attempt->handler->deleteLater();
    }
    if (attempt->flow)
        attempt->flow->deleteLater();
#endif
    if (m_pending == attempt)
        m_pending.reset();
    // A failed or abandoned try keeps the credentials of an earlier one; signOut() is what clears
    // them.
    if (attempt->result.credentials)
        m_credentials = attempt->result.credentials;
    // Last: this resumes the waiting sign-in, which touches nothing of the client.
    attempt->done.complete(attempt->result);
}

void GoogleSignInClient::abandonPending()
{
    // The local copy is needed: finish() takes a reference and resets m_pending, so passing the
    // member itself would empty the pointer finish() is still using.
    if (auto pending = m_pending) {
        debugLine(QStringLiteral("the waiting sign-in was given up"));
        pending->result = {};
        finish(pending);
    }
}

QCoro::Task<Result<std::optional<GoogleCredentials>>> GoogleSignInClient::signIn()
{
    // Ends an earlier try first, so at most one is pending and its waiter gets an empty answer.
    abandonPending();
    if (m_settings.clientId.isEmpty() || !m_settings.authorizationUrl.isValid() || !m_settings.tokenUrl.isValid())
        co_return ShownFailure::plain(QStringLiteral("Google Sign-In is not configured for this build."));
#if !defined(ZARVI_HAVE_NETWORK_AUTH)
    // Built without Qt Network Authorization (the Windows program): the
    // browser flow does not exist.
    co_return ShownFailure::plain(QStringLiteral("Google Sign-In is not available in this build."));
#else

    auto attempt = std::make_shared<Attempt>();
    // Loopback only: nothing but this machine can deliver the code. Port 0
    // takes any free port; the redirect address carries the one taken.
    auto* handler =
        new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), m_settings.redirectPort, this);
    if (!handler->isListening()) {
        // Can be deleted directly, as nothing is connected to it yet and no attempt refers to it.
        delete handler;
        co_return ShownFailure::plain(
            QStringLiteral(
                "Google Sign-In cannot receive the browser's answer: port %1 on 127.0.0.1 is already in use.")
                .arg(m_settings.redirectPort));
    }
    attempt->handler = handler;
    // Callbacks hold the attempt weakly. The attempt owns the timer whose callback refers back to
    // it, so a shared pointer there would form a cycle.
    std::weak_ptr<Attempt> weak = attempt;
    const auto fail = [this, weak](const QString& message) {
        if (auto current = weak.lock()) {
            debugLine(message);
            current->result = {std::nullopt, ShownFailure::plain(message)};
            finish(current);
        }
    };

    // Connected before the flow takes the handler, so the raw reply is kept
    // before the flow reports the grant.
    connect(handler, &QAbstractOAuthReplyHandler::tokensReceived, this, [weak, fail](const QVariantMap& tokens) {
        auto current = weak.lock();
        if (!current)
            return;
        current->tokenReply = tokens;
        if (tokens.value(QStringLiteral("access_token")).toString().isEmpty())
            fail(QStringLiteral("Google Sign-In received no access token."));
    });

    auto* flow = new QOAuth2AuthorizationCodeFlow(m_network, this);
    attempt->flow = flow;
    flow->setAuthorizationUrl(m_settings.authorizationUrl);
    flow->setAccessTokenUrl(m_settings.tokenUrl);
    flow->setClientIdentifier(m_settings.clientId);
    flow->setClientIdentifierSharedKey(m_settings.clientSecret);
    flow->setScope(m_settings.scopes.join(QLatin1Char(' ')));
    flow->setReplyHandler(handler);

    // A fresh pair for each try. The challenge goes out with the consent request and the verifier
    // only with the token request, which lets the server match the two.
    const PkcePair pkce = PkcePair::generate();
    // The redirect address as the consent page got it; the listener is
    // closed by the time the code is exchanged.
    const QString redirectUri = handler->callback();
    // Each value is set with replace(), because inserting into a multi-map would add a second
    // value beside one the flow has already put there.
    flow->setModifyParametersFunction(
        [pkce, redirectUri](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->replace(QStringLiteral("code_challenge"), pkce.challenge);
                parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
                parameters->replace(QStringLiteral("access_type"), QStringLiteral("offline"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                parameters->replace(QStringLiteral("code_verifier"), pkce.verifier);
                parameters->replace(QStringLiteral("redirect_uri"), redirectUri);
                // The flow percent-encodes the code before it builds the form
                // body, which encodes it once more: hand it the plain code.
                const auto code = parameters->find(QStringLiteral("code"));
                // For example "4%2Fab" is handed over as "4/ab"; left alone, its percent sign
                // would be encoded again to "4%252Fab" and the server would see a different code.
                if (code != parameters->end())
                    code.value() = QUrl::fromPercentEncoding(code.value().toByteArray());
            }
        });

    // An injected launcher comes before the platform's. A launch that fails ends the try at once
    // instead of letting the timer run out.
    connect(flow, &QAbstractOAuth::authorizeWithBrowser, this, [this, fail](const QUrl& url) {
        platform::UrlLauncher* launcher = m_launcher ? m_launcher.data() : platform::plugin<platform::UrlLauncher>();
        if (!launcher || !launcher->launchUrl(url))
            fail(QStringLiteral("Google Sign-In could not open the browser."));
        else
            debugLine(QStringLiteral("consent page opened in the browser"));
    });
    connect(flow, &QAbstractOAuth::statusChanged, this, [weak](QAbstractOAuth::Status status) {
        auto current = weak.lock();
        // The code arrived with the right state: no further answer is taken.
        if (current && status == QAbstractOAuth::Status::TemporaryCredentialsReceived && current->handler)
            current->handler->close();
    });
    connect(flow, &QAbstractOAuth2::error, this, [](const QString& error, const QString&, const QUrl&) {
        // A refused or closed consent sends no code: the wait runs out.
        debugLine(QStringLiteral("the consent page answered with an error: ") + error);
    });
    connect(flow, &QAbstractOAuth::granted, this, [this, weak, flow] {
        auto current = weak.lock();
        if (!current)
            return;
        GoogleCredentials credentials;
        credentials.accessToken = flow->token();
        credentials.refreshToken = flow->refreshToken();
        // The raw reply is asked first, and the flow's extra tokens serve when it has no such
        // entry.
        credentials.idToken =
            current->tokenReply.value(QStringLiteral("id_token"), flow->extraTokens().value(QStringLiteral("id_token")))
                .toString();
        credentials.tokenType = current->tokenReply.value(QStringLiteral("token_type")).toString();
        // The granted scopes as the server names them, else the requested ones: "openid email"
        // becomes a list of two.
        const QString scope = current->tokenReply.value(QStringLiteral("scope"), flow->scope()).toString();
        credentials.scopes = scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        current->result = {std::move(credentials), std::nullopt};
        debugLine(QStringLiteral("signed in"));
        finish(current);
    });
    // The flow drops a refused exchange without a word: watch its reply.
    const QUrl tokenUrl = m_settings.tokenUrl;
    // The signal fires for each request of this manager, hence the filter on the token address.
    // Without an HTTP status the attribute converts to 0, so a 400 is reported with its number and
    // a dropped connection as a connection error.
    attempt->networkConnection =
        connect(m_network, &QNetworkAccessManager::finished, this, [fail, tokenUrl](QNetworkReply* reply) {
            if (!sameEndpoint(reply->url(), tokenUrl) || reply->error() == QNetworkReply::NoError)
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            fail(status > 0
                     ? QStringLiteral("Google Sign-In could not exchange the authorisation code (HTTP %1).").arg(status)
                     : QStringLiteral("Google Sign-In could not exchange the authorisation code: connection error."));
        });

    // One bound for the whole try, from opening the consent page to the end of the exchange.
    // Expiry counts as given up, not as a failure.
    attempt->timer = Clock::instance().start(m_settings.waitMs, this, [this, weak] {
        if (auto current = weak.lock()) {
            debugLine(QStringLiteral("no answer from the browser in time"));
            current->result = {};
            finish(current);
        }
    });
    // Has to come before grant(), which can open the browser and fail within the call. finish()
    // would then run first, and a later assignment would leave a finished attempt pending.
    m_pending = attempt;
    flow->grant();

    // This frame's shared pointer keeps the attempt alive after finish() has dropped m_pending.
    // Nothing below uses the client, which may be in its destructor when the wait ends.
    Attempt::Outcome outcome = co_await attempt->done.future();
    if (outcome.failure)
        co_return std::move(*outcome.failure);
    co_return std::move(outcome.credentials);
#endif
}

// Purely local: a waiting try is ended and the kept credentials are forgotten, with no request to
// the server.
QCoro::Task<> GoogleSignInClient::signOut()
{
    abandonPending();
    m_credentials.reset();
    co_return;
}

// ---- the application's client

GoogleSignInClient& GoogleSignInHelper::instance()
{
    if (g_testInstance)
        return *g_testInstance;
    if (!g_client) {
        // The client ID and secret from the configuration are replaced just below, so only its two
        // addresses take effect here.
        GoogleSignInSettings settings = GoogleSignInSettings::fromConfig(AppConfig::instance());
        settings.clientId = ZOAuthCredentials::windowsClientId();
        settings.clientSecret = ZOAuthCredentials::windowsClientSecret();
        g_client = new GoogleSignInClient(std::move(settings)); // lives for the run
    }
    return *g_client;
}

void GoogleSignInHelper::setInstanceForTests(GoogleSignInClient* client)
{
    g_testInstance = client;
}

QCoro::Task<> GoogleSignInHelper::signOut()
{
    // Reads the pointers directly, because instance() would create a client just to sign it out.
    GoogleSignInClient* client = g_testInstance ? g_testInstance : g_client;
    if (!client)
        co_return; // never made: nothing to sign out
    co_await signOut(*client);
}

// No exception leaves this function, so a caller such as the sign-in flow learns only that it has
// ended, not whether it worked.
QCoro::Task<> GoogleSignInHelper::signOut(GoogleSignInClient& client)
{
    try {
        co_await client.signOut();
    } catch (const std::exception& e) {
        Network::debug(QStringLiteral("Google Sign-In sign out error (ignored): ") + QString::fromUtf8(e.what()));
    } catch (...) {
        // Best effort, as above: the session ends whatever the client says.
        Network::debug(QStringLiteral("Google Sign-In sign out error (ignored): unknown error"));
    }
}

} // namespace zarvi
