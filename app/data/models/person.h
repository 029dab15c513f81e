#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

// A face or body box of a detected person, in the service's coordinates.
struct CropPart {
    QString type; // "face" or "body"
    QList<double> xyxy; // left, top, right, bottom
    std::optional<QString> personId;

    // Strict: "type" and "xyxy" are required.
    static CropPart fromJson(const QJsonObject& json);
    static CropPart fromJsonWithPersonId(const QJsonObject& json, const QString& personId);
    QJsonObject toJson() const;
    QString toString() const;
};

// A person the service found on an uploaded photo.
struct Person {
    QString id; // the text form of whatever the service sent
    std::optional<qint64> age;
    std::optional<QString> gender;
    QList<CropPart> cropParts; // each carries this person's id

    static Person fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    QList<CropPart> getFaces() const;
    QList<CropPart> getBodies() const;
};

} // namespace zarvi
