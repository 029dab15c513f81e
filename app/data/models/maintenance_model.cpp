#include "data/models/maintenance_model.h"

#include "utils/helpers/checked_integer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace zarvi {

namespace {

// The text form of any JSON value ("null" for null, compact JSON for
// objects and lists).
QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (const std::optional<qint64> whole = exactInt64(number))
            return QString::number(*whole);
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

QString textOrEmpty(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    return textForm(value);
}

std::optional<QDateTime> parseDate(const QJsonValue& value, bool toLocal)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QString text = textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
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
            if (it.value().isNull() || it.value().isUndefined())
                continue;
            model.message.append({it.key(), textForm(it.value())});
        }
    } else if (message.isString()) {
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
    model.enabled = (enabled.isBool() && enabled.toBool()) || forceEnabled;
    model.title = textOrEmpty(json, QStringLiteral("title"));
    const QJsonValue message = json.value(QStringLiteral("message"));
    if (message.isObject()) {
        const QJsonObject entries = message.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            model.message.append({it.key(), textForm(it.value())});
    } else {
        const QString text = message.isUndefined() || message.isNull() ? QString() : textForm(message);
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
    const QString formatted = endAt->toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return formatted.isEmpty() ? endAt->toString() : formatted;
}

} // namespace zarvi
