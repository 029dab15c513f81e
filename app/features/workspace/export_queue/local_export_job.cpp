/*
 * Turns an export job's fields into the row the task list shows. toApplyQueueRowUi first fills
 * what does not depend on the status, then lets the status choose tab, phase, progress and texts,
 * reading the observable fields as they are at that moment. It writes nothing back to the job, so
 * a row is a snapshot that must be built again after a change.
 */
#include "features/workspace/export_queue/local_export_job.h"

#include "features/services/export/unified_export_service.h"
#include "features/workspace/export_queue/export_folder.h"

namespace zarvi {

QString exportQualityBadge(const QString& quality)
{
    const QString upper = quality.trimmed().toUpper();
    if (upper == QLatin1String("4K") || UnifiedExportService::is4kExportQuality(quality))
        return QStringLiteral("4K");
    if (upper == QLatin1String("2K"))
        return QStringLiteral("2K");
    if (upper == QLatin1String("FULL HD"))
        return QStringLiteral("Full HD");
    if (upper == QLatin1String("SD"))
        return QStringLiteral("SD");
    // A label that matched no check above ends here, so the badge is not left empty.
    return QStringLiteral("HD");
}

bool LocalExportJobEntry::is4k() const
{
    return UnifiedExportService::is4kExportQuality(quality);
}

QString LocalExportJobEntry::qualityBadge() const
{
    return exportQualityBadge(quality);
}

ApplyQueueRowUi LocalExportJobEntry::toApplyQueueRowUi() const
{
    std::optional<QString> batch;
    // A single export has no "1 of 1" label; from two on, the second of three gives current 2 and
    // total 3.
    if (batchTotal >= 2)
        batch = exportText(QStringLiteral("general.exportStatusBatch"),
                           {{QStringLiteral("current"), batchIndex}, {QStringLiteral("total"), batchTotal}});
    ApplyQueueRowUi row{
        .id = id,
        .imageUuid = imageUuid,
        .title = fileName,
        .accentColor = QColor::fromRgb(ApplyQueueRowUi::kExportAccent),
        .thumbFilePath = thumbnailPath,
        .thumbNetworkUrl = thumbnailUrl.isEmpty() ? std::nullopt : std::optional<QString>(thumbnailUrl),
        .titleBadgeText = qualityBadge(),
        .exportKind = ExportJobKind::local,
    };
    // No default branch: a status added to the enum needs its own case here, or the row keeps its
    // initial tab and phase.
    switch (status.value()) {
    case LocalExportJobStatus::queued:
        row.tab = ApplyQueueTab::processing;
        row.phase = ApplyQueueRowPhase::queuedWaitingServer;
        row.progress = 0;
        row.statusLabel = exportText(QStringLiteral("general.exportStatusWaitingLocal"));
        row.batchLabel = batch;
        break;
    case LocalExportJobStatus::exporting: {
        row.tab = ApplyQueueTab::processing;
        row.phase = ApplyQueueRowPhase::localExporting;
        // The job's raw progress is clamped before it reaches the row.
        row.progress = ApplyQueueRowUi::clampedProgress(progress.value());
        const QString step = statusText.value().value_or(QString());
        // The step may be a translation key or a finished message; exportText returns text it
        // cannot find unchanged, so both work.
        row.statusLabel = exportText(step.isEmpty() ? QStringLiteral("general.exportStatusDownloading") : step);
        row.batchLabel = batch;
        break;
    }
    case LocalExportJobStatus::success: {
        row.tab = ApplyQueueTab::success;
        row.phase = ApplyQueueRowPhase::success;
        row.progress = 1;
        const QString saved = savedPath.value().value_or(QString()).trimmed();
        row.statusLabel = exportSuccessFolderStatusLabel(saved, targetDirectory);
        // The written file replaces both thumbnail sources. Without a saved path the row keeps the
        // thumbnails set above.
        if (!saved.isEmpty()) {
            row.thumbFilePath = saved;
            row.thumbNetworkUrl = std::nullopt;
        }
        // The folder is stored unformatted for opening, while the label above shows the cleaned
        // form.
        row.exportFolderPathOverride = resolveExportFolderPath(saved, targetDirectory);
        break;
    }
    case LocalExportJobStatus::failed: {
        row.tab = ApplyQueueTab::failed;
        row.phase = ApplyQueueRowPhase::failed;
        row.progress = 0;
        const QString error = errorMessage.value().value_or(QString());
        const QString shown = exportText(error.isEmpty() ? QStringLiteral("general.retry") : error);
        // The same text serves as status line and error, so the two cannot disagree.
        row.statusLabel = shown;
        row.errorMessage = shown;
        break;
    }
    case LocalExportJobStatus::cancelled: {
        // A cancelled job shares the failed tab and phase; only its text tells them apart.
        row.tab = ApplyQueueTab::failed;
        row.phase = ApplyQueueRowPhase::failed;
        row.progress = 0;
        const QString shown = exportText(QStringLiteral("general.cancelled"));
        row.statusLabel = shown;
        row.errorMessage = shown;
        break;
    }
    }
    return row;
}

} // namespace zarvi
