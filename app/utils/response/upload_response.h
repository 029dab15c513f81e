#pragma once
#include "data/models/person.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi {

// One file of an upload reply; every member is optional on the wire.
struct UploadedFile {
    std::optional<QString> id;
    std::optional<QString> fileName; // "file_name"
    std::optional<QString> originalName; // "original_name"
    std::optional<QString> url;
    std::optional<QString> mimetype;
    std::optional<qint64> size;
    std::optional<bool> isUploaded; // "is_uploaded"
    std::optional<QString> type;
    std::optional<QList<Person>> detectedPersons; // "crop_data"
    std::optional<QStringList> imageUrlList; // "image_urls"
    std::optional<QString> jobId; // "job_id"
    std::optional<QString> error;
    std::optional<qint64> errorCode; // "error_code"
    std::optional<QString> i18nKey; // "i18n_key"

    // Strict reader.
    static UploadedFile fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // Uploaded unless the service said it was not; then only with an address.
    bool isUploadSuccessful() const;
    // The message shown for a failed file: the translated key, else the
    // service's error text, else "error.file.upload_failed".
    QString resolvedErrorMessage() const;
};

// The reply of the three upload calls. Strict reader.
struct UploadResponse {
    bool success = false;
    std::optional<QList<UploadedFile>> files;
    std::optional<QString> error;

    static UploadResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

} // namespace zarvi
