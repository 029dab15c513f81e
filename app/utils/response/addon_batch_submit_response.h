#pragma once
#include "utils/response/error_response.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi {

// One image of a batch, or one file of an export.
struct AddonBatchResultItem {
    qint64 index = 0;
    std::optional<QString> fileId;
    std::optional<QString> processId;
    bool success = false;
    std::optional<qint64> estimatedSeconds; // "estimate_seconds"
    std::optional<QJsonValue> estimatedTime; // as sent
    std::optional<QString> error;
    std::optional<QString> i18nKey; // from an "error" object only
    std::optional<QString> exportItemId; // "export_process_item_id"

    static AddonBatchResultItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

struct AddonBatchSummary {
    std::optional<qint64> total;
    std::optional<qint64> succeededCount; // "success_count"
    std::optional<qint64> failedCount; // "error_count"

    static AddonBatchSummary fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The reply of an add-on's batch submit.
struct AddonBatchSubmitResponse {
    static constexpr qint64 kConcurrentLimitCode = 2210;

    bool success = false;
    std::optional<QString> message;
    std::optional<ErrorResponse> error;
    std::optional<QString> alertMessage; // "message_alert"
    std::optional<QStringList> processIds;
    std::optional<QList<AddonBatchResultItem>> results;
    std::optional<AddonBatchSummary> summary;
    std::optional<QString> submitBatchId; // "batch_id"

    // Tolerant reader; fails only on a non-text "message"/"message_alert",
    // a non-text item "process_id" or a mistyped error object.
    static AddonBatchSubmitResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The one message shown for a failed or partly failed batch.
    QString getCombinedErrorMessage() const;
    // The service refused because the account already runs as many jobs as
    // it may; the queue keeps the images and retries.
    bool isConcurrentLimitReached() const;
};

// The reply of the version-2 exports. Strict reader (after "process_id" is
// folded into "process_ids").
struct ExportFilesResponse {
    bool success = false;
    std::optional<QString> message;
    std::optional<QString> alertMessage;
    std::optional<QStringList> processIds;
    std::optional<QList<AddonBatchResultItem>> results;
    std::optional<AddonBatchSummary> summary;
    std::optional<QString> submitBatchId;

    static ExportFilesResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

} // namespace zarvi
