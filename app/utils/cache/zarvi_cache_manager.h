#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace zarvi {

// The application's cache of downloaded images: one file per address in a
// folder of its own, named by a hash of the address, with an index of when
// each entry was last used. Cleaning up drops entries unused for 30 days and
// keeps at most 200, the most recently used.
class ZarviCacheManager {
public:
    static constexpr const char* kCacheKey = "zarvi_network_cache";
    static constexpr const char* kFolderName = "network_cache";
    static constexpr qint64 kStalePeriodMs = 2'592'000LL * 1000; // 30 days
    static constexpr int kMaxEntries = 200;
    static constexpr int kMaxConcurrentDownloads = 10;

    // `folder` must be an absolute path; anything else leaves the cache
    // unusable (every operation then does nothing).
    explicit ZarviCacheManager(QString folder);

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
    bool ensureFolder() const;
    QString pathFor(const QString& fileName) const;
    void loadIndex();
    void saveIndex() const;

    QString m_folder;
    bool m_usable = false;
    QHash<QString, qint64> m_lastUsed; // file name -> last use, ms since the epoch
};

} // namespace zarvi
