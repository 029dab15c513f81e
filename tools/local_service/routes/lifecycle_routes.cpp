/*
 * Answers GET /maintenance, /app/releases/latest and /loading-messages from one LifecycleRoutes
 * object per service. The route handlers keep a pointer to that object and ask it for a Reply at
 * request time, so a setter called between two requests changes the second answer without
 * registering anything again. A fixed Reply, when one is stored, wins; otherwise the answer is
 * built from the service's maintenance switch, the release object or the message set. Replies stay
 * plain status, body and MIME type until answer() turns them into HTTP responses.
 */
#include "tools/local_service/routes/lifecycle_routes.h"

#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>

namespace zarvi::local_service {

namespace {

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray envelope(const QJsonValue& data)
{
    return json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

QHttpServerResponse answer(const LifecycleRoutes::Reply& reply)
{
    const auto status = QHttpServerResponse::StatusCode(reply.status);
    // An empty body takes the status-only constructor, so the reply's MIME type is left unused and
    // the client gets a bare status.
    if (reply.body.isEmpty())
        return QHttpServerResponse(status);
    return QHttpServerResponse(reply.mimeType, reply.body, status);
}

QJsonObject message(const QString& id, const QString& phase, int order, const QString& en, const QString& vi,
                    const QString& zh)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("phase"), phase},
                       {QStringLiteral("sort_order"), order},
                       {QStringLiteral("content"), QJsonObject{{QStringLiteral("en"), en},
                                                               {QStringLiteral("vi"), vi},
                                                               {QStringLiteral("zh-CN"), zh}}}};
}

const RouteModule lifecycleRoutes("lifecycle", [](LocalPhotoService& service) {
    // The handlers can hold this raw pointer because the object is a child of the service and
    // lives until the service deletes its children.
    LifecycleRoutes* state = &LifecycleRoutes::of(service);
    service.server().route(QStringLiteral("/maintenance"), QHttpServerRequest::Method::Get,
                           [state] { return answer(state->maintenanceReply()); });
    service.server().route(QStringLiteral("/app/releases/latest"), QHttpServerRequest::Method::Get,
                           [state](const QHttpServerRequest& request) {
                               // A missing query item reads as an empty string, so a request
                               // without "platform" or "channel" does not match the default
                               // release and gets 404.
                               const QUrlQuery query = request.query();
                               return answer(state->releaseReply(query.queryItemValue(QStringLiteral("platform")),
                                                                 query.queryItemValue(QStringLiteral("channel"))));
                           });
    service.server().route(QStringLiteral("/loading-messages"), QHttpServerRequest::Method::Get,
                           [state] { return answer(state->loadingMessagesReply()); });
});

} // namespace

// The service becomes the QObject parent and so the owner. The three optional replies start empty,
// which means maintenance follows the switch, and the release and messages come from the defaults
// set here.
LifecycleRoutes::LifecycleRoutes(LocalPhotoService& service)
    : QObject(&service),
      m_service(service),
      m_release(releaseObject(QStringLiteral("1.21.1"))),
      m_messages(messageSet(QStringLiteral("1")))
{
    // of() finds the object by this name. If the two strings differed, each call of of() would
    // make a new object, and setters would change another one than the routes read.
    setObjectName(QStringLiteral("lifecycle-routes"));
}

LifecycleRoutes& LifecycleRoutes::of(LocalPhotoService& service)
{
    // Looks only at the service's direct children. When none is found, the new object is not
    // leaked, as its constructor hands it to the service.
    if (auto* existing =
            service.findChild<LifecycleRoutes*>(QStringLiteral("lifecycle-routes"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new LifecycleRoutes(service);
}

void LifecycleRoutes::setMaintenanceStatus(const QJsonObject& status)
{
    // Stays in force, whatever the service's switch says, until another setter replaces it or
    // followMaintenanceSwitch() clears it.
    m_maintenance = Reply{200, envelope(status)};
}

void LifecycleRoutes::setMaintenanceOff()
{
    // Pins the "off" answer, unlike followMaintenanceSwitch(): with the switch on Forbidden this
    // still gives 200, not 403.
    setMaintenanceStatus(QJsonObject{{QStringLiteral("enabled"), false}});
}

void LifecycleRoutes::setMaintenanceOn(const QString& title, const QJsonValue& message, const QString& endAt)
{
    QJsonObject status{{QStringLiteral("enabled"), true}};
    // Fields without a value are left out of the object instead of being sent empty, so the
    // defaults give a status with "enabled" alone.
    if (!title.isEmpty())
        status.insert(QStringLiteral("title"), title);
    // The default argument {} is a null QJsonValue, so the isNull() test is the one that catches
    // an omitted message. The value may be a string or an object and is inserted as it is.
    if (!message.isUndefined() && !message.isNull())
        status.insert(QStringLiteral("message"), message);
    if (!endAt.isEmpty())
        status.insert(QStringLiteral("end_at"), endAt);
    setMaintenanceStatus(status);
}

void LifecycleRoutes::setMaintenanceReply(int status, const QByteArray& body, const QByteArray& mimeType)
{
    // The body goes out unchanged, with no success envelope around it, so broken JSON or an empty
    // body can be answered too.
    m_maintenance = Reply{status, body, mimeType};
}

LifecycleRoutes::Reply LifecycleRoutes::maintenanceReply() const
{
    if (m_maintenance)
        return *m_maintenance;
    const QString text = QStringLiteral("The service is under maintenance. Please try again later.");
    switch (m_service.maintenance()) {
    case LocalPhotoService::Maintenance::Off:
        return Reply{200, envelope(QJsonObject{{QStringLiteral("enabled"), false}})};
    case LocalPhotoService::Maintenance::Forbidden:
        return Reply{403, json(LocalPhotoService::failureBody(403, text, QStringLiteral("error.system.maintenance")))};
    case LocalPhotoService::Maintenance::Unavailable:
        return Reply{503, json(LocalPhotoService::failureBody(503, text, QStringLiteral("error.system.maintenance")))};
    // Leaves the switch for the last return: status 200 with "enabled" true, so only the body
    // tells the client about the maintenance.
    case LocalPhotoService::Maintenance::BodyOnly:
        break;
    }
    return Reply{200, envelope(QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("message"), text}})};
}

QJsonObject LifecycleRoutes::releaseObject(const QString& version, const QString& buildNumber,
                                           const QJsonObject& metadata, const QJsonObject& notes)
{
    // The id and the download address are derived from the version: "1.21.1" gives the id
    // "rel-1.21.1" and a file name ending in "1.21.1.exe". Platform and channel are fixed, and
    // releaseReply() compares the query with them.
    QJsonObject release{{QStringLiteral("id"), QStringLiteral("rel-") + version},
                        {QStringLiteral("platform"), QStringLiteral("windows")},
                        {QStringLiteral("channel"), QStringLiteral("stable")},
                        {QStringLiteral("version"), version},
                        {QStringLiteral("download_url"),
                         QStringLiteral("https://download.invalid/Zarvi-") + version + QStringLiteral(".exe")},
                        {QStringLiteral("is_active"), true},
                        {QStringLiteral("metadata"), metadata},
                        {QStringLiteral("app_notes"), notes}};
    // Without a build number the key is absent, not an empty string.
    if (!buildNumber.isEmpty())
        release.insert(QStringLiteral("build_number"), buildNumber);
    return release;
}

LifecycleRoutes::Reply LifecycleRoutes::releaseReply(const QString& platform, const QString& channel) const
{
    // A fixed reply answers every platform and channel; the query is compared only when there is
    // none.
    if (m_releaseReply)
        return *m_releaseReply;
    // The isEmpty() test is needed after setNoRelease(): an empty object gives "" for platform and
    // channel, which would equal the values of a request without a query and answer 200 with an
    // empty release. The comparison is exact, so "Windows" does not match "windows".
    if (m_release.isEmpty() || platform != m_release.value(QStringLiteral("platform")).toString() ||
        channel != m_release.value(QStringLiteral("channel")).toString())
        return Reply{404, json(LocalPhotoService::failureBody(404, QStringLiteral("No release found"),
                                                              QStringLiteral("error.release.not_found")))};
    return Reply{200, envelope(m_release)};
}

QJsonObject LifecycleRoutes::messageSet(const QString& version)
{
    // The thresholds rise (4000, 12000, 60000, 90000 ms) and each rotate minimum lies below its
    // maximum, such as 4000 and 7000. Keep that order when changing a number. Only the version
    // depends on the argument.
    const QJsonObject timing{
        {QStringLiteral("phase_1_end_ms"), 4000},        {QStringLiteral("phase_2_end_ms"), 12000},
        {QStringLiteral("phase_3_rotate_min_ms"), 4000}, {QStringLiteral("phase_3_rotate_max_ms"), 7000},
        {QStringLiteral("slow_after_ms"), 60000},        {QStringLiteral("slow_rotate_min_ms"), 8000},
        {QStringLiteral("slow_rotate_max_ms"), 12000},   {QStringLiteral("long_wait_after_ms"), 90000},
        {QStringLiteral("long_wait_every_n"), 3},        {QStringLiteral("typing_speed_ms_per_char"), 30}};
    const QJsonArray messages{
        message(QStringLiteral("m1"), QStringLiteral("phase_1"), 1, QStringLiteral("Uploading your photo..."),
                QStringLiteral("Đang tải ảnh lên..."), QStringLiteral("正在上传您的照片...")),
        message(QStringLiteral("m2"), QStringLiteral("phase_2"), 1, QStringLiteral("Analysing the details..."),
                QStringLiteral("Đang phân tích chi tiết..."), QStringLiteral("正在分析细节...")),
        message(QStringLiteral("m3"), QStringLiteral("phase_3"), 1, QStringLiteral("Adding the finishing touches..."),
                QStringLiteral("Đang hoàn thiện..."), QStringLiteral("正在进行最后的润色...")),
        message(QStringLiteral("m4"), QStringLiteral("long_wait"), 1,
                QStringLiteral("Almost there, thanks for waiting."),
                QStringLiteral("Sắp xong rồi, cảm ơn bạn đã chờ."), QStringLiteral("马上就好，感谢您的耐心等待。")),
    };
    return QJsonObject{{QStringLiteral("version"), version},
                       {QStringLiteral("timing"), timing},
                       {QStringLiteral("messages"), messages}};
}

LifecycleRoutes::Reply LifecycleRoutes::loadingMessagesReply() const
{
    // The fixed reply hides m_messages without changing it; setLoadingMessages() replaces the set
    // and drops the fixed reply.
    if (m_messagesReply)
        return *m_messagesReply;
    return Reply{200, envelope(m_messages)};
}

} // namespace zarvi::local_service
