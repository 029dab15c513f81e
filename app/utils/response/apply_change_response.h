#pragma once
#include "utils/response/addon_response.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

// The changed part of an edit: an image and its box (left, top, right, bottom).
struct Image {
    QString id;
    QString url;
    QList<double> xyxy;

    static Image fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The changed face and body images of one edit step.
struct Changes {
    std::optional<Image> faceImage; // "image_face"
    std::optional<Image> bodyImage; // "image_body"

    static Changes fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// A face overlay handed to the merged-image store; built from the face image
// of a successful edit, never read from JSON.
struct Photo {
    QString imageUrl;
    QList<double> xyxy;

    QJsonObject toJson() const;
};

// The reply of the editor's apply call. Its JSON form is stored in each undo
// step and read back with fromJson.
struct ApplyChangeResponse : MqResponse {
    std::optional<QList<Changes>> photo;
    std::optional<bool> success;

    // Strict: "process_id" and "status" are required texts.
    static ApplyChangeResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

} // namespace zarvi
