#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace zarvi {

// How an account call whose failure the user sees ended: the service's
// reply, or the text the failure is shown with (the service's translated
// error, the connection-error text, or "Unexpected error occurred: …").
// Such a failure is an expected outcome, so it is a value; what still
// throws is a fault of the application.
class AccountResult {
public:
    static AccountResult replied(QJsonObject body) { return AccountResult(std::move(body), std::nullopt); }
    static AccountResult failed(QString text) { return AccountResult({}, std::move(text)); }

    bool isFailure() const { return m_failure.has_value(); }
    // The reply's body; empty for a failure.
    const QJsonObject& body() const { return m_body; }
    // The failure's text; empty for a reply.
    QString failureText() const { return m_failure.value_or(QString()); }
    // A reply whose "success" is true.
    bool isSuccess() const
    {
        const QJsonValue success = m_body.value(QStringLiteral("success"));
        return !m_failure && success.isBool() && success.toBool();
    }

private:
    AccountResult(QJsonObject body, std::optional<QString> failure)
        : m_body(std::move(body)), m_failure(std::move(failure))
    {
    }

    QJsonObject m_body;
    std::optional<QString> m_failure;
};

} // namespace zarvi
