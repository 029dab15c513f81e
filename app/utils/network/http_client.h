#pragma once
#include "core/cancel_token.h"
#include "utils/network/request_error.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace zarvi {

class KeyValueStore;

enum class HttpMethod { Get, Post, Put, Patch, Delete };

// A multipart/form-data body. File parts are streamed from disk while the
// request is sent; they are never read into memory as a whole.
struct MultipartBody {
    struct Field {
        QString name;
        QString value;
    };
    struct File {
        QString name; // form field, e.g. "files"
        QString path; // local file
        QString fileName; // name sent to the service; the path's file name when empty
        QByteArray mimeType; // guessed from the name when empty
    };
    QList<Field> fields;
    QList<File> files;
};

struct RequestBody {
    enum class Type { None, Json, Multipart };
    Type type = Type::None;
    QJsonValue json;
    MultipartBody multipart;

    static RequestBody none() { return {}; }
    static RequestBody fromJson(QJsonValue value) { return {Type::Json, std::move(value), {}}; }
    static RequestBody fromMultipart(MultipartBody body) { return {Type::Multipart, {}, std::move(body)}; }
};

// Per-request options. The interceptor reads the first three; the others
// shape the request itself.
struct RequestOptions {
    // A success notification when the request succeeds, titled with the
    // text "success.title", with `successMessage` (or the title) as message.
    bool showSuccess = false;
    std::optional<QString> successMessage;
    // Keeps the reply body out of the debug log.
    bool skipResponseDataLog = false;
    // Keeps the reply body as bytes instead of decoding it.
    bool rawBytes = false;
    // Reads "token" from the key-value store and sends it as a bearer token;
    // the call fails before any request with ZExceptions::fromCode when no
    // token is stored.
    bool authorize = true;
    // Sends the "app-version" header (when the version is not empty) and
    // writes the curl-style debug request line.
    bool sendAppVersion = false;
    // Time-outs in milliseconds; unset means the connection's default,
    // 0 means none.
    std::optional<qint64> connectTimeoutMs;
    std::optional<qint64> sendTimeoutMs;
    std::optional<qint64> receiveTimeoutMs;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Which statuses complete the request; 200 to 299 when unset.
    std::function<bool(int status)> validateStatus;
    // The owner's token: the reply is aborted when it is cancelled, and no
    // request is made once it is. Unset: the token current when the
    // request starts (a request scope's, while it runs a call of its
    // owner), or none.
    std::shared_ptr<CancelToken> cancel;
};

// The one REST connection of the application to the photo service: base
// address, time-outs, default JSON content type, the bearer token read from
// the key-value store at every call, and one interceptor that refuses
// requests during maintenance, starts a forced maintenance check on replies
// that look like maintenance, shows the requested success notification and
// writes the development debug lines. Everything runs on the UI thread.
class HttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kConnectTimeoutMs = 60000;
    static constexpr qint64 kReceiveTimeoutMs = 60000;
    static constexpr qint64 kUploadTimeoutMs = 180000;
    static inline const QString kMaintenanceRefusal = QStringLiteral("System maintenance is active");

    // The application's client, made at its first use.
    static HttpClient& instance();

    // A client of its own (tests point it at the local service).
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    void setBaseUrl(const QUrl& url) { m_baseUrl = url; }
    QUrl baseUrl() const { return m_baseUrl; }
    // AppConfig.appVersion: the stored version, " (dev)" appended in development.
    // Read at every request (the installed version is recorded at start-up).
    void setAppVersionSource(std::function<QString()> source) { m_appVersionSource = std::move(source); }
    void setAppVersion(const QString& version)
    {
        m_appVersionSource = [version] { return version; };
    }
    QString appVersion() const { return m_appVersionSource ? m_appVersionSource() : QString(); }
    // Development build: the interceptor writes its debug lines.
    void setDevelopment(bool development) { m_development = development; }
    bool isDevelopment() const { return m_development; }
    // The store "token" is read from; the default store when unset.
    void setStore(KeyValueStore* store) { m_store = store; }
    KeyValueStore& store() const;

    // The stored token; a stored empty text counts as present.
    std::optional<QString> storedToken() const;
    // The base address followed by `path` (one "/" between them); absolute
    // addresses are taken as they are.
    QString fullAddress(const QString& path) const;

    QCoro::Task<HttpResponse> send(HttpMethod method, QString path, RequestBody body = {}, RequestOptions options = {});
    QCoro::Task<HttpResponse> get(QString path, RequestOptions options = {});
    QCoro::Task<HttpResponse> post(QString path, RequestBody body, RequestOptions options = {});
    QCoro::Task<HttpResponse> put(QString path, RequestBody body = {}, RequestOptions options = {});

    // Closes the connection at once: requests in flight end with a cancelled
    // request error and no request is made afterwards.
    void close();
    bool isClosed() const { return m_closed; }
    int requestsInFlight() const { return int(m_inFlight.size()); }

    // "app/releases/latest" and every path beginning "auth/": their replies
    // carry tokens or the user's record and are never logged.
    static bool isSensitivePath(const QString& path);
    // The curl-style line written before the submits, uploads and JSON
    // exports send (never with the token or the body).
    QString debugRequestLine(const QString& path, bool multipart) const;

private:
    void logLine(const QString& line) const;
    QString masked(QString text) const;
    QString maskedAddress(const QString& address) const;
    void afterReply(const QString& path, const RequestOptions& options, const HttpResponse& response);
    void afterFailure(const RequestError& error);

    QNetworkAccessManager* m_network;
    QUrl m_baseUrl;
    std::function<QString()> m_appVersionSource;
    bool m_development = false;
    KeyValueStore* m_store = nullptr;
    bool m_closed = false;
    QSet<QNetworkReply*> m_inFlight;
};

} // namespace zarvi
