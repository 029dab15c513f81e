#pragma once
// One export job of the export queue and what the download dialog hands
// the queue for each chosen image. A job is a shared record: the fields set
// at creation never change; the last six are observable and change as the
// job runs (the task rows rebuild on them).
#include "core/cancel_token.h"
#include "core/observable.h"
#include "features/workspace/job_tracking/apply_queue_row_ui.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace zarvi {

struct LocalExportEnqueueItem {
    QString sourceUrl;
    std::optional<QString> fileId{};
    std::optional<QString> imageUuid{};
    QString fileName = QStringLiteral("export");
    QString thumbnailUrl{};
    std::optional<QString> thumbnailPath{};
    bool serverReady = false;
    QString exportFileName{};
    bool includePsd = false;
    std::optional<QString> originalFullPath{};
    std::optional<QString> fullPath{};
};

enum class LocalExportJobStatus { queued, exporting, success, failed, cancelled };

class LocalExportJobEntry : public QObject {
    Q_OBJECT
public:
    explicit LocalExportJobEntry(QObject* parent = nullptr) : QObject(parent) {}

    QString id;
    QString sourceUrl;
    std::optional<QString> fileId;
    std::optional<QString> imageUuid;
    QString fileName;
    QString format;
    QString quality;
    QString targetDirectory;
    QString fileNamePrefix;
    int batchIndex = 1;
    int batchTotal = 1;
    QString thumbnailUrl;
    std::optional<QString> thumbnailPath;
    std::optional<int> maxLongEdgeCap;
    bool serverReady = false;
    QString exportFileName;
    bool includePsd = false;
    std::optional<QString> originalFullPath;
    std::optional<QString> fullPath;

    // ---- observable
    NullableObservable<QString> processId;
    Observable<LocalExportJobStatus> status{LocalExportJobStatus::queued};
    Observable<double> progress{0.0};
    NullableObservable<QString> statusText;
    NullableObservable<QString> savedPath;
    NullableObservable<QString> errorMessage;

    // Stops a running local export: its download is aborted and nothing is
    // written after it was tripped.
    std::shared_ptr<CancelToken> cancel = CancelToken::create();

    // ---- derived
    bool is4k() const;
    bool isActive() const
    {
        return status.value() == LocalExportJobStatus::queued || status.value() == LocalExportJobStatus::exporting;
    }
    // The trimmed process id, empty when none.
    QString trimmedProcessId() const { return processId.value().value_or(QString()).trimmed(); }
    bool is4kAwaitingServer() const
    {
        return is4k() && status.value() == LocalExportJobStatus::exporting && !trimmedProcessId().isEmpty();
    }
    QString qualityBadge() const;
    ApplyQueueRowUi toApplyQueueRowUi() const;
};

using LocalExportJobPtr = std::shared_ptr<LocalExportJobEntry>;

// The badge of a quality label: "4K", "2K", "Full HD", "SD" or "HD".
QString exportQualityBadge(const QString& quality);

} // namespace zarvi
