#pragma once
// Pictures of the strip's tiles: files decoded at tile size on the thread
// pool, kept in the application's ImageMemoryCache, and network thumbnails
// fetched through the ZarviCacheManager and then decoded the same way.
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class StripThumbnailLoader {
public:
    StripThumbnailLoader() = delete;

    // The file decoded to cover a `sidePx` square (the reader scales while it
    // decodes) and cut to the square it covers, centred; none when it cannot
    // be read. Cached by path, modification time and side.
    static QCoro::Task<std::optional<QImage>> decodeFile(QString path, int sidePx);
    // The same decode with `make` run on the decoded picture in the same job
    // of the pool (a tile's composed base): one job and one hand-over to the
    // UI thread instead of two. `made` stays null when the picture came from
    // the cache or `make` is empty.
    struct Decoded {
        QImage picture;
        QImage made;
    };
    // `key`, when given, is fileKey() of the same path and side, read a
    // moment before: the file is not asked for its modification time again.
    static QCoro::Task<std::optional<Decoded>> decodeFileAnd(QString path, int sidePx,
                                                             std::function<QImage(const QImage&)> make,
                                                             std::optional<QString> key = std::nullopt);
    // The cached decode of the file, when there is one (no disk access
    // beyond the modification time).
    static std::optional<QImage> cachedFile(const QString& path, int sidePx);
    // The cache key of the file's decode at `sidePx` as the file is now
    // (its modification time read once); none when it does not exist.
    static std::optional<QString> fileKey(const QString& path, int sidePx);
    // The decode cached under a key of fileKey().
    static std::optional<QImage> cached(const QString& key);
    // The thumbnail service's picture of `url` (already sized), through the
    // download cache; none when the download or the decode fails.
    static QCoro::Task<std::optional<QImage>> fetchNetwork(QString url, int sidePx);
    // The side asked of the thumbnail service for a device pixel ratio.
    static int networkThumbnailPx(double devicePixelRatio);
    // Decodes run now (tests, the benchmark).
    static int decodesInFlight();
    // Takes every decode this loader put into the ImageMemoryCache out of it
    // again: the workspace that showed them has closed.
    static void forgetDecodes();
    // Takes this loader's decodes of `path` (at every side) out of the
    // ImageMemoryCache: the strip shows another file for its image now.
    static void forgetFile(const QString& path);

    static QString cacheKey(const QString& path, qint64 modifiedMs, int sidePx);
    // The synchronous decode (runs on the pool).
    static std::optional<QImage> decodeNow(const QString& path, int sidePx);
};

} // namespace zarvi
