// The Google identity check of the sign-in and sign-up pages: the service
// takes the identity provider's token and answers with its own token pair.
#include "data/repositories/authentication/authentication_repository.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/network/request_error.h"
#include "utils/response/error_response.h"

#include <QJsonDocument>
#include <QPointer>

namespace zarvi {

namespace {

const QString kMask = QStringLiteral("••••••");

// A text member of the reply or of its "data" object; none when absent.
std::optional<QString> replyText(const QJsonObject& body, const char* name)
{
    const QJsonValue direct = body.value(QLatin1String(name));
    if (direct.isString())
        return direct.toString();
    const QJsonValue inner = body.value(QStringLiteral("data")).toObject().value(QLatin1String(name));
    if (inner.isString())
        return inner.toString();
    return std::nullopt;
}

// The user text of a reply whose "success" is false.
QString refusalText(const QJsonObject& body)
{
    const QJsonValue error = body.value(QStringLiteral("error"));
    if (error.isObject()) {
        try {
            return AuthenticationRepository::errorMessage(ErrorResponse::fromJson(error.toObject()));
        } catch (const std::exception&) {
        }
    }
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    const QJsonValue message = body.value(QStringLiteral("message"));
    if (message.isString() && !message.toString().isEmpty())
        return message.toString();
    return Network::text(QStringLiteral("error.general.something_went_wrong"), QStringLiteral("Something went wrong."));
}

} // namespace

QCoro::Task<QJsonObject> AuthenticationRepository::verifyUserGoogle(QString token, QString email, QString phoneNumber)
{
    QPointer<AuthenticationRepository> self(this);
    const QString path = QStringLiteral("auth/verify-user-google");
    QJsonObject payload{{QStringLiteral("email"), email},
                        {QStringLiteral("token"), token},
                        {QStringLiteral("platform"), QStringLiteral("Windows")},
                        {QStringLiteral("user"),
                         QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("phoneNumber"), phoneNumber}}}};

    RequestOptions options;
    options.authorize = false;
    const QString version = m_client->appVersion();
    if (!version.isEmpty())
        options.headers.append({QByteArrayLiteral("app-version"), version.toUtf8()});

    QJsonObject echoed = payload;
    echoed.insert(QStringLiteral("token"), kMask);
    QString line = QStringLiteral("[DEBUG_PRINT] curl -X POST \"%1\" ").arg(m_client->fullAddress(path));
    if (!version.isEmpty())
        line += QStringLiteral("-H \"app-version: %1\" ").arg(version);
    line += QStringLiteral("-H \"Content-Type: application/json\" -d '%1'")
                .arg(QString::fromUtf8(QJsonDocument(echoed).toJson(QJsonDocument::Compact)));
    Network::debug(line);

    QJsonObject body;
    try {
        const HttpResponse response = co_await m_client->post(path, RequestBody::fromJson(payload), options);
        body = response.data.toObject();
    } catch (const RequestError& error) {
        throw feedbackError(error);
    } catch (const std::exception& e) {
        throw ZApiException(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(e.what()));
    }

    const QJsonValue success = body.value(QStringLiteral("success"));
    if (success.isBool() && !success.toBool())
        throw ZApiException(refusalText(body));
    const std::optional<QString> accessToken =
        replyText(body, "token") ? replyText(body, "token") : replyText(body, "access_token");
    if (!accessToken)
        throw ZApiException(QStringLiteral("Unexpected error occurred: the reply carries no token"));
    if (self)
        setupToken(*accessToken, replyText(body, "refresh_token"));
    co_return body;
}

} // namespace zarvi
