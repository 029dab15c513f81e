#pragma once
// The desktop Google sign-in client: the OAuth 2.0 authorisation-code flow
// for native applications (RFC 8252). It opens Google's consent page in the
// default browser, receives the browser's answer on a loopback listener
// bound to 127.0.0.1 only, and exchanges the code for Google credentials.
// The desktop client secret ships with the application and so cannot stay
// secret: every exchange is bound to its attempt with PKCE (RFC 7636, S256)
// and the flow's random state.
#include "utils/failures/result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QNetworkAccessManager;

namespace zarvi {

class AppConfig;
namespace platform {
class UrlLauncher;
} // namespace platform

// What a finished browser sign-in hands back.
struct GoogleCredentials {
    QString accessToken;
    QString refreshToken;
    QStringList scopes;
    QString tokenType;
    QString idToken;
};

struct GoogleSignInSettings {
    static constexpr quint16 kRedirectPort = 8000;
    static constexpr qint64 kWaitMs = 60000;

    QString clientId;
    QString clientSecret;
    QStringList scopes{QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};
    // The loopback port of the redirect address http://127.0.0.1:<port>/;
    // 0: any free port, taken at each sign-in (loopback redirects may use
    // any port, RFC 8252 section 7.3).
    quint16 redirectPort = kRedirectPort;
    // How long the browser's answer is awaited before the sign-in answers
    // with nothing.
    qint64 waitMs = kWaitMs;
    QUrl authorizationUrl;
    QUrl tokenUrl;

    // The desktop client of this build (ZOAuthCredentials) and the
    // configured addresses of `config`.
    static GoogleSignInSettings fromConfig(const AppConfig& config);
};

// A PKCE verifier (43 characters of base64url from 32 random bytes) and its
// S256 challenge.
struct PkcePair {
    QByteArray verifier;
    QByteArray challenge;

    static PkcePair generate();
    // base64url(SHA-256(verifier)) without padding.
    static QByteArray challengeFor(const QByteArray& verifier);
};

class GoogleSignInClient : public QObject {
    Q_OBJECT
public:
    // `launcher` null: the registered platform plugin, looked up at each sign-in.
    explicit GoogleSignInClient(GoogleSignInSettings settings, platform::UrlLauncher* launcher = nullptr,
                                QObject* parent = nullptr);
    ~GoogleSignInClient() override;

    const GoogleSignInSettings& settings() const { return m_settings; }

    // Opens the consent page and waits for the browser's answer: the
    // credentials once a code arrived and was exchanged, nothing when no code
    // arrived within the wait (or a newer sign-in or a sign-out took over).
    // A failure, with the text the user is shown, when the loopback port
    // cannot be listened on, the browser cannot be opened, or the exchange
    // is refused.
    QCoro::Task<Result<std::optional<GoogleCredentials>>> signIn();
    // Forgets the cached credentials and gives up a sign-in that still waits.
    QCoro::Task<> signOut();

    // The credentials of the last sign-in (the access-token cache).
    const std::optional<GoogleCredentials>& currentCredentials() const { return m_credentials; }
    // True while a browser answer is awaited (the loopback port is open).
    bool isWaiting() const;
    // The loopback port the waiting sign-in listens on; 0 when none waits.
    quint16 listeningPort() const;

private:
    struct Attempt;
    void finish(const std::shared_ptr<Attempt>& attempt);
    void abandonPending();

    GoogleSignInSettings m_settings;
    QPointer<platform::UrlLauncher> m_launcher;
    QNetworkAccessManager* m_network;
    std::shared_ptr<Attempt> m_pending;
    std::optional<GoogleCredentials> m_credentials;
};

// The application's one Google sign-in client.
class GoogleSignInHelper {
public:
    GoogleSignInHelper() = delete;

    // Made on first use with the settings of this build; lives for the run.
    static GoogleSignInClient& instance();
    // Signs the client out when it exists; a failure is only logged.
    static QCoro::Task<> signOut();
    // Signs `client` out; a failure is only logged.
    static QCoro::Task<> signOut(GoogleSignInClient& client);

    // Tests: the client instance() answers (null: back to the application's).
    static void setInstanceForTests(GoogleSignInClient* client);
};

} // namespace zarvi
