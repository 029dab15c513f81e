#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

// The error of a server process.
struct MqError {
    static constexpr qint64 kUnknownCode = -1;
    qint64 code = 0;
    QString message;
    std::optional<QString> i18nKey;

    // "message" must be a text (required); "code" is a number, a text
    // spelling one, else kUnknownCode.
    static MqError fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The base of the status messages of a server process.
struct MqResponse {
    QString processId; // empty when the message names none
    QString status = QStringLiteral("pending");
    std::optional<QJsonValue> serviceName; // as sent
    std::optional<MqError> error;
    std::optional<QJsonValue> estimatedTime; // as sent

    // Reads an error in any of the forms the broker and the polling call
    // send: nested {"error": …} objects unwrap to the innermost, a text may
    // hold a JSON object, other texts and values become code -1.
    static std::optional<MqError> mqErrorFromJson(const QJsonValue& value);
};

// One result image.
struct AddonResult {
    std::optional<QString> imageUrl; // "image_url"
    std::optional<qint64> scale;

    static AddonResult fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The status message of a server process, as polled or received from the
// broker; read with the alternative member names either side uses.
struct AddonResponse : MqResponse {
    std::optional<QList<AddonResult>> photo;
    std::optional<bool> success;
    std::optional<double> progress; // percent, 0 to 100

    static AddonResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

} // namespace zarvi
