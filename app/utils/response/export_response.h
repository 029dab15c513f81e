#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zarvi {

// One exported file of the single-file export; every member is required.
struct ExportedFile {
    QString fileName; // "file_name"
    QString originalName; // "original_name"
    QString url;
    QString format;
    QString mimeType; // "mime_type"
    qint64 inputBytes = 0; // "input_size_bytes"
    qint64 outputBytes = 0; // "output_size_bytes"
    qint64 processingMillis = 0; // "processing_time_ms"
    QString createdAt; // "created_at"

    static ExportedFile fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The reply of "file-streaming/export". Strict reader.
struct ExportResponse {
    bool success = false;
    std::optional<ExportedFile> file; // "file" inside "data"
    std::optional<QString> error;

    static ExportResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The reply of the sign-up call. Strict reader.
struct SignupResponse {
    bool success = false;
    std::optional<QString> token;
    std::optional<QString> error;

    static SignupResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

} // namespace zarvi
