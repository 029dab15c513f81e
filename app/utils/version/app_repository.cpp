/*
 * Asks the photo service for the newest release and folds a failed request, a refused reply and
 * malformed data into one result, the empty release. fetchLatestRelease chooses a transport,
 * builds the request, awaits the body and hands it to releaseFromReply, which does the checking
 * without any network. The installed default transport is state shared by the whole process. It is
 * looked up when a fetch starts, so it can be installed after a repository was built.
 */
#include "utils/version/app_repository.h"

#include "core/exception_text.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>
#include <stdexcept>

namespace zarvi {

Q_LOGGING_CATEGORY(lcAppRelease, "zarvi.version.release")

namespace {
JsonGetTransport& installedTransport()
{
    // Built on first use, so it does not depend on the initialisation order of other units. It
    // starts as an unset function, which tests false in fetchLatestRelease.
    static JsonGetTransport transport;
    return transport;
}
// Both parameters are taken by value: the coroutine frame then holds its own copies while the
// reply is awaited, after the calling lambda has returned.
QCoro::Task<QJsonValue> getThroughClient(QPointer<HttpClient> client, JsonGetRequest request)
{
    if (!client)
        throw std::runtime_error("the REST client is gone");
    QString path = request.path;
    if (!request.query.isEmpty()) {
        QUrlQuery query;
        // Names and values are encoded before QUrlQuery sees them, because it would take a raw "&"
        // or "=" as a separator. A value "a&b" goes out as "a%26b".
        for (const auto& [name, value] : request.query)
            query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                               QString::fromLatin1(QUrl::toPercentEncoding(value)));
        path += QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    }
    RequestOptions options;
    options.authorize = false;
    options.headers = request.headers;
    const HttpResponse response = co_await client->get(path, options);
    co_return response.data;
}

} // namespace

JsonGetTransport AppRepository::httpClientTransport(HttpClient& client)
{
    // QPointer does not own the client and turns null when it is destroyed, so a transport kept
    // longer than its client throws at the next request.
    QPointer<HttpClient> guarded(&client);
    return [guarded](JsonGetRequest request) { return getThroughClient(guarded, std::move(request)); };
}

AppRepository::AppRepository(KeyValueStore* store, JsonGetTransport transport, QObject* parent)
    : Controller(parent), m_store(store), m_transport(std::move(transport))
{
}

AppRepository::~AppRepository() = default;

void AppRepository::setDefaultTransport(JsonGetTransport transport)
{
    installedTransport() = std::move(transport);
}

const JsonGetTransport& AppRepository::defaultTransport()
{
    return installedTransport();
}

AppReleaseModel AppRepository::releaseFromReply(const QJsonValue& body)
{
    if (!body.isObject())
        return AppReleaseModel::empty();
    const QJsonObject reply = body.toObject();
    const QJsonValue success = reply.value(QLatin1String("success"));
    // Only the JSON value true passes; 1 or the text "true" gives the empty release.
    if (!success.isBool() || !success.toBool())
        return AppReleaseModel::empty();
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (!data.isObject())
        return AppReleaseModel::empty();
    try {
        return AppReleaseModel::fromJson(data.toObject());
    } catch (const ReleaseFormatError&) {
        return AppReleaseModel::empty();
    }
}

QCoro::Task<AppReleaseModel> AppRepository::fetchLatestRelease()
{
    // The copy matters: it keeps the callable and its captures alive across the co_await, even if
    // setDefaultTransport replaces the installed one meanwhile. HttpClient::instance() is reached
    // only when both other transports are unset.
    const JsonGetTransport transport = m_transport            ? m_transport
                                       : installedTransport() ? installedTransport()
                                                              : httpClientTransport(HttpClient::instance());

    const KeyValueStore& store = m_store ? *m_store : KeyValueStore::instance();
    JsonGetRequest request;
    request.path = QString::fromLatin1(kLatestReleasePath);
    request.query = {{QStringLiteral("platform"), QStringLiteral("windows")},
                     {QStringLiteral("channel"), QStringLiteral("stable")}};
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // Read at the time of the fetch, so a token stored or removed since the last check counts in
    // this one.
    const QString token = store.readString(QStringLiteral("token"));
    if (!token.isEmpty())
        request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});

    QJsonValue body;
    try {
        body = co_await transport(std::move(request));
    } catch (...) {
        // No answer or a refused one (offline, the service down) means no
        // known release; the next check asks again.
        qCDebug(lcAppRelease).noquote() << QStringLiteral("Latest release check failed: ") +
                                               exceptionText(std::current_exception());
        co_return AppReleaseModel::empty();
    }
    co_return releaseFromReply(body);
}

} // namespace zarvi
