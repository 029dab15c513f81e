#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <stdexcept>

// Reading the service's JSON replies. Two kinds of reader use these:
// strict readers fail with JsonTypeError when a member has another type
// than the record states; tolerant readers use the lenient conversions.
// "Present" means present and not null throughout: null and absent read the
// same, but a record keeps null apart from absent where it says so.
namespace zarvi::json {

class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool present(const QJsonObject& object, const QString& key);
// The first of `keys` that is present, or nothing.
std::optional<QJsonValue> firstPresent(const QJsonObject& object, std::initializer_list<QString> keys);

QString typeName(const QJsonValue& value);
[[noreturn]] void typeError(const QString& key, const char* expected, const QJsonValue& got);

// Strict members: absent or null gives nothing (or the fallback), a value of
// the stated type is taken, anything else throws.
std::optional<QString> optString(const QJsonObject& object, const QString& key);
QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback = {});
QString requiredString(const QJsonObject& object, const QString& key);
// Numbers are truncated; one beyond the 64-bit range (or not finite) is a
// type error like any other value of the wrong kind.
std::optional<qint64> optInt(const QJsonObject& object, const QString& key);
qint64 intOr(const QJsonObject& object, const QString& key, qint64 fallback);
qint64 requiredInt(const QJsonObject& object, const QString& key);
std::optional<bool> optBool(const QJsonObject& object, const QString& key);
bool boolOr(const QJsonObject& object, const QString& key, bool fallback);
bool requiredBool(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optObject(const QJsonObject& object, const QString& key);
std::optional<QJsonArray> optArray(const QJsonObject& object, const QString& key);
// An element that must be an object.
QJsonObject objectElement(const QJsonValue& value, const QString& context);
// A list that must hold numbers only.
QList<double> numberList(const QJsonValue& value, const QString& key);

// Lenient conversions.
// The value's text form: texts as they are, whole numbers without a
// fraction, truth values "true"/"false", null "null", lists and objects as
// compact JSON.
QString textForm(const QJsonValue& value);
// A number truncated (nothing when beyond the 64-bit range), else its text
// form parsed as an integer, else nothing.
std::optional<qint64> lenientInt(const QJsonValue& value);

// Writers for the JSON forms.
QJsonValue orNull(const std::optional<QString>& value);
QJsonValue orNull(const std::optional<qint64>& value);
QJsonValue orNull(const std::optional<double>& value);
QJsonValue orNull(const std::optional<bool>& value);
QJsonValue orNull(const std::optional<QJsonObject>& value);
QJsonValue orNull(const std::optional<QJsonValue>& value);
QJsonArray numbers(const QList<double>& values);
// "null" for nothing, the text form otherwise (for the records' text forms).
QString show(const std::optional<QString>& value);
QString show(const std::optional<qint64>& value);

} // namespace zarvi::json
