/*
 * Serves the REST API over HTTP on the loopback address and lets switches answer in place of the
 * routes. A request first meets GateRule, whose match runs gate(): it logs the request, fills
 * m_current and stores its choice in m_decision. When a switch applies, answerGated() acts on that
 * choice; otherwise the routes installed by RouteModule get their turn. Replies given at once are
 * logged through noteAnswer(), while held and later answers get their lines by other ways.
 * m_current, m_decision and m_scriptIndex describe one request and are overwritten by the next
 * gate() call.
 */
#include "tools/local_service/local_photo_service.h"

#include "tools/local_service/route_registry.h"
#include "tools/local_service/status_publisher.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>

namespace zarvi::local_service {

namespace {

// Strips every leading slash ("//a" gives "a"). Switch paths and request paths both pass through
// here, so callers may write them with or without the slash and they still compare equal.
QString withoutLeadingSlash(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

QString methodName(QHttpServerRequest::Method method)
{
    // valueToKey() gives null for a value that is no single enumerator, hence the fallback; "Get"
    // becomes "GET".
    const char* key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QString::fromLatin1(key).toUpper() : QStringLiteral("UNKNOWN");
}

QByteArray encodeJson(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isNull() || value.isUndefined())
        return {};
    // A JSON document holds only an object or an array, so a plain value is wrapped in an array
    // and the brackets are cut off: true becomes [true], then true.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

// The first rule of the router: it sees every request, logs it, and takes
// it over when a switch answers it; otherwise the routes behind it match.
class GateRule : public QHttpServerRouterRule {
public:
    GateRule(LocalPhotoService* service, const QString& pattern, QHttpServerRequest::Methods methods,
             RouterHandler handler)
        : QHttpServerRouterRule(pattern, methods, std::move(handler)), m_service(service)
    {
    }

protected:
    // Ignores the rule's path pattern and asks gate() alone, so the "/" given at registration
    // limits nothing. Matching has side effects here: each call logs a request. False lets the
    // router try the next rule.
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch*) const override
    {
        return m_service->gate(request);
    }

private:
    LocalPhotoService* m_service;
};

// Keeps the responder of a stalled request beyond the handler call. The QPointer turns null when
// the socket is deleted, which is how the release methods and stalledCount() notice a client that
// has gone.
struct LocalPhotoService::Held {
    QPointer<QTcpSocket> socket;
    std::unique_ptr<QHttpServerResponder> responder;

    ~Held()
    {
        // A responder whose connection is gone must not touch it again.
        if (!socket)
            (void)responder.release();
    }
};

// With repeated headers the first one wins. An empty result may also mean a header sent without a
// value; hasHeader() tells the two apart.
QByteArray LoggedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool LoggedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonObject LoggedRequest::jsonBody() const
{
    // A body that is not valid JSON, or whose top level is no object, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

LocalPhotoService::LocalPhotoService(QObject* parent)
    : QObject(parent), m_server(std::make_unique<QHttpServer>()), m_publisher(std::make_unique<StatusPublisher>())
{
    // Must be registered before the modules' routes: the router tries rules in order, and a route
    // placed ahead of this one would escape both the log and the switches.
    m_server->route<GateRule>(this, QStringLiteral("/"), QHttpServerRequest::Method::AnyKnown,
                              [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                                  answerGated(request, std::move(responder));
                              });
    RouteModule::installAll(*this);
    // Sees the responses that route handlers return. Replies written straight to a responder do
    // not pass here, so answerGated() and the missing handler call noteAnswer() themselves.
    m_server->afterRequest([this](QHttpServerResponse&& response) {
        noteAnswer(int(response.statusCode()));
        return std::move(response);
    });
    m_server->setMissingHandler([this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        noteAnswer(404);
        responder.write(QHttpServerResponder::StatusCode::NotFound);
    });
    m_clock.start();
}

LocalPhotoService::~LocalPhotoService()
{
    // Drops the held requests while the server still exists, before the members are destroyed.
    m_held.clear();
}

bool LocalPhotoService::start(quint16 port)
{
    const quint16 bound = m_server->listen(QHostAddress::LocalHost, port);
    // listen() reports failure as port 0; m_port then keeps its old value.
    if (bound == 0)
        return false;
    m_port = bound;
    return true;
}

QUrl LocalPhotoService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QHttpServerResponse LocalPhotoService::ok(const QJsonValue& data)
{
    QJsonObject envelope{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
    return QHttpServerResponse(envelope);
}

QJsonObject LocalPhotoService::errorObject(int code, const QString& message, const QString& i18nKey,
                                           const QJsonObject& data)
{
    QJsonObject error{{QStringLiteral("code"), code},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    // Empty optional parts are left out of the object altogether, not sent as empty values.
    if (!i18nKey.isEmpty())
        error.insert(QStringLiteral("i18nKey"), i18nKey);
    if (!data.isEmpty())
        error.insert(QStringLiteral("data"), data);
    return error;
}

QJsonObject LocalPhotoService::failureBody(int code, const QString& message, const QString& i18nKey,
                                           const QJsonObject& data)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("error"), errorObject(code, message, i18nKey, data)}};
}

QHttpServerResponse LocalPhotoService::fail(QHttpServerResponse::StatusCode status, int code, const QString& message,
                                            const QString& i18nKey, const QJsonObject& data)
{
    return QHttpServerResponse(failureBody(code, message, i18nKey, data), status);
}

QHttpServerResponse LocalPhotoService::fail(QHttpServerResponse::StatusCode status, const QString& code,
                                            const QString& message, const QString& i18nKey)
{
    bool numeric = false;
    const int number = code.toInt(&numeric);
    if (numeric)
        return fail(status, number, message, i18nKey);
    // Reached by codes that are no integer, such as "E12": the 0 is a placeholder that the insert
    // below replaces with the text.
    QJsonObject error = errorObject(0, message, i18nKey);
    error.insert(QStringLiteral("code"), code);
    return QHttpServerResponse(QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}},
                               status);
}

void LocalPhotoService::script(const QString& path, int status, const QJsonValue& body, int times)
{
    scriptRaw(path, status, encodeJson(body), QByteArrayLiteral("application/json"), times);
}

void LocalPhotoService::scriptRaw(const QString& path, int status, const QByteArray& body, const QByteArray& mimeType,
                                  int times)
{
    m_scripted.append({withoutLeadingSlash(path), status, body, mimeType, times});
}

void LocalPhotoService::failNext(const QString& path, int status, int code, const QString& message,
                                 const QString& i18nKey, int times)
{
    script(path, status, failureBody(code, message, i18nKey), times);
}

void LocalPhotoService::setStalled(const QString& path, bool stalled)
{
    const QString normalised = withoutLeadingSlash(path);
    // Removing first keeps a path in the list at most once, so a single call with false undoes any
    // number with true. A "*" entry is separate and still stalls the path; requests already held
    // stay held.
    m_stalledPaths.removeAll(normalised);
    if (stalled)
        m_stalledPaths.append(normalised);
}

int LocalPhotoService::stalledCount() const
{
    int count = 0;
    for (const auto& held : m_held)
        if (held->socket)
            ++count;
    return count;
}

void LocalPhotoService::releaseStalled(int status)
{
    std::vector<std::unique_ptr<Held>> held;
    // Taken out of the member first, so a request that stalls from now on lands in the emptied
    // list and is not part of this release.
    held.swap(m_held);
    for (auto& entry : held) {
        if (!entry->socket)
            continue;
        entry->responder->write(
            QJsonDocument(failureBody(status, QStringLiteral("The request was held and released."))),
            QHttpServerResponder::StatusCode(status));
    }
}

void LocalPhotoService::releaseStalledWith(int status, const QJsonObject& body)
{
    std::vector<std::unique_ptr<Held>> held;
    held.swap(m_held);
    for (auto& entry : held) {
        if (!entry->socket)
            continue;
        entry->responder->write(QJsonDocument(body), QHttpServerResponder::StatusCode(status));
    }
}

void LocalPhotoService::clearSwitches()
{
    // Ends the switches for coming requests only: those already held stay in m_held until a
    // release method answers them, and the request log is kept.
    m_maintenance = Maintenance::Off;
    m_scripted.clear();
    m_stalledPaths.clear();
}

QList<LoggedRequest> LocalPhotoService::requestsTo(const QString& path) const
{
    const QString normalised = withoutLeadingSlash(path);
    QList<LoggedRequest> matching;
    for (const LoggedRequest& request : m_log)
        if (request.path == normalised)
            matching.append(request);
    return matching;
}

void LocalPhotoService::noteAnswer(int status)
{
    // The first status noted for a request counts; later calls change nothing, so a request gets
    // one line here.
    if (m_current.answered)
        return;
    m_current.answered = true;
    logAnswer(m_current.method, m_current.path, m_current.startNs, status);
}

LocalPhotoService::LaterAnswer LocalPhotoService::answerLater()
{
    m_current.answered = true; // not held by a switch: its line comes with the answer
    // Returned as a copy, because m_current may describe another request by the time the answer is
    // ready.
    return {m_current.method, m_current.path, m_current.startNs};
}

void LocalPhotoService::noteLateAnswer(const LaterAnswer& later, int status)
{
    logAnswer(later.method, later.path, later.startNs, status);
}

void LocalPhotoService::logAnswer(const QString& method, const QString& path, qint64 startNs, int status) const
{
    // `startNs` must come from m_clock as well; 2500000 ns elapsed is logged as 2.5 ms.
    const double ms = double(m_clock.nsecsElapsed() - startNs) / 1e6;
    logActivity(QStringLiteral("%1 /%2 %3 %4 ms").arg(method, path).arg(status).arg(ms, 0, 'f', 1));
}

bool LocalPhotoService::gate(const QHttpServerRequest& request)
{
    // A request a switch held has no answer yet: it is said so.
    if (!m_current.answered)
        logActivity(QStringLiteral("%1 /%2 held").arg(m_current.method, m_current.path));
    LoggedRequest entry;
    entry.method = methodName(request.method());
    entry.path = withoutLeadingSlash(request.url().path());
    entry.rawPath = withoutLeadingSlash(request.url().path(QUrl::FullyEncoded));
    entry.query = request.query();
    entry.headers = request.headers();
    entry.body = request.body();
    m_log.append(entry);
    m_current = Current{entry.method, entry.path, m_clock.nsecsElapsed(), false};
    // Emitted before the switches are read, so a directly connected slot can still set a switch
    // for this very request.
    emit requestReceived(entry.path);

    const QString& path = entry.path;
    m_decision = Decision::Pass;
    // Switches rank as maintenance, stall, script. The two exempt paths skip only the first check
    // and can still be stalled or scripted.
    if (m_maintenance != Maintenance::Off && path != QLatin1String("health") && path != QLatin1String("maintenance")) {
        m_decision = Decision::Maintenance;
        return true;
    }
    if (m_stalledPaths.contains(path) || m_stalledPaths.contains(QStringLiteral("*"))) {
        m_decision = Decision::Stall;
        return true;
    }
    // Recency outranks precision: a "*" script added after one for "health" answers "health" too.
    for (int i = m_scripted.size() - 1; i >= 0; --i) { // the latest script wins
        const Scripted& scripted = m_scripted.at(i);
        if (scripted.path == path || scripted.path == QLatin1String("*")) {
            m_decision = Decision::Script;
            m_scriptIndex = i;
            return true;
        }
    }
    return false;
}

void LocalPhotoService::answerGated(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    switch (m_decision) {
    case Decision::Maintenance: {
        const QString message = QStringLiteral("The service is under maintenance. Please try again later.");
        const QString key = QStringLiteral("error.system.maintenance");
        if (m_maintenance == Maintenance::BodyOnly) {
            const QJsonObject body{{QStringLiteral("success"), false},
                                   {QStringLiteral("error"), QStringLiteral("MAINTENANCE in progress")},
                                   {QStringLiteral("message"), message}};
            noteAnswer(500);
            responder.write(QJsonDocument(body), QHttpServerResponder::StatusCode::InternalServerError);
        } else {
            const int status = m_maintenance == Maintenance::Forbidden ? 403 : 503;
            noteAnswer(status);
            responder.write(QJsonDocument(failureBody(status, message, key)), QHttpServerResponder::StatusCode(status));
        }
        return;
    }
    case Decision::Stall: {
        auto held = std::make_unique<Held>();
        // The socket is read before the responder is moved from. No noteAnswer() call follows, so
        // m_current stays unanswered and the next gate() logs the request as held.
        held->socket = responder.socket();
        held->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
        m_held.push_back(std::move(held));
        return;
    }
    case Decision::Script: {
        Scripted& scripted = m_scripted[m_scriptIndex];
        // Copied because removeAt() destroys the entry. With `times` 2 the count goes to 1, then
        // to 0, and the second reply removes the script; -1 is never counted down.
        const Scripted reply = scripted;
        if (scripted.remaining > 0 && --scripted.remaining == 0)
            m_scripted.removeAt(m_scriptIndex);
        noteAnswer(reply.status);
        if (reply.body.isEmpty())
            responder.write(QHttpServerResponder::StatusCode(reply.status));
        else
            responder.write(reply.body, reply.mimeType, QHttpServerResponder::StatusCode(reply.status));
        return;
    }
    case Decision::Pass:
        break;
    }
    Q_UNUSED(request);
    // A fallback: gate() returns false on Pass, so the router does not come here with that
    // decision.
    noteAnswer(404);
    responder.write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace zarvi::local_service
