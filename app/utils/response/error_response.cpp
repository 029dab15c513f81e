/*
 * Reads and writes the service's error object, keeping code, timestamp and data optional while
 * message and i18nKey are plain texts that can be used without a check.
 */
#include "utils/response/error_response.h"

#include "utils/response/json_reader.h"

namespace zarvi {

ErrorResponse ErrorResponse::fromJson(const QJsonObject& json)
{
    ErrorResponse error;
    error.code = json::optInt(json, QStringLiteral("code"));
    error.message = json::stringOr(json, QStringLiteral("message"));
    error.i18nKey = json::stringOr(json, QStringLiteral("i18nKey"));
    error.timestamp = json::optString(json, QStringLiteral("timestamp"));
    error.data = json::optObject(json, QStringLiteral("data"));
    return error;
}

QJsonObject ErrorResponse::toJson() const
{
    // Absent optional members are written as null rather than left out, so the output has the same
    // five members each time.
    return {{QStringLiteral("code"), json::orNull(code)},
            {QStringLiteral("message"), message},
            {QStringLiteral("i18nKey"), i18nKey},
            {QStringLiteral("timestamp"), json::orNull(timestamp)},
            {QStringLiteral("data"), json::orNull(data)}};
}

} // namespace zarvi
