#pragma once
// The application's error types. Each carries the text meant for the user in
// its fields; callers read the fields (what() gives only the type's name).
#include <QJsonObject>
#include <QString>
#include <exception>
#include <optional>

namespace zarvi {

struct ErrorResponse;

// The error of service calls: a message for the user and, for upload, export
// and job calls, the HTTP status (as text) as code.
class ZExceptions : public std::exception {
public:
    explicit ZExceptions(QString message, std::optional<QString> code = std::nullopt)
        : message(std::move(message)), code(std::move(code))
    {
    }

    // Whatever the code: the missing-token error, thrown when the key-value
    // store holds no "token" before a call that needs it.
    static ZExceptions fromCode(const QString& code);

    const char* what() const noexcept override { return "ZExceptions"; }

    QString message;
    std::optional<QString> code;
};

// The error of the account calls, built from the service's error object.
class ZApiException : public std::exception {
public:
    explicit ZApiException(QString message) : message(std::move(message)) {}
    ZApiException(QString message, std::optional<QString> i18nKey, std::optional<int> code,
                  std::optional<QJsonObject> data)
        : message(std::move(message)), i18nKey(std::move(i18nKey)), code(code), data(std::move(data))
    {
    }

    // From the service's error object ({"code", "message", "i18nKey",
    // "timestamp", "data"}) of a reply with `status`: the message is the
    // translation of "i18nKey" with "data" when one exists, else the
    // service's message, else "Server Error (<status>)".
    static ZApiException fromErrorObject(const QJsonObject& error, int status);
    static ZApiException fromErrorResponse(const ErrorResponse& error, int status);

    const char* what() const noexcept override { return "ZApiException"; }

    QString message;
    std::optional<QString> i18nKey;
    std::optional<int> code;
    std::optional<QJsonObject> data;
};

// An identity-provider platform error, identified by its code.
class ZPlatformException : public std::exception {
public:
    explicit ZPlatformException(QString code) : code(std::move(code)) {}

    // The English text of the code; a general text for codes not listed.
    QString message() const;
    static QString messageForCode(const QString& code);

    const char* what() const noexcept override { return "ZPlatformException"; }

    QString code;
};

} // namespace zarvi
