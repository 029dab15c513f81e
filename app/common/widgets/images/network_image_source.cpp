#include "common/widgets/images/network_image_source.h"

#include "core/image_memory_cache.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"

#include <QImageReader>
#include <optional>

namespace zarvi {

namespace {

NetworkImageSource*& replaced()
{
    static NetworkImageSource* source = nullptr;
    return source;
}

} // namespace

NetworkImageSource& NetworkImageSource::current()
{
    if (NetworkImageSource* source = replaced())
        return *source;
    static CachedNetworkImageSource application;
    return application;
}

void NetworkImageSource::setCurrent(NetworkImageSource* source)
{
    replaced() = source;
}

QCoro::Task<std::optional<QSize>> NetworkImageSource::pixelSize(QString url)
{
    auto loading = load(url, QSize(), ImageFit::contain);
    const QImage image = co_await loading;
    if (image.isNull())
        co_return std::nullopt;
    co_return image.size();
}

std::optional<QSize> CachedNetworkImageSource::headerSize(const QString& path)
{
    return image_pixels::headerSize(path);
}

QCoro::Task<std::optional<QSize>> CachedNetworkImageSource::pixelSize(QString url)
{
    ZarviCacheManager& cache = m_cache ? *m_cache : ZarviCacheManager::instance();
    auto fetching = cache.getSingleFile(url);
    const std::optional<QString> file = co_await fetching;
    if (!file)
        co_return std::nullopt;
    const QString path = *file;
    auto reading = inBackground([path] { return headerSize(path); });
    const std::optional<QSize> size = co_await reading;
    co_return size;
}

QString CachedNetworkImageSource::memoryKey(const QString& url, QSize pixelSize, ImageFit fit)
{
    return QStringLiteral("net:%1x%2:%3:%4")
        .arg(pixelSize.width())
        .arg(pixelSize.height())
        .arg(fit == ImageFit::cover ? QStringLiteral("cover") : QStringLiteral("contain"), url);
}

QImage CachedNetworkImageSource::decodeForBox(const QString& path, QSize pixelSize, ImageFit fit)
{
    QImage image;
    image_pixels::withReader(path, [&](QImageReader& reader) {
        reader.setAutoTransform(true);
        QSize natural = reader.size();
        if (natural.isValid() && pixelSize.isValid() && !pixelSize.isEmpty()) {
            if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                natural.transpose();
            const QSize target = natural.scaled(pixelSize, fit == ImageFit::cover ? Qt::KeepAspectRatioByExpanding
                                                                                  : Qt::KeepAspectRatio);
            if (target.width() < natural.width() && target.height() < natural.height() && !target.isEmpty()) {
                // The reader scales before the orientation is applied.
                QSize scaled = target;
                if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                    scaled.transpose();
                reader.setScaledSize(scaled);
            }
        }
        image = reader.read();
    });
    return image;
}

QCoro::Task<QImage> CachedNetworkImageSource::load(QString url, QSize pixelSize, ImageFit fit)
{
    const QString key = memoryKey(url, pixelSize, fit);
    if (std::optional<QImage> cached = ImageMemoryCache::instance().find(key))
        co_return *cached;
    ZarviCacheManager& cache = m_cache ? *m_cache : ZarviCacheManager::instance();
    auto fetching = cache.getSingleFile(url);
    const std::optional<QString> file = co_await fetching;
    if (!file)
        co_return QImage();
    const QString path = *file;
    auto decoding = inBackground([path, pixelSize, fit] { return decodeForBox(path, pixelSize, fit); });
    QImage image = co_await decoding;
    if (!image.isNull())
        ImageMemoryCache::instance().insert(key, image);
    co_return image;
}

} // namespace zarvi
