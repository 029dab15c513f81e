#include "utils/response/json_reader.h"

#include "utils/helpers/checked_integer.h"

#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace zarvi::json {

bool present(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return !value.isUndefined() && !value.isNull();
}

std::optional<QJsonValue> firstPresent(const QJsonObject& object, std::initializer_list<QString> keys)
{
    for (const QString& key : keys)
        if (present(object, key))
            return object.value(key);
    return std::nullopt;
}

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a truth value");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

void typeError(const QString& key, const char* expected, const QJsonValue& got)
{
    throw JsonTypeError(
        QStringLiteral("\"%1\" must be %2, not %3").arg(key, QLatin1String(expected), typeName(got)).toStdString());
}

std::optional<QString> optString(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isString())
        typeError(key, "a text", value);
    return value.toString();
}

QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback)
{
    return optString(object, key).value_or(fallback);
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        typeError(key, "a text", object.value(key));
    return *optString(object, key);
}

std::optional<qint64> optInt(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        typeError(key, "a number", value);
    const std::optional<qint64> whole = checkedInt64(value.toDouble());
    if (!whole)
        throw JsonTypeError(QStringLiteral("\"%1\" must be a number within the integer range, not %2")
                                .arg(key, QString::number(value.toDouble(), 'g', 17))
                                .toStdString());
    return whole;
}

qint64 intOr(const QJsonObject& object, const QString& key, qint64 fallback)
{
    return optInt(object, key).value_or(fallback);
}

qint64 requiredInt(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        typeError(key, "a number", object.value(key));
    return *optInt(object, key);
}

std::optional<bool> optBool(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        typeError(key, "a truth value", value);
    return value.toBool();
}

bool boolOr(const QJsonObject& object, const QString& key, bool fallback)
{
    return optBool(object, key).value_or(fallback);
}

bool requiredBool(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        typeError(key, "a truth value", object.value(key));
    return *optBool(object, key);
}

std::optional<QJsonObject> optObject(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        typeError(key, "an object", value);
    return value.toObject();
}

std::optional<QJsonArray> optArray(const QJsonObject& object, const QString& key)
{
    if (!present(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        typeError(key, "a list", value);
    return value.toArray();
}

QJsonObject objectElement(const QJsonValue& value, const QString& context)
{
    if (!value.isObject())
        typeError(context, "an object", value);
    return value.toObject();
}

QList<double> numberList(const QJsonValue& value, const QString& key)
{
    if (!value.isArray())
        typeError(key, "a list of numbers", value);
    QList<double> numbers;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isDouble())
            typeError(key + QStringLiteral("[]"), "a number", element);
        numbers.append(element.toDouble());
    }
    return numbers;
}

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.007199254740992e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

std::optional<qint64> lenientInt(const QJsonValue& value)
{
    if (value.isDouble())
        return checkedInt64(value.toDouble());
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = textForm(value).trimmed().toLongLong(&ok);
    if (ok)
        return parsed;
    return std::nullopt;
}

QJsonValue orNull(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<qint64>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<bool>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<QJsonObject>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<QJsonValue>& value)
{
    return value ? *value : QJsonValue(QJsonValue::Null);
}

QJsonArray numbers(const QList<double>& values)
{
    QJsonArray array;
    for (double value : values)
        array.append(value);
    return array;
}

QString show(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

QString show(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

} // namespace zarvi::json
