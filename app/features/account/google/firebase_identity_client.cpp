/*
 * Talks to the identity provider over REST: trades Google tokens for a signed-in user, keeps that
 * user in memory and refreshes its contact fields. Both requests go through call(), which posts
 * JSON, bounds the wait and turns a missing answer or a status outside 2xx into a ShownFailure
 * with text for the user. Sign-in fills the kept user, reload() needs its ID token, and signOut()
 * drops it. The client or its user can change during a wait, so both are checked again before the
 * kept user is touched.
 */
#include "features/account/google/firebase_identity_client.h"

#include "config/app_config.h"
#include "core/clock.h"
#include "data/repositories/authentication/firebase_exceptions.h"
#include "utils/network/network_connections.h"
#include "utils/network/network_hooks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

namespace zarvi {

namespace {

FirebaseIdentityClient* g_testInstance = nullptr;

void debugLine(const QString& line)
{
    Network::debug(QStringLiteral("[Identity] ") + line);
}

// The provider's REST error messages ("INVALID_IDP_RESPONSE : …") as the
// error codes of its SDK, which ZFirebaseAuthException words for the user.
QString authCodeFor(const QString& restMessage)
{
    // Only the part before the first colon counts, trimmed and upper-cased:
    // "TOO_MANY_ATTEMPTS_TRY_LATER : retry" gives "too-many-requests". The upper-casing is also
    // why the whole-sentence entry below is in capitals.
    const QString name = restMessage.section(QLatin1Char(':'), 0, 0).trimmed().toUpper();
    static const QList<QPair<QString, QString>> codes = {
        {QStringLiteral("INVALID_IDP_RESPONSE"), QStringLiteral("invalid-credential")},
        {QStringLiteral("INVALID_ID_TOKEN"), QStringLiteral("invalid-credential")},
        {QStringLiteral("MISSING_OR_INVALID_NONCE"), QStringLiteral("invalid-credential")},
        {QStringLiteral("USER_DISABLED"), QStringLiteral("user-disabled")},
        {QStringLiteral("USER_NOT_FOUND"), QStringLiteral("user-not-found")},
        {QStringLiteral("OPERATION_NOT_ALLOWED"), QStringLiteral("operation-not-allowed")},
        {QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("user-token-expired")},
        {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), QStringLiteral("too-many-requests")},
        {QStringLiteral("FEDERATED_USER_ID_ALREADY_LINKED"), QStringLiteral("credential-already-in-use")},
        {QStringLiteral("EMAIL_EXISTS"), QStringLiteral("account-exists-with-different-credential")},
        {QStringLiteral("INVALID_API_KEY"), QStringLiteral("app-not-authorized")},
        {QStringLiteral("API KEY NOT VALID. PLEASE PASS A VALID API KEY."), QStringLiteral("app-not-authorized")},
    };
    for (const auto& [rest, code] : codes)
        if (name == rest)
            return code;
    // Reached by an empty message as well as by one the table does not list.
    return QStringLiteral("internal-error");
}

QString textOf(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

// No reply at all: worded so the pages show their connection notice.
ShownFailure noAnswer()
{
    return ShownFailure::plain(QStringLiteral("Connection error: the identity provider did not answer."));
}

} // namespace

FirebaseIdentitySettings FirebaseIdentitySettings::fromConfig(const AppConfig& config)
{
    FirebaseIdentitySettings settings;
    settings.apiKey = config.firebaseApiKeyWindows();
    settings.identityUrl = config.firebaseIdentityUrl();
    return settings;
}

FirebaseIdentityClient::FirebaseIdentityClient(FirebaseIdentitySettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_network(makeNetworkConnection(this))
{
    m_network->setTransferTimeout(0); // the bound is our own, on the Clock
}

FirebaseIdentityClient::~FirebaseIdentityClient() = default;

FirebaseIdentityClient& FirebaseIdentityClient::instance()
{
    // Checked on every call, so a test's client takes over even after the shared one exists, and
    // setting null brings the shared one back.
    if (g_testInstance)
        return *g_testInstance;
    static FirebaseIdentityClient* client =
        new FirebaseIdentityClient(FirebaseIdentitySettings::fromConfig(AppConfig::instance())); // lives for the run
    return *client;
}

void FirebaseIdentityClient::setInstanceForTests(FirebaseIdentityClient* client)
{
    g_testInstance = client;
}

// Callers must check the fields they need: a 2xx answer that is not a JSON object comes back as an
// empty object, not as a failure. Members are read only before the wait, so the rest runs without
// touching the client, which may be gone by then.
QCoro::Task<Result<QJsonObject>> FirebaseIdentityClient::call(QString method, QJsonObject body)
{
    QString base = m_settings.identityUrl;
    // The path below brings its own slash, so any number of trailing ones is dropped to avoid a
    // double slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QStringLiteral("/accounts:") + method);
    QUrlQuery query;
    // QUrlQuery expects values that are already encoded; a raw "&" would otherwise start a new
    // parameter.
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(m_settings.apiKey)));
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(0);
    QPointer<QNetworkReply> reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    bool timedOut = false;
    // Aborting finishes the reply, which wakes the wait below. `timedOut` is captured by reference
    // and lives in this coroutine's frame, so the bound must not outlast the call.
    auto bound = Clock::instance().start(m_settings.requestTimeoutMs, reply, [reply, &timedOut] {
        timedOut = true;
        if (reply)
            reply->abort();
    });
    if (!reply->isFinished()) {
        co_await qCoro(reply.data()).waitForFinished();
    }
    bound.reset();
    // The reply may be destroyed during the wait; the QPointer is then null, and this counts as no
    // answer.
    if (!reply)
        co_return noAnswer();
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray data = reply->readAll();
    // Status 0 means that no HTTP response arrived. The flag is needed too, because a reply
    // aborted after its headers came in can still carry a status such as 200 with only part of its
    // body.
    if (status == 0 || timedOut) {
        debugLine(QStringLiteral("accounts:%1 got no reply").arg(method));
        co_return noAnswer();
    }
    const QJsonObject answer = QJsonDocument::fromJson(data).object();
    if (status < 200 || status >= 300) {
        const QString message =
            answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        debugLine(QStringLiteral("accounts:%1 refused (HTTP %2): %3").arg(method).arg(status).arg(message));
        co_return ShownFailure::plain(ZFirebaseAuthException::messageForCode(authCodeFor(message)));
    }
    co_return answer;
}

QCoro::Task<Result<IdentityProviderUser>> FirebaseIdentityClient::signInWithGoogleCredential(QString idToken,
                                                                                             QString accessToken)
{
    // The caller gets the user even when this client went meanwhile; only
    // the kept user is this client's.
    QPointer<FirebaseIdentityClient> self(this);
    // The tokens travel as a form-encoded string inside the JSON body, so each is percent-encoded
    // first: a "+" becomes "%2B" and is not read back as a space.
    QUrlQuery postBody;
    postBody.addQueryItem(QStringLiteral("id_token"), QString::fromLatin1(QUrl::toPercentEncoding(idToken)));
    if (!accessToken.isEmpty())
        postBody.addQueryItem(QStringLiteral("access_token"),
                              QString::fromLatin1(QUrl::toPercentEncoding(accessToken)));
    postBody.addQueryItem(QStringLiteral("providerId"), QStringLiteral("google.com"));
    const QJsonObject body{{QStringLiteral("postBody"), postBody.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                           {QStringLiteral("returnIdpCredential"), true},
                           {QStringLiteral("returnSecureToken"), true}};
    const Result<QJsonObject> reply = co_await call(QStringLiteral("signInWithIdp"), body);
    if (reply.isFailure())
        co_return reply.failure();
    const QJsonObject& answer = reply.value();
    IdentityProviderUser user;
    user.uid = textOf(answer, "localId");
    user.email = textOf(answer, "email");
    user.phoneNumber = textOf(answer, "phoneNumber");
    user.refreshToken = textOf(answer, "refreshToken");
    user.idToken = textOf(answer, "idToken");
    // A user without an id or ID token is refused even after a 2xx answer, since reload() relies
    // on both. The other fields may stay empty.
    if (user.uid.isEmpty() || user.idToken.isEmpty())
        co_return ShownFailure::plain(ZFirebaseAuthException::messageForCode(QStringLiteral("internal-error")));
    if (self) {
        m_user = user;
        debugLine(QStringLiteral("signed in with a Google credential"));
    }
    co_return user;
}

// Gives true when a user is still signed in afterwards and false when none is. A failed request is
// passed on as a failure and leaves the kept user as it was.
QCoro::Task<Result<bool>> FirebaseIdentityClient::reload()
{
    if (!m_user)
        co_return false;
    QPointer<FirebaseIdentityClient> self(this);
    const QString uid = m_user->uid;
    auto request = call(QStringLiteral("lookup"), QJsonObject{{QStringLiteral("idToken"), m_user->idToken}});
    const Result<QJsonObject> reply = co_await request;
    if (reply.isFailure())
        co_return reply.failure();
    // The answer belongs to the user the request was made for. If user A was replaced by B during
    // the wait, A's email and phone number must not be written into B; the result is then true,
    // because somebody is signed in.
    if (!self || !m_user || m_user->uid != uid) {
        const bool left = self && m_user; // signed out or replaced meanwhile
        co_return left;
    }
    const QJsonObject& answer = reply.value();
    const QJsonArray users = answer.value(QStringLiteral("users")).toArray();
    QJsonObject record;
    // A lone record is taken even if its id differs or is missing; among several, only a matching
    // id counts.
    for (const QJsonValue& entry : users)
        if (textOf(entry.toObject(), "localId") == uid || users.size() == 1)
            record = entry.toObject();
    if (record.isEmpty()) {
        debugLine(QStringLiteral("the provider no longer knows the user: signed out"));
        m_user.reset();
        co_return false;
    }
    m_user->email = textOf(record, "email");
    m_user->phoneNumber = textOf(record, "phoneNumber");
    co_return true;
}

// Only forgets the user kept here; no request is sent. A reload() still waiting finds the user
// gone and returns false.
QCoro::Task<> FirebaseIdentityClient::signOut()
{
    m_user.reset();
    co_return;
}

} // namespace zarvi
