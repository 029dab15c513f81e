#pragma once
// The identity provider (Firebase Authentication) through its REST services:
// turns a Google credential into a provider user (credential sign-in),
// reloads that user, and signs it out. The provider user is kept in memory
// for the run; nothing of it is written to disk.
#include "utils/failures/result.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QJsonObject;
class QNetworkAccessManager;

namespace zarvi {

class AppConfig;

// The provider's signed-in user, as the sign-in flows read it.
struct IdentityProviderUser {
    QString uid;
    QString email; // empty when the account has none
    QString phoneNumber; // empty when the account has none
    QString refreshToken;
    QString idToken;
};

struct FirebaseIdentitySettings {
    static constexpr qint64 kRequestTimeoutMs = 60000;

    QString apiKey;
    // The account service's base address ("…/v1"); requests go to
    // "<base>/accounts:<method>?key=<apiKey>".
    QString identityUrl;
    qint64 requestTimeoutMs = kRequestTimeoutMs;

    static FirebaseIdentitySettings fromConfig(const AppConfig& config);
};

class FirebaseIdentityClient : public QObject {
    Q_OBJECT
public:
    explicit FirebaseIdentityClient(FirebaseIdentitySettings settings, QObject* parent = nullptr);
    ~FirebaseIdentityClient() override;

    // The application's client, made on first use with this build's settings.
    static FirebaseIdentityClient& instance();
    // Tests: the client instance() answers (null: back to the application's).
    static void setInstanceForTests(FirebaseIdentityClient* client);

    // Signs in with a Google credential (its ID token and access token) and
    // makes the result the current user. A failure carries the provider's
    // refusal as ZFirebaseAuthException words it, or a connection-error text
    // when no reply came.
    QCoro::Task<Result<IdentityProviderUser>> signInWithGoogleCredential(QString idToken, QString accessToken);
    // Reads the current user's record again (e-mail, phone number). A user
    // the provider no longer knows is signed out. No current user: nothing.
    // The value: whether a current user is left; a failure as above.
    QCoro::Task<Result<bool>> reload();
    QCoro::Task<> signOut();

    const std::optional<IdentityProviderUser>& currentUser() const { return m_user; }

private:
    QCoro::Task<Result<QJsonObject>> call(QString method, QJsonObject body);

    FirebaseIdentitySettings m_settings;
    QNetworkAccessManager* m_network;
    std::optional<IdentityProviderUser> m_user;
};

} // namespace zarvi
