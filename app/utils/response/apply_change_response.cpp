/*
 * Converts the editor's apply reply, with its nested face and body images, between JSON and
 * structs. The reply reads a list of changes, each change reads up to two images, and writing
 * follows the same nesting. Since the written form is stored in undo steps and read again, the
 * member names on both sides must stay in step.
 */
#include "utils/response/apply_change_response.h"

#include "utils/response/json_reader.h"

#include <QJsonArray>

namespace zarvi {

Image Image::fromJson(const QJsonObject& json)
{
    Image image;
    // An image must have both id and url; only the face or body entry that holds it may be left
    // out.
    image.id = json::requiredString(json, QStringLiteral("id"));
    image.url = json::requiredString(json, QStringLiteral("url"));
    image.xyxy = json::numberList(json.value(QStringLiteral("xyxy")), QStringLiteral("xyxy"));
    return image;
}

QJsonObject Image::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("url"), url}, {QStringLiteral("xyxy"), json::numbers(xyxy)}};
}

Changes Changes::fromJson(const QJsonObject& json)
{
    Changes changes;
    // Either image may be missing on its own, so an edit that touched just the face leaves the
    // body empty, and toJson writes null for it.
    if (const auto face = json::optObject(json, QStringLiteral("image_face")))
        changes.faceImage = Image::fromJson(*face);
    if (const auto body = json::optObject(json, QStringLiteral("image_body")))
        changes.bodyImage = Image::fromJson(*body);
    return changes;
}

QJsonObject Changes::toJson() const
{
    return {{QStringLiteral("image_face"), faceImage ? QJsonValue(faceImage->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("image_body"), bodyImage ? QJsonValue(bodyImage->toJson()) : QJsonValue(QJsonValue::Null)}};
}

// Uses the name image_url where Image writes url, so the two JSON forms aren't interchangeable.
QJsonObject Photo::toJson() const
{
    return {{QStringLiteral("image_url"), imageUrl}, {QStringLiteral("xyxy"), json::numbers(xyxy)}};
}

ApplyChangeResponse ApplyChangeResponse::fromJson(const QJsonObject& json)
{
    ApplyChangeResponse response;
    // Required here, whereas AddonResponse falls back to an empty id and the status "pending".
    response.processId = json::requiredString(json, QStringLiteral("process_id"));
    response.status = json::requiredString(json, QStringLiteral("status"));
    if (json::present(json, QStringLiteral("service_name")))
        response.serviceName = json.value(QStringLiteral("service_name"));
    if (const auto photos = json::optArray(json, QStringLiteral("photo"))) {
        QList<Changes> changes;
        for (const QJsonValue& element : *photos)
            changes.append(Changes::fromJson(json::objectElement(element, QStringLiteral("photo[]"))));
        response.photo = changes;
    }
    response.success = json::optBool(json, QStringLiteral("success"));
    response.error = mqErrorFromJson(json.value(QStringLiteral("error")));
    return response;
}

QJsonObject ApplyChangeResponse::toJson() const
{
    // An absent list is written as null and an empty one as [], so a stored step keeps that
    // difference.
    QJsonValue photos(QJsonValue::Null);
    if (photo) {
        QJsonArray array;
        for (const Changes& changes : *photo)
            array.append(changes.toJson());
        photos = array;
    }
    return {{QStringLiteral("process_id"), processId},
            {QStringLiteral("status"), status},
            {QStringLiteral("service_name"), json::orNull(serviceName)},
            {QStringLiteral("error"), error ? QJsonValue(error->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("photo"), photos},
            {QStringLiteral("success"), json::orNull(success)}};
}

} // namespace zarvi
