#pragma once
// Local stand-ins of the outside services of the Google sign-in, each an
// HTTP server on 127.0.0.1: Google's consent page and code exchange, and the
// identity provider's account and secure-token services. A URL launcher
// that only remembers what it was asked to open, and a "browser" that
// follows an address (and its redirects) as a real one would.
#include "platform/url_launcher.h"

#include <QByteArray>
#include <QHash>
#include <QHttpServer>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace zarvi::test {

struct FakeRequest {
    QString method;
    QString path;
    QUrlQuery query;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QUrlQuery form() const { return QUrlQuery(QString::fromUtf8(body)); }
    QJsonObject json() const;
    QByteArray header(const QByteArray& name) const;
};

struct FakeReply {
    int status = 200;
    QJsonObject json;
    QByteArray location; // a redirect when set
};

class FakeHttpEndpoint {
public:
    FakeHttpEndpoint();
    virtual ~FakeHttpEndpoint();
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QUrl url(const QString& path) const;

    QList<FakeRequest> requests;
    QList<FakeRequest> requestsTo(const QString& path) const;

protected:
    virtual FakeReply answer(const FakeRequest& request) = 0;

private:
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    int m_refusing = -1; // a bound socket that holds the port once stopped
};

// Google: "auth" (the consent page: sends the browser back to the redirect
// address with a code, or with an error when refused) and "token" (the code
// exchange, which checks the client, the redirect address and the PKCE
// verifier of the consent it answered).
class FakeGoogle : public FakeHttpEndpoint {
public:
    QString clientId = QStringLiteral("desktop-client.apps.example");
    QString clientSecret = QStringLiteral("desktop-secret");
    bool refuseConsent = false;
    bool omitIdToken = false;

    // What the consent page saw last, and what the exchange checked. Every
    // visit of the consent page issues a code of its own, good once and
    // bound to that visit's redirect address and PKCE challenge, as Google's
    // are: a page loaded twice (a reload, a client's retry) leaves the code
    // the browser was sent back with valid.
    QUrlQuery consentQuery;
    QHash<QString, QUrlQuery> issuedCodes; // code -> the consent it answered
    QSet<QString> issuedIdTokens;
    QString lastAccessToken;
    QString exchangeRefusal; // why the last exchange was refused, if it was
    int exchanges = 0;

protected:
    FakeReply answer(const FakeRequest& request) override;

private:
    int m_serial = 0;
};

// The identity provider: "v1/accounts:signInWithIdp", "v1/accounts:lookup"
// and "v1/token" (the refresh-token exchange), each with the API key.
class FakeIdentityProvider : public FakeHttpEndpoint {
public:
    QString apiKey = QStringLiteral("test-api-key");
    const FakeGoogle* google = nullptr; // whose ID tokens are genuine
    QString email = QStringLiteral("google.user@example.com");
    QString phoneNumber;
    bool omitRefreshToken = false;
    bool exchangeWithoutAccessToken = false;
    bool forgetUserOnLookup = false;

    QString issuedIdToken;
    QString issuedRefreshToken;
    QString exchangedAccessToken;

protected:
    FakeReply answer(const FakeRequest& request) override;

private:
    int m_serial = 0;
};

class CapturingUrlLauncher final : public platform::UrlLauncher {
public:
    bool launchUrl(const QUrl& url) override
    {
        opened.append(url);
        return accept;
    }
    QList<QUrl> opened;
    bool accept = true;
};

// Opens an address and follows its redirects; the status of the last page,
// 0 when no connection could be made.
class TestBrowser {
public:
    int open(const QUrl& url);
    // Loads a page without following where it sends the browser: the
    // address it sends it to, or an empty one.
    QUrl redirectOf(const QUrl& url);
    QByteArray lastPage;

private:
    QNetworkAccessManager m_network;
};

// This process has a socket listening on 127.0.0.1:`port`. Only this
// process's own sockets count: a port that another program took meanwhile
// (the suite runs in parallel) does not.
bool listensOnLoopback(quint16 port);

} // namespace zarvi::test
