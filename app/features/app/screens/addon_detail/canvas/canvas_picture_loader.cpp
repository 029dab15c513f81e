/*
 * Loads canvas pictures from a local file or a web address, reduced in size where the preview
 * quality asks for it. A load tries the memory cache first, then joins a running load of the same
 * key, and only then fetches the file and decodes it on a worker thread. The table of running
 * loads and the decode counter have no lock, so loads belong on one thread; decodeNow touches
 * neither and can run on the worker.
 */
#include "features/app/screens/addon_detail/canvas/canvas_picture_loader.h"

#include "core/completer.h"
#include "core/image_memory_cache.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/image/z_image_utils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace zarvi {

namespace {

// The memory cache holds plain images, so the size before any reduction travels inside the image
// as text under these two names.
constexpr const char* kNaturalWidth = "zarvi.naturalWidth";
constexpr const char* kNaturalHeight = "zarvi.naturalHeight";

// Null selects the shared cache manager.
ZarviCacheManager* g_networkCache = nullptr;
int g_decodes = 0;

// Holds an entry from the moment a load misses the cache until its result is known.
QHash<QString, Completer<std::optional<CanvasPicture>>>& inFlight()
{
    static QHash<QString, Completer<std::optional<CanvasPicture>>> loads;
    return loads;
}

ZarviCacheManager& networkCache()
{
    return g_networkCache ? *g_networkCache : ZarviCacheManager::instance();
}

// A file's key carries its modification time, so a replaced file decodes
// again; an address's is the address.
QString memoryKey(const QString& source, const QString& previewQuality)
{
    // The quality belongs to the key because one source decodes to different sizes. With quality
    // "high" and a file time of 1700 ms, the key is "canvas|high|1700|" followed by the path.
    QString key = QStringLiteral("canvas|%1|").arg(previewQuality.trimmed());
    if (CanvasPictureLoader::isWebAddress(source))
        return key + source;
    const QFileInfo info(source);
    return key + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') + source;
}

// An image without the two text entries comes back with a natural size of 0 x 0.
std::optional<CanvasPicture> fromCache(const QString& key)
{
    const std::optional<QImage> frame = ImageMemoryCache::instance().find(key);
    if (!frame || frame->isNull())
        return std::nullopt;
    return CanvasPicture{*frame, QSize(frame->text(QString::fromLatin1(kNaturalWidth)).toInt(),
                                       frame->text(QString::fromLatin1(kNaturalHeight)).toInt())};
}

} // namespace

bool CanvasPictureLoader::isWebAddress(const QString& source)
{
    const QString s = source.trimmed();
    return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString CanvasPictureLoader::previewQuality()
{
    return ZImageUtils::readPreviewQualityOrDefault();
}

void CanvasPictureLoader::setNetworkCache(ZarviCacheManager* cache)
{
    g_networkCache = cache;
}

// Counts decoding only; a download still under way is not included.
int CanvasPictureLoader::decodesInFlight()
{
    return g_decodes;
}

std::optional<CanvasPicture> CanvasPictureLoader::decodeNow(const QString& path, const QString& previewQuality)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Comes from the image header without decoding the pixels; a file that reports no size gives
    // no picture.
    const QSize raw = reader.size();
    if (!raw.isValid())
        return std::nullopt;
    // The flag's bit is set in every transformation with a quarter turn, 270 degrees included. A
    // raw 4000 x 3000 then has the natural size 3000 x 4000, and a cap of 1500 x 2000 goes to the
    // reader as 2000 x 1500.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize natural = turned ? raw.transposed() : raw;
    const QString quality = previewQuality.trimmed();
    if (!quality.isEmpty() && ZImageUtils::needsPreviewQualityDecodeCap(QSizeF(natural), quality)) {
        const QSize capped = ZImageUtils::decodeDimensionsForPreviewQuality(QSizeF(natural), quality);
        reader.setScaledSize(turned ? capped.transposed() : capped); // the reader scales before it turns
    }
    QImage frame = reader.read();
    if (frame.isNull())
        return std::nullopt;
    frame.setText(QString::fromLatin1(kNaturalWidth), QString::number(natural.width()));
    frame.setText(QString::fromLatin1(kNaturalHeight), QString::number(natural.height()));
    return CanvasPicture{frame, natural};
}

// Answers at once and never starts a load, though for a file it still reads the modification time
// from disk.
std::optional<CanvasPicture> CanvasPictureLoader::cached(const QString& source, const QString& previewQuality)
{
    const QString s = source.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    return fromCache(memoryKey(s, previewQuality));
}

QCoro::Task<std::optional<CanvasPicture>> CanvasPictureLoader::load(QString source, QString previewQuality)
{
    const QString s = source.trimmed();
    if (s.isEmpty())
        co_return std::nullopt;
    const bool web = isWebAddress(s);
    if (!web && !QFileInfo(s).isFile())
        co_return std::nullopt;
    const QString key = memoryKey(s, previewQuality);
    if (std::optional<CanvasPicture> hit = fromCache(key))
        co_return hit;
    if (auto it = inFlight().constFind(key); it != inFlight().constEnd()) {
        // Copied out of the table because the entry is removed before the waiters resume.
        const Completer<std::optional<CanvasPicture>> shared = *it;
        co_return co_await shared.future();
    }
    Completer<std::optional<CanvasPicture>> done;
    // Nothing suspends between the lookup above and this insert, so two callers cannot both start
    // the same load.
    inFlight().insert(key, done);
    std::optional<QString> path = s;
    if (web)
        path = co_await networkCache().getSingleFile(s);
    std::optional<CanvasPicture> picture;
    if (path) {
        ++g_decodes;
        const QString file = *path;
        picture = co_await QtConcurrent::run([file, previewQuality] { return decodeNow(file, previewQuality); });
        --g_decodes;
    }
    // Failures are not cached, so a later call tries again.
    if (picture)
        ImageMemoryCache::instance().insert(key, picture->frame);
    // Removed before completing: a waiter that asks again as soon as it resumes finds the cached
    // picture or starts afresh, instead of joining a finished load.
    inFlight().remove(key);
    done.complete(picture);
    co_return picture;
}

} // namespace zarvi
