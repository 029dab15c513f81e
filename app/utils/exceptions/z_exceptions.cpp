/*
 * Builds the application's exceptions from service replies and platform error codes. The two
 * ZApiException factories first reduce their different inputs to the same optional fields, then
 * let apiMessage choose the user's text. ZPlatformException instead looks its text up in a fixed
 * English table.
 */
#include "utils/exceptions/z_exceptions.h"

#include "utils/helpers/shell_services.h"
#include "utils/response/error_response.h"

#include <QJsonValue>
#include <array>
#include <utility>

namespace zarvi {

// The argument is ignored; the resulting code is "login-token-notfound" for every input.
ZExceptions ZExceptions::fromCode(const QString& /*code*/)
{
    return ZExceptions(QStringLiteral("Authentication token not found. Please login again."),
                       QStringLiteral("login-token-notfound"));
}

namespace {

QString apiMessage(const std::optional<QString>& i18nKey, const std::optional<QJsonObject>& data,
                   const QString& serverMessage, int status)
{
    // A blank key is treated as no key. If the lookup finds no translation, control falls through
    // to the server's message. Missing data is passed as an empty object.
    if (i18nKey && !i18nKey->trimmed().isEmpty()) {
        if (std::optional<QString> translated = ShellServices::translate(*i18nKey, data.value_or(QJsonObject{})))
            return *translated;
    }
    if (!serverMessage.isEmpty())
        return serverMessage;
    // Last resort: status 502 gives "Server Error (502)".
    return QStringLiteral("Server Error (%1)").arg(status);
}

} // namespace

ZApiException ZApiException::fromErrorResponse(const ErrorResponse& error, int status)
{
    std::optional<QString> i18nKey;
    // An empty key is stored as no value, so holders of the exception can test the optional alone.
    if (!error.i18nKey.isEmpty())
        i18nKey = error.i18nKey;
    std::optional<int> code;
    if (error.code)
        code = int(*error.code);
    // Computed before the return statement, which moves i18nKey away.
    const QString message = apiMessage(i18nKey, error.data, error.message, status);
    return ZApiException(message, std::move(i18nKey), code, error.data);
}

ZApiException ZApiException::fromErrorObject(const QJsonObject& error, int status)
{
    std::optional<QString> i18nKey;
    // Fields of an unexpected JSON type are treated as absent, so a malformed error object still
    // yields an exception.
    if (error.value(QLatin1String("i18nKey")).isString())
        i18nKey = error.value(QLatin1String("i18nKey")).toString();
    std::optional<int> code;
    const QJsonValue codeValue = error.value(QLatin1String("code"));
    // JSON numbers are doubles. toInt gives 0 for a number that is not whole, so 12.5 becomes code
    // 0.
    if (codeValue.isDouble())
        code = codeValue.toInt();
    std::optional<QJsonObject> data;
    if (error.value(QLatin1String("data")).isObject())
        data = error.value(QLatin1String("data")).toObject();

    const QJsonValue serverMessage = error.value(QLatin1String("message"));
    // A message that is not a string becomes empty, which leads apiMessage to the status text.
    const QString message =
        apiMessage(i18nKey, data, serverMessage.isString() ? serverMessage.toString() : QString(), status);
    return ZApiException(message, std::move(i18nKey), code, std::move(data));
}

QString ZPlatformException::message() const
{
    // Looked up on each call, so it follows later changes to the public `code` field.
    return messageForCode(code);
}

QString ZPlatformException::messageForCode(const QString& code)
{
    // The size is fixed at 14 and must change with the entries: too many won't compile, and too
    // few leave null pairs at the end.
    static const std::array<std::pair<const char*, const char*>, 14> kMessages{{
        {"INVALID_LOGIN_CREDENTIALS", "Invalid login credentials. Please double-check your information."},
        {"too-many-requests", "Too many requests. Please try again later."},
        {"invalid-argument", "Invalid argument provided to the authentication method."},
        {"invalid-password", "Incorrect password. Please try again."},
        {"invalid-phone-number", "The provided phone number is invalid."},
        {"operation-not-allowed", "The sign-in provider is disabled for your Firebase project."},
        {"session-cookie-expired", "The Firebase session cookie has expired. Please sign in again."},
        {"uid-already-exists", "The provided user ID is already in use by another user."},
        {"sign_in_failed", "Sign-in failed. Please try again."},
        {"network-request-failed", "Network request failed. Please check your internet connection."},
        {"internal-error", "Internal error. Please try again later."},
        {"invalid-verification-code", "Invalid verification code. Please enter a valid code."},
        {"invalid-verification-id", "Invalid verification ID. Please request a new verification code."},
        {"quota-exceeded", "Quota exceeded. Please try again later."},
    }};
    // The code must match exactly, including letter case. The table mixes styles such as
    // "sign_in_failed" and "invalid-password".
    for (const auto& [known, text] : kMessages) {
        if (code == QLatin1String(known))
            return QString::fromUtf8(text);
    }
    return QStringLiteral("An unexpected platform error occurred. Please try again.");
}

} // namespace zarvi
