/*
 * Builds a maintenance status from service JSON and later picks the text and end time to display.
 * The two readers share the helpers for text and dates but treat nulls, time zones and the enabled
 * flag differently, so a change to one does not carry over to the other. Messages end up as a list
 * of pairs, which the language lookup scans from the front.
 */
#include "data/models/maintenance_model.h"

#include "utils/helpers/checked_integer.h"
#include "utils/response/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace zarvi {

namespace {

QString textOrEmpty(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    return json::textForm(value);
}

std::optional<QDateTime> parseDate(const QJsonValue& value, bool toLocal)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QString text = json::textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The second format is tried only when the first gives no valid date. Text that neither can
    // read becomes none, so callers do not meet an invalid QDateTime.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // At UTC+7, a text of 10:00Z becomes 17:00 when toLocal is set and otherwise stays 10:00 UTC.
    return toLocal ? parsed.toLocalTime() : parsed;
}

} // namespace

MaintenanceModel MaintenanceModel::fromJson(const QJsonObject& json)
{
    MaintenanceModel model;
    const QJsonValue message = json.value(QStringLiteral("message"));
    if (message.isObject()) {
        const QJsonObject entries = message.toObject();
        // QJsonObject sorts its keys; the service's order is that of the text.
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // A null entry is left out so that the lookup can move on to another language; its
            // text form would count as a non-empty message.
            if (it.value().isNull() || it.value().isUndefined())
                continue;
            model.message.append({it.key(), json::textForm(it.value())});
        }
    } else if (message.isString()) {
        // One text serves both fallback languages of getLocalizedMessage. A message that is a
        // number or a list matches neither branch and leaves the list empty.
        model.message.append({QStringLiteral("vi"), message.toString()});
        model.message.append({QStringLiteral("en"), message.toString()});
    }
    model.enabled = json.value(QStringLiteral("enabled")).isBool() && json.value(QStringLiteral("enabled")).toBool();
    model.title = textOrEmpty(json, QStringLiteral("title"));
    model.startAt = parseDate(json.value(QStringLiteral("start_at")), true);
    model.endAt = parseDate(json.value(QStringLiteral("end_at")), true);
    return model;
}

MaintenanceModel MaintenanceModel::fromErrorBody(const QJsonObject& json, bool forceEnabled)
{
    MaintenanceModel model;
    const QJsonValue enabled = json.value(QStringLiteral("enabled"));
    // forceEnabled can only switch the status on; passing false does not override a true from the
    // body.
    model.enabled = (enabled.isBool() && enabled.toBool()) || forceEnabled;
    model.title = textOrEmpty(json, QStringLiteral("title"));
    const QJsonValue message = json.value(QStringLiteral("message"));
    if (message.isObject()) {
        const QJsonObject entries = message.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            model.message.append({it.key(), json::textForm(it.value())});
    } else {
        // Without a message, two empty entries are still added, so the list is not empty and the
        // lookup ends by returning the empty first one.
        const QString text = message.isUndefined() || message.isNull() ? QString() : json::textForm(message);
        model.message.append({QStringLiteral("vi"), text});
        model.message.append({QStringLiteral("en"), text});
    }
    model.startAt = parseDate(json.value(QStringLiteral("start_at")), false);
    model.endAt = parseDate(json.value(QStringLiteral("end_at")), false);
    return model;
}

QString MaintenanceModel::getLocalizedMessage(const QString& languageCode) const
{
    const QString code = languageCode.toLower();
    // Only the argument is lowercased, stored keys are compared as they are. For "zh" with an
    // empty "zh" entry, no "vi" and "en" set to "Down", the result is "Down". A code such as
    // "en-US" matches no "en" key at first and so tries "vi" before "en".
    for (const QString& wanted : {code, QStringLiteral("vi"), QStringLiteral("en")}) {
        for (const auto& [key, text] : message)
            if (key == wanted && !text.isEmpty())
                return text;
    }
    return message.isEmpty() ? QString() : message.first().second;
}

std::optional<QString> MaintenanceModel::getFormattedEndTime() const
{
    if (!endAt)
        return std::nullopt;
    // The time is shown in the zone endAt carries: local after fromJson, that of the text after
    // fromErrorBody.
    const QString formatted = endAt->toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return formatted.isEmpty() ? endAt->toString() : formatted;
}

} // namespace zarvi
