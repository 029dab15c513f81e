/*
 * Runs small HTTP servers on loopback that play both sides of a Google sign-in and check that each
 * step fits the one before. A request is logged and handed to the subclass's answer(), whose
 * FakeReply goes back as JSON or as a redirect. The consent page issues a code, the token exchange
 * trades it for an ID token, and the identity provider accepts that token through its pointer to
 * FakeGoogle before issuing tokens of its own. An endpoint needs start() before url(), since the
 * port is chosen there. The browser helpers and the socket check let a test drive and observe the
 * client's redirect.
 */
#include "tests/google_sign_in/fake_oauth_services.h"

#include "features/account/google/google_sign_in_helper.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvi::test {

namespace {

// Takes every request; the endpoint's own code tells them apart.
class CatchAllRule : public QHttpServerRouterRule {
public:
    using QHttpServerRouterRule::QHttpServerRouterRule;

protected:
    // The path given to route() plays no part, so unknown paths reach answer() too and get the
    // endpoint's own error.
    bool matches(const QHttpServerRequest&, QRegularExpressionMatch*) const override { return true; }
};

// Full decoding lets values be compared whatever way the client escaped them. A missing key gives
// an empty string, and a "+" stays a plus, since QUrlQuery does not read it as a space.
QString decoded(const QUrlQuery& query, const QString& key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// The OAuth shape: "error" is a plain string code, unlike the nested object of identityError().
FakeReply oauthError(const QString& error, const QString& description)
{
    return {400, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}}, {}};
}

// Here "error" is an object with a code and a message, and the message carries the reason.
FakeReply identityError(const QString& message)
{
    return {400,
            QJsonObject{{QStringLiteral("error"),
                         QJsonObject{{QStringLiteral("code"), 400}, {QStringLiteral("message"), message}}}},
            {}};
}

} // namespace

// A body that is not a JSON object gives an empty object, so later lookups read empty strings and
// the endpoint refuses in its normal way.
QJsonObject FakeRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

// HTTP header names ignore case. The first match wins, and an absent header reads as empty.
QByteArray FakeRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The handler captures this and calls the virtual answer(). That works because requests arrive
// only after start(), when the subclass is fully built.
FakeHttpEndpoint::FakeHttpEndpoint() : m_server(std::make_unique<QHttpServer>())
{
    m_server->route<CatchAllRule>(
        QStringLiteral("/"), QHttpServerRequest::Method::AnyKnown,
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            FakeRequest logged;
            // Logged under the enum's key, so a test compares with "Post" and not "POST".
            logged.method = QString::fromLatin1(
                QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method())));
            // Drops the leading slash: "/v1/token" is logged as "v1/token", the form that answer()
            // compares and url() takes.
            logged.path = request.url().path().mid(1);
            logged.query = request.query();
            logged.body = request.body();
            for (const auto& header : request.headers())
                logged.headers.append({header.first, header.second});
            // Logged before it is answered, so refused requests show up in the list as well.
            requests.append(logged);
            const FakeReply reply = answer(logged);
            // A set location decides alone: the reply goes out as 302 and its status and json are
            // ignored.
            if (!reply.location.isEmpty()) {
                responder.write({{QByteArrayLiteral("Location"), reply.location}},
                                QHttpServerResponder::StatusCode::Found);
                return;
            }
            responder.write(QJsonDocument(reply.json), QHttpServerResponder::StatusCode(reply.status));
        });
}

// Gives up the port that stop() kept; -1 means that no socket holds one.
FakeHttpEndpoint::~FakeHttpEndpoint()
{
    if (m_refusing >= 0)
        ::close(m_refusing);
}

// Port 0 lets the system pick a free one, so suites running in parallel do not collide. A result
// of 0 means that listening failed.
bool FakeHttpEndpoint::start()
{
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

void FakeHttpEndpoint::stop()
{
    // The server must let go of the port before the plain socket below can bind to it. m_port
    // keeps its value, so url() still names the same address.
    m_server.reset();
    // Its port keeps refusing: left free, another process's server could
    // take it and answer the client in the endpoint's place.
    if (m_port == 0 || m_refusing >= 0)
        return;
    // This socket is bound but never listens, so connections to the port are refused.
    m_refusing = ::socket(AF_INET, SOCK_STREAM, 0);
    // Connections closed a moment ago may linger on the port, and without this option they could
    // make the bind fail.
    const int reuse = 1;
    ::setsockopt(m_refusing, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    if (m_refusing >= 0 && ::bind(m_refusing, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "the stopped endpoint's port " << m_port << " could not be held";
}

QUrl FakeHttpEndpoint::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path));
}

// Matches the whole path and keeps the order of arrival.
QList<FakeRequest> FakeHttpEndpoint::requestsTo(const QString& path) const
{
    QList<FakeRequest> found;
    for (const FakeRequest& request : requests)
        if (request.path == path)
            found.append(request);
    return found;
}

// ---- Google

FakeReply FakeGoogle::answer(const FakeRequest& request)
{
    if (request.path == QLatin1String("auth")) {
        consentQuery = request.query;
        QUrl back(decoded(request.query, QStringLiteral("redirect_uri")));
        QUrlQuery answer;
        // A refusal still redirects and still carries the state below, but no code is issued.
        if (refuseConsent) {
            answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else {
            // Google's codes carry a "/": it must survive both encodings.
            const QString code = QStringLiteral("4/0Ab-code-%1").arg(++m_serial);
            // The whole consent query is kept under its code, because the exchange later compares
            // the redirect address and the PKCE challenge with it.
            issuedCodes.insert(code, request.query);
            // Encoded by hand so the slash travels escaped: "4/0Ab-code-1" is sent as
            // "4%2F0Ab-code-1".
            answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
            answer.addQueryItem(QStringLiteral("scope"), QStringLiteral("email%20profile%20openid"));
        }
        // Decoded and encoded again, so the client reads back exactly the state it sent, even with
        // reserved characters in it.
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                         decoded(request.query, QStringLiteral("state")))));
        back.setQuery(answer);
        return {302, {}, back.toEncoded()};
    }
    if (request.path == QLatin1String("token")) {
        // Counted before the checks, so refused exchanges are included.
        ++exchanges;
        const QUrlQuery form = request.form();
        // Keeps the reason where a test can read it and sends the same text to the client. The
        // first check that fails sets it.
        const auto refuse = [this](const QString& reason) {
            exchangeRefusal = reason;
            return oauthError(QStringLiteral("invalid_grant"), reason);
        };
        if (decoded(form, QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
            return refuse(QStringLiteral("grant_type"));
        const QString code = decoded(form, QStringLiteral("code"));
        const auto issued = issuedCodes.constFind(code);
        if (code.isEmpty() || issued == issuedCodes.cend())
            return refuse(QStringLiteral("code: ") + code);
        const QUrlQuery consent = issued.value();
        // The exchange must repeat the redirect address of the consent that issued this very code,
        // not that of the latest visit.
        if (decoded(form, QStringLiteral("redirect_uri")) != decoded(consent, QStringLiteral("redirect_uri")))
            return refuse(QStringLiteral("redirect_uri: ") + decoded(form, QStringLiteral("redirect_uri")));
        if (decoded(form, QStringLiteral("client_id")) != clientId ||
            decoded(form, QStringLiteral("client_secret")) != clientSecret)
            return refuse(QStringLiteral("client"));
        // PKCE: the challenge is computed again from the verifier and must equal the one the
        // consent page received. An empty verifier or a method other than S256 is refused.
        const QByteArray verifier = decoded(form, QStringLiteral("code_verifier")).toLatin1();
        if (decoded(consent, QStringLiteral("code_challenge_method")) != QLatin1String("S256") || verifier.isEmpty() ||
            PkcePair::challengeFor(verifier) != decoded(consent, QStringLiteral("code_challenge")).toLatin1())
            return refuse(QStringLiteral("code_verifier"));
        // Reached only after the checks pass, so a refused exchange leaves the code usable.
        issuedCodes.remove(code); // a code is good once
        exchangeRefusal.clear();
        // Numbered by the latest consent visit and not by the code: after two visits, exchanging
        // the first code gives "ya29.google-access-2".
        lastAccessToken = QStringLiteral("ya29.google-access-%1").arg(m_serial);
        QJsonObject tokens{
            {QStringLiteral("access_token"), lastAccessToken},
            {QStringLiteral("expires_in"), 3599},
            {QStringLiteral("refresh_token"), QStringLiteral("1//google-refresh-%1").arg(m_serial)},
            {QStringLiteral("scope"), QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email "
                                                     "https://www.googleapis.com/auth/userinfo.profile")},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
        // When omitted, the ID token is not recorded either, so the identity provider would not
        // accept it.
        if (!omitIdToken) {
            const QString idToken = QStringLiteral("google-id-%1").arg(m_serial);
            issuedIdTokens.insert(idToken);
            tokens.insert(QStringLiteral("id_token"), idToken);
        }
        return {200, tokens, {}};
    }
    return {404, QJsonObject{{QStringLiteral("error"), QStringLiteral("not_found")}}, {}};
}

// ---- identity provider

FakeReply FakeIdentityProvider::answer(const FakeRequest& request)
{
    // The key travels in the query even when there is a body, and it is checked before the path:
    // with a wrong key, an unknown path gets the key error.
    if (decoded(request.query, QStringLiteral("key")) != apiKey)
        return identityError(QStringLiteral("API key not valid. Please pass a valid API key."));
    const QJsonObject body = request.json();
    if (request.path == QLatin1String("v1/accounts:signInWithIdp")) {
        // postBody is a query string inside a JSON string, so it is parsed a second time.
        const QUrlQuery postBody(body.value(QStringLiteral("postBody")).toString());
        const QString googleIdToken = decoded(postBody, QStringLiteral("id_token"));
        // Accepts only ID tokens that the linked FakeGoogle has issued; with no FakeGoogle set,
        // sign-in is refused.
        if (decoded(postBody, QStringLiteral("providerId")) != QLatin1String("google.com") || !google ||
            !google->issuedIdTokens.contains(googleIdToken))
            return identityError(QStringLiteral("INVALID_IDP_RESPONSE : the Google credential is not valid"));
        // A new sign-in replaces the tokens of the one before, and lookup and refresh accept only
        // the latest.
        ++m_serial;
        issuedIdToken = QStringLiteral("fb-id-%1").arg(m_serial);
        issuedRefreshToken = omitRefreshToken ? QString() : QStringLiteral("fb-refresh-%1").arg(m_serial);
        QJsonObject user{{QStringLiteral("kind"), QStringLiteral("identitytoolkit#VerifyAssertionResponse")},
                         {QStringLiteral("providerId"), QStringLiteral("google.com")},
                         {QStringLiteral("localId"), QStringLiteral("uid-google-1")},
                         {QStringLiteral("email"), email},
                         {QStringLiteral("idToken"), issuedIdToken},
                         {QStringLiteral("expiresIn"), QStringLiteral("3600")}};
        if (!omitRefreshToken)
            user.insert(QStringLiteral("refreshToken"), issuedRefreshToken);
        return {200, user, {}};
    }
    if (request.path == QLatin1String("v1/accounts:lookup")) {
        // Before the first sign-in the issued token is empty, and a body without idToken reads as
        // empty too; the second test keeps those two from matching.
        if (body.value(QStringLiteral("idToken")).toString() != issuedIdToken || issuedIdToken.isEmpty())
            return identityError(QStringLiteral("INVALID_ID_TOKEN"));
        // Still a 200, but without a "users" list: the account is gone although the token was
        // accepted.
        if (forgetUserOnLookup)
            return {200,
                    QJsonObject{{QStringLiteral("kind"), QStringLiteral("identitytoolkit#GetAccountInfoResponse")}},
                    {}};
        QJsonObject user{{QStringLiteral("localId"), QStringLiteral("uid-google-1")}, {QStringLiteral("email"), email}};
        if (!phoneNumber.isEmpty())
            user.insert(QStringLiteral("phoneNumber"), phoneNumber);
        return {200, QJsonObject{{QStringLiteral("users"), QJsonArray{user}}}, {}};
    }
    if (request.path == QLatin1String("v1/token")) {
        // The token may come as JSON or as a form. A form body gives an empty JSON object, which
        // leads to the second try.
        QString refreshToken = body.value(QStringLiteral("refresh_token")).toString();
        if (refreshToken.isEmpty())
            refreshToken = decoded(request.form(), QStringLiteral("refresh_token"));
        if (refreshToken.isEmpty() || refreshToken != issuedRefreshToken)
            return identityError(QStringLiteral("INVALID_REFRESH_TOKEN"));
        // Uses the sign-in's number, so repeated exchanges return the same token. Lookup does not
        // accept it, as issuedIdToken stays unchanged.
        exchangedAccessToken = QStringLiteral("fb-access-%1").arg(m_serial);
        QJsonObject tokens{{QStringLiteral("id_token"), exchangedAccessToken},
                           {QStringLiteral("refresh_token"), refreshToken},
                           {QStringLiteral("expires_in"), QStringLiteral("3600")},
                           {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                           {QStringLiteral("user_id"), QStringLiteral("uid-google-1")}};
        // Without access_token the reply still carries the same value as id_token.
        if (!exchangeWithoutAccessToken)
            tokens.insert(QStringLiteral("access_token"), exchangedAccessToken);
        return {200, tokens, {}};
    }
    // Unknown paths get status 400 here, where FakeGoogle answers 404.
    return identityError(QStringLiteral("NOT_FOUND"));
}

// ---- browser

int TestBrowser::open(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The pointer turns null if the reply is destroyed during the wait, hence the check before
    // each use.
    QPointer<QNetworkReply> reply = m_network.get(request);
    waitUntil([&] { return !reply || reply->isFinished(); });
    if (!reply)
        return 0;
    // A failed connection has no status attribute, and converting the missing value gives 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    lastPage = reply->readAll();
    reply->deleteLater();
    return status;
}

QUrl TestBrowser::redirectOf(const QUrl& url)
{
    QNetworkRequest request(url);
    // The redirect is reported and not followed, so the client's callback address is not visited.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = m_network.get(request);
    waitUntil([&] { return !reply || reply->isFinished(); });
    if (!reply)
        return {};
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    reply->deleteLater();
    // A redirect target may be relative; resolving it against the page's address makes it
    // absolute.
    return url.resolved(target);
}

// Works in two passes: collects the inodes of sockets listening on the port, then looks for one of
// them among this process's open descriptors.
bool listensOnLoopback(quint16 port)
{
    // Listening sockets on the port, by inode, from the kernel's table.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (port == 0 || !table.open(QIODevice::ReadOnly))
        return false;
    // The table prints address and port in hex, with the address bytes reversed on a little-endian
    // machine. Port 8080 gives "0100007F:1F90", and port 80 is padded to "0050".
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QSet<QByteArray> inodes;
    table.readLine(); // the column names
    while (!table.atEnd()) {
        // sl local rem st queues timer retransmits uid timeout inode …
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // Field 1 is the local address, field 3 the state, where "0A" means listening, and field 9
        // the inode.
        if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == "0A")
            inodes.insert(fields.at(9));
    }
    if (inodes.isEmpty())
        return false;
    // Whether one of them is this process's.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because a socket's descriptor link points to no real file and would
    // otherwise be left out.
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        // readlink() adds no end mark, so the length it returns sets the size. A descriptor that
        // cannot be read gives an empty link and is passed over.
        const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        const QByteArray link(target, length > 0 ? int(length) : 0);
        // Cuts the inode out of the link: "socket:[12345]" has 14 characters, so 5 are taken from
        // position 8.
        if (link.startsWith("socket:[") && inodes.contains(link.mid(8, link.size() - 9)))
            return true;
    }
    return false;
}

} // namespace zarvi::test
