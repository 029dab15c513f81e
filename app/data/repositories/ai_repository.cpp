/*
 * Sends the AI edit, status and cancel requests through the shared HttpClient and returns the
 * decoded reply body as it came. The three public calls have one shape: a try block awaits the
 * request and returns, while a catch-all keeps the exception for guarded(). There the failure may
 * be logged, and ServiceErrors::map then turns it into the ServiceError that is thrown. No state
 * is kept between calls beyond the client reference, so the client must outlive the repository.
 */
#include "data/repositories/ai_repository.h"

#include "core/exception_text.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/network/z_api_utils.h"
#include "utils/response/error_response.h"
#include "utils/response/json_reader.h"

#include <QJsonArray>

namespace zarvi {

namespace {

QJsonArray listOf(const QList<QJsonObject>& maps)
{
    QJsonArray list;
    for (const QJsonObject& map : maps)
        list.append(map);
    return list;
}

// Whether the refusal is one of the two account errors (by key, or by the
// service's Vietnamese texts in the text the call fails with).
bool isAccountRefusal(const HttpResponse& reply)
{
    // toObject() on a non-object gives an empty object, so this lookup is harmless before the
    // shape is checked. A body such as {"error": "text"} has no error object and counts as an
    // ordinary refusal.
    const QJsonValue member = reply.data.toObject().value(QStringLiteral("error"));
    if (!reply.data.isObject() || !member.isObject())
        return false;
    try {
        const ErrorResponse error = ErrorResponse::fromJson(member.toObject());
        if (ServiceErrors::isAccountError(error.i18nKey))
            return true;
        const QString text = Network::textAt(error.i18nKey).value_or(error.message);
        return ServiceErrors::mentionsAccountError(text.isEmpty() ? error.message : text);
    } catch (const json::JsonTypeError&) {
        // An error object with wrongly typed members can't be matched to an account error, so it
        // is treated as an ordinary refusal and logged.
        return false;
    }
}

} // namespace

AiRepository::AiRepository(HttpClient& client) : m_client(client) {}

// Never yields a value: it ends in a throw, and the QJsonValue return type only lets callers write
// co_return co_await.
QCoro::Task<QJsonValue> AiRepository::guarded(Call call, std::exception_ptr failure)
{
    // The refusals that are not account errors leave their own lines first.
    withFailureAs<RequestError>(failure, [call](const RequestError& error) {
        // hasResponse() has to come first, because the later tests dereference the response.
        if (error.hasResponse() && call != Call::applyChanges && !isAccountRefusal(*error.response())) {
            const HttpResponse& reply = *error.response();
            if (call == Call::getImageProcess && reply.status == 401)
                Network::debug(QStringLiteral("Lỗi xác thực: Token đã hết hạn."));
            Network::debug(QStringLiteral("Error[") + QString::number(reply.status) + QStringLiteral("] => DATA: ") +
                           reply.bodyText());
        }
    });
    // The flag passed to the rule is false for cancelProcess alone.
    const ServiceError mapped = co_await ServiceErrors::map(failure, ServiceErrorRule::ai(call != Call::cancelProcess));
    throw mapped;
}

// Each call keeps whatever it failed with and hands it to guarded(), which
// words it as the error to show (a handler itself cannot co_await).
QCoro::Task<QJsonValue> AiRepository::applyChanges(QList<QJsonObject> data, QList<QJsonObject> services)
{
    std::exception_ptr failure;
    try {
        const QJsonObject body{{QStringLiteral("data"), listOf(data)}, {QStringLiteral("services"), listOf(services)}};
        const HttpResponse response =
            co_await m_client.post(QStringLiteral("ai/generate-ai-services"), RequestBody::fromJson(body));
        co_return response.data;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return co_await guarded(Call::applyChanges, failure);
}

QCoro::Task<QJsonValue> AiRepository::getImageProcess(QString processId)
{
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await m_client.get(ZApiUtils::imageProcess(processId));
        co_return response.data;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return co_await guarded(Call::getImageProcess, failure);
}

QCoro::Task<QJsonValue> AiRepository::cancelProcess(QString processId)
{
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await m_client.put(ZApiUtils::cancelProcess(processId));
        co_return response.data;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return co_await guarded(Call::cancelProcess, failure);
}

} // namespace zarvi
