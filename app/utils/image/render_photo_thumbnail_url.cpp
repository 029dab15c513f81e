#include "utils/image/render_photo_thumbnail_url.h"

#include "config/app_config.h"

#include <QUrl>
#include <algorithm>

namespace zarvi {

namespace {

constexpr int kMaxSide = 4096;

// "https://<host>" for a plain host name; the scheme and authority of a
// setting written as an address. Empty when the setting names no host.
QString thumbnailOrigin(const QString& setting)
{
    const QString text = setting.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(QLatin1String("://")))
        return QStringLiteral("https://") + text;
    const QUrl origin(text, QUrl::StrictMode);
    const QString scheme = origin.scheme().toLower();
    if (!origin.isValid() || origin.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QUrl base;
    base.setScheme(scheme);
    base.setHost(origin.host());
    base.setPort(origin.port(-1));
    return base.toString(QUrl::FullyEncoded);
}

} // namespace

RenderPhotoHosts RenderPhotoHosts::fromConfig()
{
    return {kRenderPhotoCdnHost(), kRenderPhotoThumbnailHost()};
}

QString kRenderPhotoCdnHost()
{
    return AppConfig::instance().cdnHost();
}

QString kRenderPhotoThumbnailHost()
{
    return AppConfig::instance().thumbnailHost();
}

QString buildRenderPhotoThumbnailUrl(const QString& url, RenderPhotoThumbnailSize size)
{
    return buildRenderPhotoThumbnailUrl(url, size, RenderPhotoHosts::fromConfig());
}

QString buildRenderPhotoThumbnailUrl(const QString& url, RenderPhotoThumbnailSize size, const RenderPhotoHosts& hosts)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const int width = std::clamp(size.width, 1, kMaxSide);
    const int height = std::clamp(size.height, 1, kMaxSide);

    const QUrl source(trimmed, QUrl::TolerantMode);
    if (!source.isValid())
        return trimmed;
    const QString scheme = source.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return trimmed;
    // The setting exactly as stored: QUrl gives host names in lower case.
    if (hosts.cdnHost.isEmpty() || source.host().toLower() != hosts.cdnHost)
        return trimmed;
    QString path = source.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return trimmed;
    const QString origin = thumbnailOrigin(hosts.thumbnailHost);
    if (origin.isEmpty())
        return trimmed;

    QString result = origin + QStringLiteral("/%1x%2/").arg(width).arg(height) + path;
    if (source.hasQuery())
        result += QLatin1Char('?') + source.query(QUrl::FullyEncoded);
    return result;
}

} // namespace zarvi
