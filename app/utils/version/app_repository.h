#pragma once
// The latest release of the desktop client, from the photo service.
#include "core/controller.h"
#include "utils/version/app_release_model.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class HttpClient;
class KeyValueStore;

// One GET of a JSON resource relative to the service's base address.
struct JsonGetRequest {
    QString path;
    QList<QPair<QString, QString>> query;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// Sends the request through the application's REST client and gives the
// decoded reply body; a failed request throws.
using JsonGetTransport = std::function<QCoro::Task<QJsonValue>(JsonGetRequest request)>;

class AppRepository : public Controller {
    Q_OBJECT
public:
    static constexpr const char* kLatestReleasePath = "app/releases/latest";

    // `transport` unset: the one installed with setDefaultTransport, else
    // the application's REST client.
    explicit AppRepository(KeyValueStore* store = nullptr, JsonGetTransport transport = {}, QObject* parent = nullptr);
    ~AppRepository() override;

    // The REST client installs its transport here at start-up.
    static void setDefaultTransport(JsonGetTransport transport);
    static const JsonGetTransport& defaultTransport();
    // GETs through `client` (its base address, interceptor and error rules);
    // the request's own headers carry the bearer token, so a missing token
    // is no failure.
    static JsonGetTransport httpClientTransport(HttpClient& client);

    // GET "app/releases/latest" (platform "windows", channel "stable"), with
    // the stored token as bearer. Never fails: any failure, and any reply
    // that is not a well-typed release, gives AppReleaseModel::empty().
    QCoro::Task<AppReleaseModel> fetchLatestRelease();

    // The release of a decoded reply body, or empty().
    static AppReleaseModel releaseFromReply(const QJsonValue& body);

private:
    KeyValueStore* m_store;
    JsonGetTransport m_transport;
};

} // namespace zarvi
