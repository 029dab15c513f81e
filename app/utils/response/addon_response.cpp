/*
 * Reads the status messages of server processes, whose shape varies by sender, into one struct and
 * writes them back under a single set of member names. The reader first unwraps an optional data
 * envelope, then picks each value from its alternative names, and hands the error member to a
 * separate routine that copes with objects, texts and other values. That routine belongs to the
 * base type, so other replies derived from it read their errors the same way.
 */
#include "utils/response/addon_response.h"

#include "utils/helpers/z_helper_functions.h"
#include "utils/network/network_hooks.h"
#include "utils/response/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zarvi {

MqError MqError::fromJson(const QJsonObject& json)
{
    MqError error;
    // A code the service left out or wrote as no number ("E42") is unknown:
    // the status and its message still count.
    error.code = json::lenientInt(json.value(QStringLiteral("code"))).value_or(MqError::kUnknownCode);
    error.message = json::requiredString(json, QStringLiteral("message"));
    error.i18nKey = json::optString(json, QStringLiteral("i18nKey"));
    return error;
}

QJsonObject MqError::toJson() const
{
    return {{QStringLiteral("code"), code},
            {QStringLiteral("message"), message},
            {QStringLiteral("i18nKey"), json::orNull(i18nKey)}};
}

std::optional<MqError> MqResponse::mqErrorFromJson(const QJsonValue& value)
{
    // No value means no error; a blank text below is treated likewise, so callers can test the
    // optional alone.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Recursion peels off one level per call: {"error": {"error": {"code": 5, "message":
        // "x"}}} ends with code 5 and message "x". An inner null gives no error at all.
        if (object.contains(QStringLiteral("error")))
            return mqErrorFromJson(object.value(QStringLiteral("error")));
        // A type error raised here reaches the caller, unlike in the text branch, where the text
        // itself can still serve as the message.
        return MqError::fromJson(object);
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // A text that parses to an array, or doesn't parse, skips this block and is kept as a
        // plain message.
        if (parseError.error == QJsonParseError::NoError && document.isObject()) {
            try {
                return MqError::fromJson(document.object());
            } catch (const json::JsonTypeError& unreadable) {
                // not an error object after all: keep the text
                Network::debug(QStringLiteral("[AddonResponse] error text is no error object: ") +
                               QString::fromUtf8(unreadable.what()));
            }
        }
        // The trimmed text becomes the message, so "timeout" is still reported, with code -1
        // because no number came with it.
        return MqError{-1, text, std::nullopt};
    }
    return MqError{-1, json::textForm(value), std::nullopt};
}

AddonResult AddonResult::fromJson(const QJsonObject& json)
{
    // Filled by position, so the order must follow the struct's fields: image URL, then scale.
    return {json::optString(json, QStringLiteral("image_url")), json::optInt(json, QStringLiteral("scale"))};
}

QJsonObject AddonResult::toJson() const
{
    return {{QStringLiteral("image_url"), json::orNull(imageUrl)}, {QStringLiteral("scale"), json::orNull(scale)}};
}

AddonResponse AddonResponse::fromJson(const QJsonObject& outer)
{
    QJsonObject json = outer;
    // From here on the inner object replaces the outer one, so members beside data are ignored
    // except for success.
    if (outer.value(QStringLiteral("data")).isObject()) {
        json = outer.value(QStringLiteral("data")).toObject();
        // The outer success flag is carried in only when the inner object has none of its own; the
        // inner one wins if both are there.
        if (!json::present(json, QStringLiteral("success")) && outer.contains(QStringLiteral("success")))
            json.insert(QStringLiteral("success"), outer.value(QStringLiteral("success")));
    }
    AddonResponse response;
    // Names are listed in order of preference, and the field stays empty when none is present,
    // which keeps "unknown" apart from 0 percent.
    if (const auto progress = json::firstPresent(
            json, {QStringLiteral("progress"), QStringLiteral("percentage"), QStringLiteral("progress_percent")}))
        response.progress = ZHelperFunctions::parseProgress(*progress);
    if (const auto id =
            json::firstPresent(json, {QStringLiteral("process_id"), QStringLiteral("processId"), QStringLiteral("id")}))
        response.processId = json::textForm(*id);
    // Without a status in the message, the default "pending" from the base struct stands.
    if (json::present(json, QStringLiteral("status")))
        response.status = json::textForm(json.value(QStringLiteral("status")));
    response.serviceName = json::firstPresent(json, {QStringLiteral("service_name"), QStringLiteral("serviceName")});
    response.estimatedTime =
        json::firstPresent(json, {QStringLiteral("estimated_time"), QStringLiteral("estimatedTime")});
    if (const auto photos = json::optArray(json, QStringLiteral("photo"))) {
        QList<AddonResult> results;
        for (const QJsonValue& element : *photos)
            results.append(AddonResult::fromJson(json::objectElement(element, QStringLiteral("photo[]"))));
        response.photo = results;
    }
    response.success = json::optBool(json, QStringLiteral("success"));
    response.error = mqErrorFromJson(json.value(QStringLiteral("error")));
    return response;
}

QJsonObject AddonResponse::toJson() const
{
    // Starts as null so that a missing photo list is written differently from an empty one, which
    // becomes [].
    QJsonValue photos(QJsonValue::Null);
    if (photo) {
        QJsonArray array;
        for (const AddonResult& result : *photo)
            array.append(result.toJson());
        photos = array;
    }
    return {{QStringLiteral("process_id"), processId},
            {QStringLiteral("status"), status},
            {QStringLiteral("service_name"), json::orNull(serviceName)},
            {QStringLiteral("error"), error ? QJsonValue(error->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("estimated_time"), json::orNull(estimatedTime)},
            {QStringLiteral("photo"), photos},
            {QStringLiteral("success"), json::orNull(success)}};
}

} // namespace zarvi
