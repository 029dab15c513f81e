// The user's saved prompts: list, create, update and delete.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/user_prompt_state.h"

#include <QJsonDocument>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

// Skips seven characters, the length of "Bearer ", and looks up the trimmed rest. A request
// without the header gives an empty text here.
QString ownerOf(UserPromptState& prompts, const QHttpServerRequest& request)
{
    const QByteArray value = request.value(QByteArrayLiteral("Authorization"));
    return prompts.ownerOf(QString::fromLatin1(value.mid(7).trimmed()));
}

QString idText(const QJsonValue& value)
{
    // A JSON number is a double, and QString::number on a double would turn 1000000 into "1e+06".
    // Going through qint64 gives "1000000", which can be compared with the id in the path; a text
    // id passes unchanged.
    return value.isDouble() ? QString::number(qint64(value.toDouble())) : value.toString();
}

// The same answer for an id that exists nowhere and one that is missing from the caller's own
// list, since PUT and DELETE search that list alone.
QHttpServerResponse notFound()
{
    return failure(404, 404, QStringLiteral("Prompt not found"), QStringLiteral("error.prompt.not_found"));
}

// "name" and "content" are required texts; "tags" a list of texts; "addon"
// a text or an object.
std::optional<QHttpServerResponse> refusal(const QJsonObject& body, bool partial)
{
    for (const char* key : {"name", "content"}) {
        const QJsonValue value = body.value(QLatin1String(key));
        // A partial check excuses a key that is absent, not one that is present and unusable:
        // {"name": " "} and {"name": null} are refused for PUT as well.
        if ((!partial || !value.isUndefined()) && (!value.isString() || value.toString().trimmed().isEmpty()))
            return failure(400, 400, QStringLiteral("%1 is required").arg(QLatin1String(key)),
                           QStringLiteral("error.validation.required"));
    }
    if (body.contains(QStringLiteral("tags")) && !body.value(QStringLiteral("tags")).isArray())
        return failure(400, 400, QStringLiteral("tags must be a list"), QStringLiteral("error.validation.invalid"));
    return std::nullopt;
}

const RouteModule userPromptRoutes("user-prompts", [](LocalPhotoService& service) {
    addRoute(service, Method::Get, QStringLiteral("user-prompts"), [&service](const RouteCall& call) {
        UserPromptState& prompts = UserPromptState::of(service);
        QJsonArray list;
        for (const QJsonObject& record : prompts.promptsOf(ownerOf(prompts, call.request)))
            list.append(record);
        if (prompts.answersAsItems())
            return LocalPhotoService::ok(
                QJsonObject{{QStringLiteral("items"), list}, {QStringLiteral("total"), list.size()}});
        return LocalPhotoService::ok(list);
    });

    addRoute(service, Method::Post, QStringLiteral("user-prompts"), [&service](const RouteCall& call) {
        UserPromptState& prompts = UserPromptState::of(service);
        // A body that is no JSON object becomes an empty object here, so the check below refuses
        // it with "name is required".
        const QJsonObject body = QJsonDocument::fromJson(call.request.body()).object();
        if (std::optional<QHttpServerResponse> refused = refusal(body, false))
            return std::move(*refused);
        // Built member by member, so other members of the body are dropped. Missing tags become an
        // empty list.
        QJsonObject record{{QStringLiteral("name"), body.value(QStringLiteral("name"))},
                           {QStringLiteral("content"), body.value(QStringLiteral("content"))},
                           {QStringLiteral("tags"), body.value(QStringLiteral("tags")).toArray()}};
        if (body.contains(QStringLiteral("addon")))
            record.insert(QStringLiteral("addon"), body.value(QStringLiteral("addon")));
        return LocalPhotoService::ok(prompts.add(ownerOf(prompts, call.request), record));
    });

    addRoute(service, Method::Put, QStringLiteral("user-prompts/*"), [&service](const RouteCall& call) {
        UserPromptState& prompts = UserPromptState::of(service);
        const QJsonObject body = QJsonDocument::fromJson(call.request.body()).object();
        // Partial: a PUT may bring just the members it changes.
        if (std::optional<QHttpServerResponse> refused = refusal(body, true))
            return std::move(*refused);
        // Taken by reference, so that the inserts below change the stored record itself and not a
        // copy.
        for (QJsonObject& record : prompts.promptsOf(ownerOf(prompts, call.request))) {
            if (idText(record.value(QStringLiteral("id"))) != call.captures.value(0))
                continue;
            // A key left out of the body keeps its stored value, while {"tags": []} does empty the
            // tags.
            for (const char* key : {"name", "content", "tags"})
                if (body.contains(QLatin1String(key)))
                    record.insert(QLatin1String(key), body.value(QLatin1String(key)));
            return LocalPhotoService::ok(record);
        }
        return notFound();
    });

    addRoute(service, Method::Delete, QStringLiteral("user-prompts/*"), [&service](const RouteCall& call) {
        UserPromptState& prompts = UserPromptState::of(service);
        // The reference matters: removeAt has to shorten the stored list.
        QList<QJsonObject>& list = prompts.promptsOf(ownerOf(prompts, call.request));
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (idText(list.at(i).value(QStringLiteral("id"))) != call.captures.value(0))
                continue;
            // Returning at once after the removal means the shifted indexes are not used again.
            list.removeAt(i);
            return LocalPhotoService::ok(QJsonObject{{QStringLiteral("deleted"), true}});
        }
        return notFound();
    });
});

} // namespace
} // namespace zarvi::local_service
