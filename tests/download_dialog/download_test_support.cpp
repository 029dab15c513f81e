/*
 * Builds the table of callbacks the export dialog's state runs on, answered from the public fields
 * of a world object and recorded in its lists. The callbacks capture a raw `this`, so the world
 * must outlive each table and coroutine made from it. Fields are read when a callback runs, so a
 * test may change them after building the table. A second table passes batches on to the
 * application's queue, and an image source notes each request before the cache-backed one loads
 * it.
 */
#include "tests/download_dialog/download_test_support.h"

#include "core/service_container.h"
#include "features/services/export/unified_export_service.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"

#include <QMutexLocker>

namespace zarvi::test {

AddonDownloadModalServices DownloadWorld::services()
{
    AddonDownloadModalServices s;
    s.quota = [this]() -> HeaderQuotaReadings* { return quotaRegistered ? &quota : nullptr; };
    s.editorFound = [this] { return editor; };
    s.refreshEditor = [] {};
    s.previewQuality = [this] { return previewQuality; };
    s.isConnected = [this]() -> QCoro::Task<bool> {
        ++connectivityChecks;
        co_return online;
    };
    s.chooseDirectory = [this](std::optional<QString> start, QString) -> QCoro::Task<std::optional<QString>> {
        folderStarts.append(start);
        // The start folder is already recorded when this wait begins, so a test can check the
        // state while the folder dialog counts as open; completing `heldFolder` resumes it.
        if (holdFolder) {
            auto waiting = heldFolder.future();
            std::optional<QString> chosen = co_await waiting;
            co_return chosen;
        }
        std::optional<QString> answer = folder; // co_return moves from an lvalue
        co_return answer;
    };
    s.lastExportDirectory = [this] { return lastFolder; };
    s.saveLastExportDirectory = [this](QString path) -> QCoro::Task<> {
        savedFolders.append(path);
        co_return;
    };
    s.nowMs = [this] {
        ++stampReads;
        return kStamp;
    };
    s.enqueue = [this](AddonExportBatch batch) -> QCoro::Task<int> {
        batches.append(batch);
        // Any negative answer accepts the whole batch: three items give 3. An answer of 0 returns
        // 0, though the batch is still recorded.
        co_return enqueueAnswer < 0 ? int(batch.items.size()) : enqueueAnswer;
    };
    s.workspaceImages = [this] { return workspace; };
    s.storedOriginalName = [this](ImageModelPtr) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> answer = storedName;
        co_return answer;
    };
    s.isServerReady = [this](const ImageModelPtr&) { return serverReady; };
    s.notify = [this](AddonDownloadNoticeKind kind, QString title, QString message) {
        notices.append({kind, title, message});
    };
    s.log = [this](const QString& line) { logs.append(line); };
    s.refreshProfile = []() -> QCoro::Task<> { co_return; };
    s.thumbnailHosts = [] { return RenderPhotoHosts{}; }; // the local service's addresses as they are
    return s;
}

AddonDownloadModalServices DownloadWorld::servicesWithRealQueue()
{
    AddonDownloadModalServices s = services();
    const AddonDownloadModalServices real = AddonDownloadModalServices::application(ServiceContainer::instance());
    // `real` is captured by value because the callback outlives this function. The batch is
    // recorded before the hand-over, and the count comes from the real queue.
    s.enqueue = [this, real](AddonExportBatch batch) -> QCoro::Task<int> {
        batches.append(batch);
        auto handing = real.enqueue(batch);
        const int count = co_await handing;
        co_return count;
    };
    // From here `lastFolder`, `savedFolders`, `folder` and `holdFolder` have no effect on this
    // table.
    s.lastExportDirectory = real.lastExportDirectory;
    s.saveLastExportDirectory = real.saveLastExportDirectory;
    s.chooseDirectory = real.chooseDirectory;
    return s;
}

QStringList DownloadWorld::noticeMessages() const
{
    QStringList out;
    for (const Notice& notice : notices)
        out.append(notice.message);
    return out;
}

Started startTask(QCoro::Task<> task)
{
    Started started;
    // The lambda captures nothing: parameters live in the coroutine frame, while captures would
    // die with the temporary lambda at the first suspension.
    [](QCoro::Task<> running, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await std::move(running);
        *done = true;
    }(std::move(task), started.done);
    return started;
}

ImageModelPtr resultImage(const QString& uuid, const QString& resultUrl, std::optional<QString> fileId,
                          std::optional<QString> originalFileName)
{
    ImageModelPtr image = ImageModel::create(uuid, std::move(fileId), std::nullopt, std::move(originalFileName));
    image->imageEditedUrl = resultUrl;
    return image;
}

QCoro::Task<QImage> RecordingImageSource::load(QString url, QSize pixelSize, ImageFit fit)
{
    {
        // The lock ends before the wait below, so it is never held across a suspension.
        QMutexLocker lock(&m_mutex);
        m_asked.append({url, pixelSize});
    }
    auto loading = m_inner.load(url, pixelSize, fit);
    QImage image = co_await loading;
    // Counted only once the inner load has returned, so a request still loading is in `asked()`
    // but not here.
    ++m_finished;
    co_return image;
}

QList<QPair<QString, QSize>> RecordingImageSource::asked() const
{
    QMutexLocker lock(&m_mutex);
    return m_asked;
}

} // namespace zarvi::test
