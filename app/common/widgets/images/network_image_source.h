#pragma once
// Network pictures decoded at the size they are drawn at: the one source
// the dialogs and grids of result images load through. The application's
// source downloads into the image cache (ZarviCacheManager), decodes off
// the UI thread at the asked pixel size and keeps the decoded picture in
// the image memory cache under the address and size. Tests put in a
// source of their own (for example one that records every size asked).
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ZarviCacheManager;

enum class ImageFit {
    contain, // the whole picture inside the box
    cover, // the box filled, the picture cut to it
};

class NetworkImageSource {
public:
    virtual ~NetworkImageSource() = default;
    // The picture at `url`, scaled down (never up) for `pixelSize` by `fit`;
    // a null image when it cannot be had. Never fails.
    virtual QCoro::Task<QImage> load(QString url, QSize pixelSize, ImageFit fit) = 0;
    // The picture's pixel size (after its orientation); none when it cannot
    // be had. This base decodes the picture; sources that can read the size
    // from the file's header do so instead.
    virtual QCoro::Task<std::optional<QSize>> pixelSize(QString url);

    // The source in use (the cache-backed one unless replaced).
    static NetworkImageSource& current();
    // Replaces it; null goes back to the cache-backed one. The caller keeps
    // ownership.
    static void setCurrent(NetworkImageSource* source);
};

// Downloads through a ZarviCacheManager (the application's unless given),
// decodes on the thread pool, remembers in ImageMemoryCache.
class CachedNetworkImageSource : public NetworkImageSource {
public:
    explicit CachedNetworkImageSource(ZarviCacheManager* cache = nullptr) : m_cache(cache) {}
    QCoro::Task<QImage> load(QString url, QSize pixelSize, ImageFit fit) override;
    // Reads the size from the cached file's header, off the UI thread.
    QCoro::Task<std::optional<QSize>> pixelSize(QString url) override;
    // The size a file's header gives, oriented (thread-safe).
    static std::optional<QSize> headerSize(const QString& path);

    // The memory cache's key of a decoded picture.
    static QString memoryKey(const QString& url, QSize pixelSize, ImageFit fit);
    // Decodes the file at no more than the box needs (thread-safe).
    static QImage decodeForBox(const QString& path, QSize pixelSize, ImageFit fit);

private:
    ZarviCacheManager* m_cache;
};

} // namespace zarvi
