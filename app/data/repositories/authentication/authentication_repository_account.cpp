// The account pages' calls of the session repository: sign-up, the e-mail
// code of the sign-up and of the forgotten password, the password reset, and
// the code confirmations of a new password, e-mail address or phone number.
#include "data/repositories/authentication/authentication_repository.h"

#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/http_client.h"
#include "utils/network/request_error.h"
#include "utils/storage/key_value_store.h"

#include <QPointer>

namespace zarvi {
namespace {

QString unexpected(const QString& failure)
{
    return QStringLiteral("Unexpected error occurred: ") + failure;
}

bool successOf(const QJsonObject& body)
{
    const QJsonValue value = body.value(QStringLiteral("success"));
    return value.isBool() && value.toBool();
}

bool hasData(const QJsonObject& body)
{
    const QJsonValue data = body.value(QStringLiteral("data"));
    return !data.isNull() && !data.isUndefined();
}

} // namespace

QCoro::Task<QJsonObject> AuthenticationRepository::accountPageCall(QString path, QJsonObject body, bool authorize)
{
    RequestOptions options;
    options.authorize = authorize;
    try {
        auto request = m_client->send(HttpMethod::Post, path, RequestBody::fromJson(body), options);
        const HttpResponse response = co_await request;
        co_return response.data.toObject();
    } catch (const RequestError& error) {
        std::optional<QString> text;
        try {
            text = accountFailureText(error);
        } catch (const std::exception& e) {
            throw ZApiException(unexpected(QString::fromUtf8(e.what())));
        }
        throw ZApiException(*text);
    } catch (const ZExceptions& e) {
        // The missing token of the signed-in confirmations.
        throw ZApiException(unexpected(e.message));
    } catch (const std::exception& e) {
        throw ZApiException(unexpected(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<QJsonObject> AuthenticationRepository::registerDBWithEmailAndPassword(QString email, QString password,
                                                                                  QString displayName,
                                                                                  QString phoneNumber)
{
    auto call = accountPageCall(QStringLiteral("auth/signup"),
                                QJsonObject{{QStringLiteral("email"), email},
                                            {QStringLiteral("password"), password},
                                            {QStringLiteral("displayName"), displayName},
                                            {QStringLiteral("phoneNumber"), phoneNumber}},
                                false);
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::sendCodeVerification(QString email)
{
    auto call = accountPageCall(QStringLiteral("auth/send-verification-email"),
                                QJsonObject{{QStringLiteral("email"), email},
                                            {QStringLiteral("type"), QStringLiteral("verify-email")},
                                            {QStringLiteral("language"), ShellServices::languageCode()}},
                                false);
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::verifyVerificationCode(QString email, QString code)
{
    auto call = accountPageCall(QStringLiteral("auth/verify-verification-code"),
                                QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}}, false);
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::resendVerifyCode(QString email)
{
    auto call = accountPageCall(QStringLiteral("auth/resend-verification-code"),
                                QJsonObject{{QStringLiteral("email"), email}}, false);
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::resetPassword(QString email)
{
    auto call = accountPageCall(QStringLiteral("auth/reset-password"),
                                QJsonObject{{QStringLiteral("email"), email},
                                            {QStringLiteral("type"), QStringLiteral("reset-password")},
                                            {QStringLiteral("language"), ShellServices::languageCode()}},
                                false);
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::confirmResetPassword(QString email, QString newPassword)
{
    auto call = accountPageCall(QStringLiteral("auth/confirm-reset-password"),
                                QJsonObject{{QStringLiteral("email"), email},
                                            {QStringLiteral("new_password"), newPassword}},
                                false);
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::confirmChangePassword(QString code, QString newPassword)
{
    auto call = accountPageCall(QStringLiteral("auth/confirm-change-password"),
                                QJsonObject{{QStringLiteral("code"), code},
                                            {QStringLiteral("new_password"), newPassword}},
                                true);
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::confirmContactChange(QString path, QJsonObject request)
{
    QPointer<AuthenticationRepository> self(this);
    auto call = accountPageCall(path, request, true);
    QJsonObject body = co_await call;
    if (!self)
        co_return body;
    // A reply with a success status: the stored user follows the change.
    if (successOf(body) && hasData(body)) {
        m_store->write(kCurrentUserKey, body.value(QStringLiteral("data")));
    } else {
        auto reading = getUserInfo();
        (void)co_await reading;
    }
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::confirmChangeEmail(QString newEmail, QString code)
{
    auto call = confirmContactChange(QStringLiteral("auth/confirm-change-email"),
                                     QJsonObject{{QStringLiteral("new_email"), newEmail}, {QStringLiteral("code"), code}});
    QJsonObject body = co_await call;
    co_return body;
}

QCoro::Task<QJsonObject> AuthenticationRepository::confirmUpdatePhone(QString phoneNumber, QString code)
{
    auto call = confirmContactChange(QStringLiteral("auth/confirm-update-phone"),
                                     QJsonObject{{QStringLiteral("phone_number"), phoneNumber},
                                                 {QStringLiteral("code"), code}});
    QJsonObject body = co_await call;
    co_return body;
}

} // namespace zarvi
