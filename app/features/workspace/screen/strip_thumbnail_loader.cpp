#include "features/workspace/screen/strip_thumbnail_loader.h"

#include "core/image_memory_cache.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"

#include <QFuture>
#include <QImageReader>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include <qcoro/qcorofuture.h>

namespace zarvi {

namespace {
int g_decodesInFlight = 0;
// The keys of the decodes put into the ImageMemoryCache (UI thread only).
QSet<QString> g_cachedKeys;

// The file's modification time in milliseconds since the epoch, truncated
// as QFileInfo's; none when it does not exist. Read without the local time
// conversion of QFileInfo::lastModified(), which reads the time zone again
// on every call: every tile entering the strip asks once.
std::optional<qint64> modifiedMs(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    std::error_code error;
    const auto time = std::filesystem::last_write_time(std::filesystem::path(path.toStdU16String()), error);
    if (error)
        return std::nullopt;
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    return std::chrono::floor<std::chrono::milliseconds>(since).count();
}
} // namespace

QString StripThumbnailLoader::cacheKey(const QString& path, qint64 modifiedMs, int sidePx)
{
    return QStringLiteral("strip|%1|%2|%3").arg(path).arg(modifiedMs).arg(sidePx);
}

std::optional<QImage> StripThumbnailLoader::decodeNow(const QString& path, int sidePx)
{
    QImage image;
    image_pixels::withReader(path, [&](QImageReader& reader) {
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && !size.isEmpty() && sidePx > 0) {
            // Cover fit: the shorter side becomes the tile's side.
            const QSize wanted = size.scaled(QSize(sidePx, sidePx), Qt::KeepAspectRatioByExpanding);
            if (wanted.width() < size.width())
                reader.setScaledSize(wanted);
        }
        image = reader.read();
    });
    if (image.isNull())
        return std::nullopt;
    if (image.width() > sidePx * 2 || image.height() > sidePx * 2) // formats that ignore the scaled size
        image = image.scaled(QSize(sidePx, sidePx), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Every square showing it covers itself with the centre: the rest of a
    // photo's longer side is never drawn, so it is not kept (a third of a
    // 3:2 photo's decode).
    const int shown = std::min(image.width(), image.height());
    if (image.width() != image.height())
        image = image.copy((image.width() - shown) / 2, (image.height() - shown) / 2, shown, shown);
    return image;
}

std::optional<QString> StripThumbnailLoader::fileKey(const QString& path, int sidePx)
{
    const std::optional<qint64> modified = modifiedMs(path);
    if (!modified)
        return std::nullopt;
    return cacheKey(path, *modified, sidePx);
}

std::optional<QImage> StripThumbnailLoader::cached(const QString& key)
{
    return ImageMemoryCache::instance().find(key);
}

std::optional<QImage> StripThumbnailLoader::cachedFile(const QString& path, int sidePx)
{
    const std::optional<QString> key = fileKey(path, sidePx);
    if (!key)
        return std::nullopt;
    return cached(*key);
}

QCoro::Task<std::optional<QImage>> StripThumbnailLoader::decodeFile(QString path, int sidePx)
{
    auto decoding = decodeFileAnd(path, sidePx, {});
    std::optional<Decoded> decoded = co_await decoding;
    if (!decoded)
        co_return std::nullopt;
    co_return decoded->picture;
}

QCoro::Task<std::optional<StripThumbnailLoader::Decoded>>
StripThumbnailLoader::decodeFileAnd(QString path, int sidePx, std::function<QImage(const QImage&)> make,
                                    std::optional<QString> knownKey)
{
    if (!knownKey)
        knownKey = fileKey(path, sidePx);
    if (!knownKey)
        co_return std::nullopt;
    const QString key = *knownKey;
    if (std::optional<QImage> cached = ImageMemoryCache::instance().find(key))
        co_return Decoded{*cached, QImage()};
    ++g_decodesInFlight;
    // Awaitables are named first: g++ 12 destroys temporaries of an awaited
    // expression twice. The pool's job captures local copies, never the
    // coroutine's parameters (captured directly, they are freed twice).
    const QString file = path;
    const std::function<QImage(const QImage&)> then = make;
    QFuture<std::optional<Decoded>> decoding = runInBackground([file, sidePx, then]() -> std::optional<Decoded> {
        std::optional<QImage> picture = decodeNow(file, sidePx);
        if (!picture)
            return std::nullopt;
        QImage made = then ? then(*picture) : QImage();
        return Decoded{*picture, made};
    });
    std::optional<Decoded> decoded = co_await decoding;
    --g_decodesInFlight;
    if (decoded) {
        ImageMemoryCache::instance().insert(key, decoded->picture);
        g_cachedKeys.insert(key);
    }
    co_return decoded;
}

QCoro::Task<std::optional<QImage>> StripThumbnailLoader::fetchNetwork(QString url, int sidePx)
{
    if (url.trimmed().isEmpty())
        co_return std::nullopt;
    auto downloading = ZarviCacheManager::instance().getSingleFile(url);
    const std::optional<QString> file = co_await downloading;
    if (!file)
        co_return std::nullopt;
    auto decoding = decodeFile(*file, sidePx);
    std::optional<QImage> decoded = co_await decoding;
    co_return decoded;
}

int StripThumbnailLoader::networkThumbnailPx(double devicePixelRatio)
{
    return ZImageUtils::addonStripThumbLongEdgePx(devicePixelRatio);
}

int StripThumbnailLoader::decodesInFlight()
{
    return g_decodesInFlight;
}

void StripThumbnailLoader::forgetDecodes()
{
    for (const QString& key : std::as_const(g_cachedKeys))
        ImageMemoryCache::instance().remove(key);
    g_cachedKeys.clear();
}

void StripThumbnailLoader::forgetFile(const QString& path)
{
    // A key is "strip|<path>|<modified>|<side>".
    const QString prefix = QStringLiteral("strip|%1|").arg(path);
    for (auto it = g_cachedKeys.begin(); it != g_cachedKeys.end();) {
        if (it->startsWith(prefix) && QStringView(*it).mid(prefix.size()).count(QLatin1Char('|')) == 1) {
            ImageMemoryCache::instance().remove(*it);
            it = g_cachedKeys.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zarvi
