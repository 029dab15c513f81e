#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zarvi {

// The "error" member of a failed reply.
struct ErrorResponse {
    std::optional<qint64> code;
    QString message;
    // A text-tree key path such as "error.auth.user_not_found"; empty when none.
    QString i18nKey;
    std::optional<QString> timestamp;
    // Details; the error-key lookup reads "emails" and "email".
    std::optional<QJsonObject> data;

    // Strict: a member of another type throws json::JsonTypeError.
    static ErrorResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

} // namespace zarvi
