#include "features/workspace/canvas/canvas_picture_loader.h"

#include "core/completer.h"
#include "core/image_memory_cache.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QImageReader>

#include <qcoro/qcorofuture.h>

namespace zarvi {

namespace {

constexpr const char* kNaturalWidth = "zarvi.naturalWidth";
constexpr const char* kNaturalHeight = "zarvi.naturalHeight";

ZarviCacheManager* g_networkCache = nullptr;
int g_decodes = 0;
// Loads between their start and their result (download and decode).
int g_loads = 0;
// Raised when the download cache is replaced: loads begun before it no
// longer answer for their keys.
quint64 g_epoch = 0;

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
    QString key = QStringLiteral("canvas|%1|").arg(previewQuality.trimmed());
    if (CanvasPictureLoader::isWebAddress(source))
        return key + source;
    const QFileInfo info(source);
    return key + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') + source;
}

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
    // Loads through the old cache are abandoned: their waiters get nothing
    // now, and a later load of the same key starts anew.
    ++g_epoch;
    const auto abandoned = inFlight();
    inFlight().clear();
    for (auto completer : abandoned)
        completer.complete(std::nullopt);
}

int CanvasPictureLoader::decodesInFlight()
{
    return g_decodes;
}

int CanvasPictureLoader::loadsInFlight()
{
    return g_loads;
}

std::optional<CanvasPicture> CanvasPictureLoader::decodeNow(const QString& path, const QString& previewQuality)
{
    QImage frame;
    QSize natural;
    QSize capped; // the size shown, when smaller than the picture
    image_pixels::withReader(path, [&](QImageReader& reader) {
        reader.setAutoTransform(true);
        const QSize raw = reader.size();
        if (!raw.isValid())
            return;
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        natural = turned ? raw.transposed() : raw;
        const QString quality = previewQuality.trimmed();
        if (!quality.isEmpty() && ZImageUtils::needsPreviewQualityDecodeCap(QSizeF(natural), quality))
            capped = ZImageUtils::decodeDimensionsForPreviewQuality(QSizeF(natural), quality);
        // A JPEG is decoded at a fraction of its pixels; any other picture
        // is decoded whole and averaged down below (Qt's reader would scale
        // it with its own smooth scaling, several times slower on a photo).
        if (capped.isValid() && reader.format() == "jpeg")
            reader.setScaledSize(turned ? capped.transposed() : capped); // the reader scales before it turns
        frame = reader.read();
    });
    if (frame.isNull())
        return std::nullopt;
    if (capped.isValid() && frame.size() != capped) {
        try {
            frame = image_pixels::resized(image_pixels::toWorkingFormat(std::move(frame)), capped);
        } catch (const image_pixels::DecodeError&) {
            return std::nullopt; // no memory for the smaller copy
        }
    }
    frame.setText(QString::fromLatin1(kNaturalWidth), QString::number(natural.width()));
    frame.setText(QString::fromLatin1(kNaturalHeight), QString::number(natural.height()));
    return CanvasPicture{frame, natural};
}

std::optional<CanvasPicture> CanvasPictureLoader::cached(const QString& source, const QString& previewQuality)
{
    const QString s = source.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    return fromCache(memoryKey(s, previewQuality));
}

namespace {

QCoro::Task<std::optional<CanvasPicture>> decodeInBackground(QString file, QString quality)
{
    ++g_decodes;
    // The pool's job gets its own copies, made on this thread.
    auto job = std::make_shared<std::pair<QString, QString>>(file, quality);
    // The future is named before it is awaited: g++ 12 destroys a lambda
    // inside an awaited expression twice, which here released the job's
    // strings while the pool still read them.
    QFuture<std::optional<CanvasPicture>> decoding =
        runInBackground([job] { return CanvasPictureLoader::decodeNow(job->first, job->second); });
    std::optional<CanvasPicture> decoded = co_await decoding;
    --g_decodes;
    co_return decoded;
}

QCoro::Task<std::optional<CanvasPicture>> fetchAndDecode(QString source, QString quality)
{
    if (!CanvasPictureLoader::isWebAddress(source))
        co_return co_await decodeInBackground(source, quality);
    const std::optional<QString> file = co_await networkCache().getSingleFile(source);
    if (!file)
        co_return std::nullopt;
    co_return co_await decodeInBackground(*file, quality);
}

// The one decode of a key; every load of it waits for its completer.
QCoro::Task<> runLoad(QString source, QString quality, QString key, quint64 epoch)
{
    ++g_loads;
    auto fetching = fetchAndDecode(source, quality);
    const std::optional<CanvasPicture> picture = co_await fetching;
    --g_loads;
    if (epoch != g_epoch)
        co_return; // abandoned with its cache
    if (picture)
        ImageMemoryCache::instance().insert(key, picture->frame);
    Completer<std::optional<CanvasPicture>> done = inFlight().value(key);
    inFlight().remove(key);
    done.complete(picture);
}

} // namespace

QCoro::Task<std::optional<CanvasPicture>> CanvasPictureLoader::load(QString source, QString previewQuality)
{
    const QString s = source.trimmed();
    const QString quality = previewQuality.trimmed();
    if (s.isEmpty() || (!isWebAddress(s) && !QFileInfo(s).isFile()))
        co_return std::nullopt;
    const QString key = memoryKey(s, quality);
    std::optional<CanvasPicture> hit = fromCache(key);
    if (hit)
        co_return hit;
    // The completer is taken before the load starts: a decode that fails at
    // once completes it (and leaves the map) before runLoad returns.
    Completer<std::optional<CanvasPicture>> done;
    if (inFlight().contains(key)) {
        done = inFlight().value(key);
    } else {
        inFlight().insert(key, done);
        runLoad(s, quality, key, g_epoch); // not awaited: its completer is
    }
    co_return co_await done.future();
}

} // namespace zarvi
