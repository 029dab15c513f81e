#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <vector>

namespace zarvi::local_service {

class StatusPublisher;

// One request as the service received it, for tests to read.
struct LoggedRequest {
    QString method; // "GET", "POST", …
    QString path; // decoded, without the leading "/" ("ai-addons/quota")
    QString rawPath; // as sent, percent-encoding kept, without the leading "/"
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Header value by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QJsonObject jsonBody() const;
};

// The photo service's REST API, served on 127.0.0.1 for the run command and
// the tests. Replies use the service's envelope: {"success": true, "data": …}
// or {"success": false, "error": {"code", "message", "i18nKey", "timestamp"}}.
//
// Besides its routes it has the switches tests need: maintenance (every
// path but "health" and "maintenance" answers like the service under
// maintenance), scripted replies per path (failures or fixed answers), and
// stalls (requests held without an answer). Every request is logged.
class LocalPhotoService : public QObject {
    Q_OBJECT
public:
    enum class Maintenance {
        Off,
        Forbidden, // 403 with an error object naming maintenance
        Unavailable, // 503 with an error object naming maintenance
        BodyOnly, // 500 whose "error" and "message" texts name maintenance
    };

    explicit LocalPhotoService(QObject* parent = nullptr);
    ~LocalPhotoService() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when it cannot.
    bool start(quint16 port = 0);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/", the API base address clients use.
    QUrl baseUrl() const;

    QHttpServer& server() { return *m_server; }
    // Job and face-detect status on the message broker (off until given a broker).
    StatusPublisher& statusPublisher() { return *m_publisher; }

    static QHttpServerResponse ok(const QJsonValue& data = QJsonValue());
    // `code` becomes a number when it is one ("2210"), else it stays a text.
    static QHttpServerResponse fail(QHttpServerResponse::StatusCode status, const QString& code, const QString& message,
                                    const QString& i18nKey = {});
    static QHttpServerResponse fail(QHttpServerResponse::StatusCode status, int code, const QString& message,
                                    const QString& i18nKey = {}, const QJsonObject& data = {});
    // The service's error object.
    static QJsonObject errorObject(int code, const QString& message, const QString& i18nKey = {},
                                   const QJsonObject& data = {});
    static QJsonObject failureBody(int code, const QString& message, const QString& i18nKey = {},
                                   const QJsonObject& data = {});

    // ---- switches
    void setMaintenance(Maintenance mode) { m_maintenance = mode; }
    Maintenance maintenance() const { return m_maintenance; }

    // The next `times` requests to `path` (any method; "*" for every path)
    // get this reply instead of the route's; -1 until cleared. A JSON value
    // is sent as JSON (null sends an empty body).
    void script(const QString& path, int status, const QJsonValue& body, int times = -1);
    void scriptRaw(const QString& path, int status, const QByteArray& body, const QByteArray& mimeType, int times = -1);
    // A failure in the service's envelope.
    void failNext(const QString& path, int status, int code, const QString& message, const QString& i18nKey = {},
                  int times = 1);

    // Requests to `path` ("*": all) are held without an answer.
    void setStalled(const QString& path, bool stalled = true);
    int stalledCount() const;
    // Answers every held request with `status` and the envelope's failure.
    void releaseStalled(int status = 504);
    // Answers every held request with `body` (a reply that arrives late).
    void releaseStalledWith(int status, const QJsonObject& body);

    void clearSwitches();

    // ---- activity log
    // One line per request (method, path, status, time taken) and per job
    // step goes to `sink` (none: nothing is written). Never a header, a
    // query or a body: those carry the tokens and passwords.
    void setActivityLog(std::function<void(const QString&)> sink) { m_activity = std::move(sink); }
    void logActivity(const QString& line) const
    {
        if (m_activity)
            m_activity(line);
    }
    // The answer to the request being handled now has this status.
    void noteAnswer(int status);
    // The request being handled now is answered later, once work off the
    // serving thread is done; its log line is written then.
    struct LaterAnswer {
        QString method;
        QString path;
        qint64 startNs = 0;
    };
    LaterAnswer answerLater();
    void noteLateAnswer(const LaterAnswer& later, int status);

    // ---- request log
    const QList<LoggedRequest>& requestLog() const { return m_log; }
    QList<LoggedRequest> requestsTo(const QString& path) const;
    void clearRequestLog() { m_log.clear(); }

signals:
    void requestReceived(const QString& path);

private:
    struct Scripted {
        QString path;
        int status;
        QByteArray body;
        QByteArray mimeType;
        int remaining;
    };
    struct Held;
    enum class Decision { Pass, Maintenance, Stall, Script };
    friend class GateRule;

    // Logs the request and decides whether a switch answers it.
    bool gate(const class QHttpServerRequest& request);
    void answerGated(const class QHttpServerRequest& request, class QHttpServerResponder&& responder);

    std::unique_ptr<QHttpServer> m_server;
    std::unique_ptr<StatusPublisher> m_publisher;
    quint16 m_port = 0;
    Maintenance m_maintenance = Maintenance::Off;
    QList<Scripted> m_scripted;
    QStringList m_stalledPaths;
    std::vector<std::unique_ptr<Held>> m_held;
    QList<LoggedRequest> m_log;
    std::function<void(const QString&)> m_activity;
    void logAnswer(const QString& method, const QString& path, qint64 startNs, int status) const;

    // The request being handled: requests are answered one at a time, in
    // the server's own call, unless a switch holds them or their answer
    // waits for a worker.
    struct Current {
        QString method;
        QString path;
        qint64 startNs = 0;
        bool answered = true;
    } m_current;
    QElapsedTimer m_clock;
    Decision m_decision = Decision::Pass;
    int m_scriptIndex = -1;
};

} // namespace zarvi::local_service
