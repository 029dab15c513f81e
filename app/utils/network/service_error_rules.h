#pragma once
#include "utils/network/http_client.h"

#include <QString>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

struct ErrorResponse;

// The failure of a catalogue, quota, rendered-photo or AI call: a plain text
// ready to show.
class ServiceError : public std::exception {
public:
    explicit ServiceError(QString message, std::optional<int> httpStatus = std::nullopt)
        : m_message(std::move(message)), m_what(m_message.toUtf8()), m_httpStatus(httpStatus)
    {
    }
    const QString& message() const { return m_message; }
    // The HTTP status of the service's answer; none when none came.
    std::optional<int> httpStatus() const { return m_httpStatus; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
    std::optional<int> m_httpStatus;
};

// How one family of calls turns a failure into the text it fails with.
struct ServiceErrorRule {
    enum class Family {
        Addon, // AddonRepository: "error.general.something_went_wrong", getTranslatedString
        Ai, // AiRepository: "general.connectionError", the text tree at the key path
    };
    Family family = Family::Addon;
    // The account test also looks for the service's Vietnamese texts of the
    // two account errors in the worked-out text.
    bool accountTestOnTexts = false;
    // Writes "Token not found, logging out user..." before passing a
    // missing-token error on.
    bool logMissingToken = false;

    // getAllAddons, getAddonDetails.
    static ServiceErrorRule catalogue() { return {Family::Addon, false, false}; }
    // getQuota, getRenderPhotos.
    static ServiceErrorRule quotaAndPhotos() { return {Family::Addon, true, false}; }
    // applyChanges, getImageProcess (logMissingToken) and cancelProcess.
    static ServiceErrorRule ai(bool logMissingToken = false) { return {Family::Ai, true, logMissingToken}; }
};

class ServiceErrors {
public:
    static inline const QString kUserNotFoundKey = QStringLiteral("error.auth.user_not_found");
    static inline const QString kInvalidTokenKey = QStringLiteral("error.auth.invalid_token");
    // The service's own Vietnamese texts of the two account errors.
    static inline const QString kUserNotFoundText = QStringLiteral("Người dùng không tồn tại");
    static inline const QString kInvalidTokenText = QStringLiteral("Token không hợp lệ");

    // Works out the error a call fails with. A ZExceptions (the missing
    // token) is passed on unchanged (rethrown); an account error signs the user out (awaited)
    // before the returned error is thrown by the caller.
    static QCoro::Task<ServiceError> map(std::exception_ptr failure, ServiceErrorRule rule);

    // Runs `call` and fails with the mapped error. `Fn` returns a QCoro::Task<T>.
    template <typename T, typename Fn>
    static QCoro::Task<T> guard(ServiceErrorRule rule, Fn call)
    {
        std::exception_ptr failure;
        try {
            co_return co_await call();
        } catch (...) {
            failure = std::current_exception();
        }
        ServiceError error = co_await map(failure, rule);
        throw error;
    }

    // The reply check of the catalogue, quota and rendered-photo calls: the
    // body's "data" when the body is an object whose "success" is true; else
    // throws "Failed to fetch <what>: <message or Unknown error>".
    static QJsonValue checkedData(const HttpResponse& response, const QString& what);

    // The text of a failure for the debug log and job records: the message
    // of a ServiceError or ZExceptions, another exception's what(), else
    // "unknown error".
    static QString failureText(const std::exception_ptr& failure);

    // The text the account test and the fallbacks look at.
    static bool isAccountError(const QString& i18nKey);
    static bool mentionsAccountError(const QString& text);
};

} // namespace zarvi
