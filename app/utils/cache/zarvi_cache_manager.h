#pragma once
#include "core/completer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QNetworkAccessManager;

namespace zarvi {

// The application's cache of downloaded images: one file per address in a
// folder of its own, named by a hash of the address, with an index of when
// each entry was last used. Cleaning up drops entries unused for 30 days and
// keeps at most 200, the most recently used. Missing files are downloaded,
// at most 10 at a time; the rest wait their turn in the order asked.
// UI thread only.
class ZarviCacheManager {
public:
    static constexpr const char* kCacheKey = "zarvi_network_cache";
    static constexpr const char* kFolderName = "network_cache";
    static constexpr qint64 kStalePeriodMs = 2'592'000LL * 1000; // 30 days
    static constexpr int kMaxEntries = 200;
    static constexpr int kMaxConcurrentDownloads = 10;
    static constexpr qint64 kDownloadTimeoutMs = 60000;

    // The application's cache, in "network_cache" inside the application
    // temporary folder (resolved once, on first use). Lives for the run.
    static ZarviCacheManager& instance();

    // `folder` must be an absolute path; anything else leaves the cache
    // unusable (every operation then does nothing).
    explicit ZarviCacheManager(QString folder);
    ~ZarviCacheManager();
    ZarviCacheManager(const ZarviCacheManager&) = delete;
    ZarviCacheManager& operator=(const ZarviCacheManager&) = delete;

    // The cached file of `url`, downloading it first when it is missing;
    // none when the address is empty, not http(s), or the download failed. Requests for
    // an address already being downloaded share that download.
    QCoro::Task<std::optional<QString>> getSingleFile(QString url);
    // Downloads running now, and waiting for a free slot.
    int activeDownloads() const { return m_active; }
    int queuedDownloads() const { return int(m_queue.size()); }

    bool isUsable() const { return m_usable; }
    QString folder() const { return m_folder; }

    // The file name an address is kept under.
    static QString fileNameFor(const QString& url);

    // The cached file of `url` when present; marks it used.
    std::optional<QString> getFileFromCache(const QString& url);
    // Keeps `bytes` as the file of `url`; false when it could not be written.
    bool putFile(const QString& url, const QByteArray& bytes);
    void removeFile(const QString& url);
    // Removes every entry and its file.
    void emptyCache();
    // Drops stale entries, then the least recently used beyond the limit.
    void cleanUp();
    int entryCount() const { return int(m_lastUsed.size()); }

private:
    struct Deferred {};
    explicit ZarviCacheManager(Deferred);
    QCoro::Task<> ensureReady();
    void useFolder(const QString& folder);
    void pump();
    void startDownload(const QString& url);
    QCoro::Task<> storeDownload(QString url, QByteArray bytes);
    // Removes stale entries and those beyond the limit; true when any went.
    // The caller saves the index.
    bool dropStaleEntries();
    bool ensureFolder() const;
    QString pathFor(const QString& fileName) const;
    void loadIndex();
    void saveIndex() const;

    QString m_folder;
    bool m_usable = false;
    QHash<QString, qint64> m_lastUsed; // file name -> last use, ms since the epoch
    Completer<bool> m_ready;
    bool m_resolving = false;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QHash<QString, Completer<std::optional<QString>>> m_inFlight; // address -> its download
    QStringList m_queue; // addresses waiting for a slot
    int m_active = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zarvi
