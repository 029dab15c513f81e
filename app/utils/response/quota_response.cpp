#include "utils/response/quota_response.h"

#include "utils/response/json_reader.h"

#include <QJsonDocument>

namespace zarvi {

DailyQuota DailyQuota::fromJson(const QJsonObject& json)
{
    return {json::optInt(json, QStringLiteral("limit")), json::optInt(json, QStringLiteral("used")),
            json::optInt(json, QStringLiteral("remaining")), json::optString(json, QStringLiteral("reset_at"))};
}

QJsonObject DailyQuota::toJson() const
{
    return {{QStringLiteral("limit"), json::orNull(limit)},
            {QStringLiteral("used"), json::orNull(used)},
            {QStringLiteral("remaining"), json::orNull(remaining)},
            {QStringLiteral("reset_at"), json::orNull(resetTime)}};
}

QString DailyQuota::toString() const
{
    return QStringLiteral("DailyQuota(limit: %1, used: %2)").arg(json::show(limit), json::show(used));
}

ConcurrentQuota ConcurrentQuota::fromJson(const QJsonObject& json)
{
    return {json::optInt(json, QStringLiteral("limit")), json::optInt(json, QStringLiteral("in_progress")),
            json::optInt(json, QStringLiteral("available"))};
}

QJsonObject ConcurrentQuota::toJson() const
{
    return {{QStringLiteral("limit"), json::orNull(limit)},
            {QStringLiteral("in_progress"), json::orNull(inProgress)},
            {QStringLiteral("available"), json::orNull(available)}};
}

QuotaData QuotaData::fromJson(const QJsonObject& json)
{
    QuotaData data;
    if (const auto daily = json::optObject(json, QStringLiteral("daily")))
        data.daily = DailyQuota::fromJson(*daily);
    if (const auto concurrent = json::optObject(json, QStringLiteral("concurrent")))
        data.concurrent = ConcurrentQuota::fromJson(*concurrent);
    if (const auto exports = json::optObject(json, QStringLiteral("export")))
        data.exportQuota = DailyQuota::fromJson(*exports);
    return data;
}

QJsonObject QuotaData::toJson() const
{
    return {
        {QStringLiteral("daily"), daily ? QJsonValue(daily->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("concurrent"), concurrent ? QJsonValue(concurrent->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("export"), exportQuota ? QJsonValue(exportQuota->toJson()) : QJsonValue(QJsonValue::Null)}};
}

QuotaResponse QuotaResponse::fromJson(const QJsonObject& json)
{
    QuotaResponse response;
    response.success = json::requiredBool(json, QStringLiteral("success"));
    if (const auto data = json::optObject(json, QStringLiteral("data")))
        response.data = QuotaData::fromJson(*data);
    return response;
}

QJsonObject QuotaResponse::toJson() const
{
    return {{QStringLiteral("success"), success},
            {QStringLiteral("data"), data ? QJsonValue(data->toJson()) : QJsonValue(QJsonValue::Null)}};
}

QString QuotaResponse::toString() const
{
    const QString shown =
        data ? QString::fromUtf8(QJsonDocument(data->toJson()).toJson(QJsonDocument::Compact)) : QStringLiteral("null");
    return QStringLiteral("QuotaResponse(success: %1, data: %2)")
        .arg(success ? QStringLiteral("true") : QStringLiteral("false"), shown);
}

} // namespace zarvi
