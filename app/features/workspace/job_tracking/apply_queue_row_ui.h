#pragma once
// One line of the task manager and of the workspace's task list: an image
// waiting in the local apply queue, an add-on process on the server, a local
// export or a 4K export. An immutable value built anew at every rebuild with
// named fields (designated initialisers); fields a builder leaves out are
// none, numbers 0.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zarvi {

// Which counter and tab a row belongs to, in the order the lists show them.
enum class ApplyQueueTab { processing, success, failed };

// The row's detailed state; the row tile compares positions, so the order
// is part of the meaning.
enum class ApplyQueueRowPhase {
    queuedInactive, // queued but inactive
    queuedWaitingServer, // submitted, not yet processing; a local export waiting its turn
    processing, // the server reports progress
    localQueued, // in the local apply queue, not sent yet
    localExporting, // a local export downloading or writing
    success,
    failed,
};

enum class ExportJobKind { local, server4k };

struct ApplyQueueRowUi {
    static constexpr QRgb kExportAccent = 0xFFC8C8C8;

    QString id; // process id, image uuid or export job id; the tie-break of sorted lists
    std::optional<QString> imageUuid{};
    QString title{};
    ApplyQueueTab tab = ApplyQueueTab::processing;
    ApplyQueueRowPhase phase = ApplyQueueRowPhase::queuedInactive;
    QColor accentColor{};
    std::optional<QString> thumbFilePath{};
    std::optional<QString> thumbNetworkUrl{};
    double progress = 0; // fraction, 0 to 1
    std::optional<QString> statusLabel{};
    std::optional<QString> errorMessage{};
    std::optional<QString> queueNote{};
    std::optional<QDateTime> estimatedEndAt{};
    std::optional<QDateTime> progressStartedAt{};
    std::optional<QString> titleBadgeText{};
    std::optional<ExportJobKind> exportKind{};
    std::optional<QString> batchLabel{};
    std::optional<QString> exportFolderPathOverride{};

    bool hasThumbnail() const { return thumbFilePath || thumbNetworkUrl; }
    // A progress value for a row: clamped to 0..1 (NaN gives 0).
    static double clampedProgress(double fraction)
    {
        if (!(fraction > 0))
            return 0;
        return fraction < 1 ? fraction : 1;
    }
};

} // namespace zarvi
