#pragma once
// Pictures of the workspace canvas: a file or a web address decoded once on
// the thread pool (web addresses downloaded first through the download
// cache), the frame kept in the application's ImageMemoryCache. The natural
// size is read from the same decode (the file's header, orientation
// applied), so a size query never decodes again. A decode may be capped to
// a long edge; the natural size stays the picture's own.
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ZarviCacheManager;

struct CanvasPicture {
    QImage frame;
    QSize natural;
};

class CanvasPictureLoader {
public:
    CanvasPictureLoader() = delete;

    static bool isWebAddress(const QString& source);
    // The user's preview quality (ZImageUtils::readPreviewQualityOrDefault).
    static QString previewQuality();
    // The picture at `source` (a path or an http(s) address), its frame
    // decoded at the preview quality's cap when `previewQuality` is given
    // ("1080p", "2K", "4K"; ZImageUtils::decodeDimensionsForPreviewQuality)
    // and at full size when it is empty; none when it cannot be read,
    // downloaded or decoded. Loads of the same source and cap share one
    // decode.
    static QCoro::Task<std::optional<CanvasPicture>> load(QString source, QString previewQuality = {});
    // The picture when its decode is in memory already.
    static std::optional<CanvasPicture> cached(const QString& source, const QString& previewQuality = {});

    // Where web addresses are downloaded (the application's cache when null).
    static void setNetworkCache(ZarviCacheManager* cache);
    // Decodes running now.
    static int decodesInFlight();
    // Loads still downloading or decoding, abandoned ones included: they
    // use the download cache until they end.
    static int loadsInFlight();
    // The synchronous decode (runs on the pool; the benchmark calls it).
    static std::optional<CanvasPicture> decodeNow(const QString& path, const QString& previewQuality);
};

} // namespace zarvi
