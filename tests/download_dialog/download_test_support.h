#pragma once
// The export dialog's state with every outside service replaced by a
// recorder: the usage counters, the editor flag, the preview quality, the
// connection, the folder dialog (answered at once or held), the clock of
// the name stamp and the export queue's hand-over.
#include "common/widgets/images/network_image_source.h"
#include "common/widgets/layout/z_frame_services.h"
#include "core/completer.h"
#include "core/observable.h"
#include "features/workspace/export_dialog/addon_download_modal_state.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QSize>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace zarvi::test {

class FakeQuota final : public HeaderQuotaReadings {
public:
    const ObservableBase& quotaChanges() const override { return changes; }
    std::optional<int> dailyUsed() const override { return std::nullopt; }
    std::optional<int> dailyLimit() const override { return std::nullopt; }
    std::optional<int> exportUsed() const override { return used; }
    std::optional<int> exportLimit() const override { return limit; }
    void set(std::optional<int> newLimit, std::optional<int> newUsed)
    {
        limit = newLimit;
        used = newUsed;
        changes.refresh();
    }
    std::optional<int> limit;
    std::optional<int> used;
    mutable ObservableBase changes;
};

struct Notice {
    AddonDownloadNoticeKind kind;
    QString title;
    QString message;
};

// Records what the dialog asks of the world.
class DownloadWorld {
public:
    static constexpr qint64 kStamp = 1785740570465;

    AddonDownloadModalServices services();
    // The services with the real application's queue hand-over and folder
    // memory (the end-to-end tests).
    AddonDownloadModalServices servicesWithRealQueue();

    FakeQuota quota;
    bool quotaRegistered = true;
    bool editor = false;
    QString previewQuality = QStringLiteral("2K");
    bool online = true;
    // The folder dialog's answer; `holdFolder` keeps it until released.
    std::optional<QString> folder = QStringLiteral("/exports/chosen ");
    bool holdFolder = false;
    Completer<std::optional<QString>> heldFolder;
    std::optional<QString> lastFolder = QStringLiteral("/exports/last");
    int enqueueAnswer = -1; // -1: the number of items
    QList<AddonExportBatch> batches;
    QList<Notice> notices;
    QStringList logs;
    QList<std::optional<QString>> folderStarts;
    QStringList savedFolders;
    int stampReads = 0;
    int connectivityChecks = 0;
    std::optional<QString> storedName;
    QList<ImageModelPtr> workspace;
    bool serverReady = false;

    QStringList noticeMessages() const;
};

// Runs a task to its end or its first held wait; `done` tells which.
struct Started {
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};
Started startTask(QCoro::Task<> task);

// A record with a result address (and optionally a file id and names).
ImageModelPtr resultImage(const QString& uuid, const QString& resultUrl, std::optional<QString> fileId = std::nullopt,
                          std::optional<QString> originalFileName = std::nullopt);

// Pictures through the real cache-backed source, each address and size
// recorded (the dialog's tests and pictures).
class RecordingImageSource final : public NetworkImageSource {
public:
    explicit RecordingImageSource(ZarviCacheManager* cache) : m_inner(cache) {}
    QCoro::Task<QImage> load(QString url, QSize pixelSize, ImageFit fit) override;
    QList<QPair<QString, QSize>> asked() const;
    int finished() const { return m_finished; }

private:
    CachedNetworkImageSource m_inner;
    mutable QMutex m_mutex;
    QList<QPair<QString, QSize>> m_asked;
    int m_finished = 0;
};

} // namespace zarvi::test
