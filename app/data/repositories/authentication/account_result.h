#pragma once
#include "utils/failures/result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zarvi {

// How an account call whose failure the user sees ended: the service's
// reply, or the failure it is shown with (the service's translated error,
// the connection-error text, or "Unexpected error occurred: …").
class AccountResult : public Result<QJsonObject> {
public:
    using Result<QJsonObject>::Result;
    AccountResult(Result<QJsonObject> result) : Result<QJsonObject>(std::move(result)) {}

    static AccountResult replied(QJsonObject body) { return AccountResult(std::move(body)); }
    static AccountResult failed(ShownFailure failure) { return AccountResult(std::move(failure)); }
    // A failure whose text has no key of ours.
    static AccountResult failed(QString text) { return AccountResult(ShownFailure::plain(std::move(text))); }

    // The reply's body; empty for a failure.
    QJsonObject body() const { return hasValue() ? value() : QJsonObject(); }
    // A reply whose "success" is true.
    bool isSuccess() const
    {
        if (isFailure())
            return false;
        const QJsonValue success = value().value(QStringLiteral("success"));
        return success.isBool() && success.toBool();
    }
};

} // namespace zarvi
