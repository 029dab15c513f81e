/*
 * Turns the loosely typed JSON of a stored user into an AuthUserProfile. tryParse turns away
 * whatever is not an object, and fromJson then passes the members one by one through tolerant
 * readers, which answer nullopt for a value they cannot use. A bad member therefore costs its own
 * field and leaves the others readable. The concurrency limit takes the longest way: a direct
 * member first, then a nested one that may itself arrive as JSON text. No state is kept between
 * calls.
 */
#include "data/models/auth_user_profile.h"

#include "utils/helpers/checked_integer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace zarvi {
namespace profile_readers {

std::optional<QString> readString(const QJsonValue& value)
{
    QString text;
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        text = value.toString();
        break;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // The magnitude is tested before the cast, because converting a double outside the range
        // of qint64 is undefined. Whole numbers below the bound print as plain digits, so 42.0
        // gives "42"; the rest keep 17 significant digits, so 1.5 gives "1.5" and 0.1 gives
        // "0.10000000000000001".
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            text = QString::number(qint64(number));
        else
            text = QString::number(number, 'g', 17);
        break;
    }
    case QJsonValue::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::Array:
        text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        break;
    case QJsonValue::Object:
        text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        break;
    }
    // Only a zero-length text counts as missing. Nothing is trimmed, so a string of blanks comes
    // back as it is.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<int> readInt(const QJsonValue& value)
{
    if (value.isDouble())
        return checkedInt(value.toDouble());
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    // The sign is taken off before the prefix is looked for, so "-0x1F" leaves "0x1F", then "1F"
    // in base 16, and ends as -31.
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    // toLongLong would itself accept a second sign or inner blanks, so "+-5" or "- 5" would pass
    // without this loop. The limit of 128 keeps out digits of other scripts, for which isDigit is
    // also true.
    for (QChar c : text) {
        const bool digit = base == 10
                               ? c.isDigit() && c.unicode() < 128
                               : (c.isDigit() && c.unicode() < 128) || QStringLiteral("abcdefABCDEF").contains(c);
        if (!digit)
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong parsed = text.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // No sign is left in the text, so parsed is never negative and negating it cannot overflow.
    // The range is tested after the sign is applied, which lets "-2147483648" through while
    // "2147483648" is refused.
    const qlonglong signedValue = negative ? -parsed : parsed;
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(signedValue);
}

std::optional<QJsonObject> asStringKeyMap(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<int> concurrentQueueLimitFromProductTypes(const QJsonValue& productTypes)
{
    // Stays unset when the value is neither an object nor a string. The text
    // {"limits":{"concurrent_queue_limit":"3"}} and the same content as a real object both end in
    // 3.
    std::optional<QJsonObject> types;
    if (productTypes.isObject()) {
        types = productTypes.toObject();
    } else if (productTypes.isString()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(productTypes.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        types = document.object();
    }
    if (!types)
        return std::nullopt;
    const QJsonValue limits = types->value(QStringLiteral("limits"));
    if (!limits.isObject())
        return std::nullopt;
    return readInt(limits.toObject().value(QStringLiteral("concurrent_queue_limit")));
}

std::optional<int> resolveAddonMaxConcurrent(const QJsonObject& user)
{
    // The test is for presence, not for a non-zero value: a direct 0 is returned as the answer,
    // while an unreadable direct value such as "abc" falls through to product_types.
    if (auto direct = readInt(user.value(QStringLiteral("addon_max_concurrent"))))
        return direct;
    return concurrentQueueLimitFromProductTypes(user.value(QStringLiteral("product_types")));
}

} // namespace profile_readers

namespace {
// The first member unless it is absent or null; then the alternative.
QJsonValue firstPresent(const QJsonObject& json, const char* first, const char* alternative)
{
    const QJsonValue value = json.value(QLatin1String(first));
    // An empty string counts as present. With "display_name" set to "" the alternative is not
    // consulted, and readString then gives none.
    if (!value.isNull() && !value.isUndefined())
        return value;
    return json.value(QLatin1String(alternative));
}
} // namespace

AuthUserProfile AuthUserProfile::fromJson(const QJsonObject& json)
{
    using namespace profile_readers;
    AuthUserProfile profile;
    profile.id = readString(json.value(QStringLiteral("id")));
    profile.email = readString(json.value(QStringLiteral("email")));
    profile.displayName = readString(firstPresent(json, "display_name", "displayName"));
    profile.phone = readString(firstPresent(json, "phone", "phone_number"));
    profile.country = readString(json.value(QStringLiteral("country")));
    profile.photoUrl = readString(json.value(QStringLiteral("photo_url")));
    profile.addonMaxConcurrent = resolveAddonMaxConcurrent(json);
    return profile;
}

std::optional<AuthUserProfile> AuthUserProfile::tryParse(const QJsonValue& stored)
{
    // An empty object still passes and yields a record with its fields unset, which differs from
    // the nullopt given for a value that is no object.
    const auto map = profile_readers::asStringKeyMap(stored);
    if (!map)
        return std::nullopt;
    return fromJson(*map);
}

} // namespace zarvi
