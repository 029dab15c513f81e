#include "utils/response/export_response.h"

#include "utils/response/json_reader.h"

namespace zarvi {

ExportedFile ExportedFile::fromJson(const QJsonObject& json)
{
    ExportedFile file;
    file.fileName = json::requiredString(json, QStringLiteral("file_name"));
    file.originalName = json::requiredString(json, QStringLiteral("original_name"));
    file.url = json::requiredString(json, QStringLiteral("url"));
    file.format = json::requiredString(json, QStringLiteral("format"));
    file.mimeType = json::requiredString(json, QStringLiteral("mime_type"));
    file.inputBytes = json::requiredInt(json, QStringLiteral("input_size_bytes"));
    file.outputBytes = json::requiredInt(json, QStringLiteral("output_size_bytes"));
    file.processingMillis = json::requiredInt(json, QStringLiteral("processing_time_ms"));
    file.createdAt = json::requiredString(json, QStringLiteral("created_at"));
    return file;
}

QJsonObject ExportedFile::toJson() const
{
    return {{QStringLiteral("file_name"), fileName},
            {QStringLiteral("original_name"), originalName},
            {QStringLiteral("url"), url},
            {QStringLiteral("format"), format},
            {QStringLiteral("mime_type"), mimeType},
            {QStringLiteral("input_size_bytes"), inputBytes},
            {QStringLiteral("output_size_bytes"), outputBytes},
            {QStringLiteral("processing_time_ms"), processingMillis},
            {QStringLiteral("created_at"), createdAt}};
}

ExportResponse ExportResponse::fromJson(const QJsonObject& json)
{
    ExportResponse response;
    response.success = json::requiredBool(json, QStringLiteral("success"));
    if (const auto data = json::optObject(json, QStringLiteral("data"))) {
        if (const auto file = json::optObject(*data, QStringLiteral("file")))
            response.file = ExportedFile::fromJson(*file);
    }
    response.error = json::optString(json, QStringLiteral("error"));
    return response;
}

QJsonObject ExportResponse::toJson() const
{
    return {{QStringLiteral("success"), success},
            {QStringLiteral("file"), file ? QJsonValue(file->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("error"), json::orNull(error)}};
}

SignupResponse SignupResponse::fromJson(const QJsonObject& json)
{
    return {json::requiredBool(json, QStringLiteral("success")), json::optString(json, QStringLiteral("token")),
            json::optString(json, QStringLiteral("error"))};
}

QJsonObject SignupResponse::toJson() const
{
    return {{QStringLiteral("success"), success},
            {QStringLiteral("token"), json::orNull(token)},
            {QStringLiteral("error"), json::orNull(error)}};
}

} // namespace zarvi
