#include "features/app/controllers/addons/render_photo_thumbnail.h"

#include "config/app_config.h"

#include <QUrl>
#include <algorithm>

namespace zarvi {

namespace {

struct HostSpec {
    QString scheme; // empty when not written
    QString host;   // lower case
    int port = -1;
};

HostSpec parseHost(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const bool hasScheme = trimmed.contains(QLatin1String("://"));
    const QUrl url = QUrl::fromUserInput(hasScheme ? trimmed : QStringLiteral("https://") + trimmed);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return {hasScheme ? url.scheme().toLower() : QString(), url.host().toLower(), url.port(-1)};
}

bool onHost(const QUrl& url, const HostSpec& cdn)
{
    if (cdn.host.isEmpty() || url.host().toLower() != cdn.host)
        return false;
    return cdn.port < 0 || url.port(-1) == cdn.port;
}

} // namespace

RenderPhotoHosts RenderPhotoHosts::fromConfig()
{
    const AppConfig& config = AppConfig::instance();
    return {config.cdnHost(), config.thumbnailHost()};
}

QString buildRenderPhotoThumbnailUrl(const QString& url, int height, int width)
{
    return buildRenderPhotoThumbnailUrl(url, height, width, RenderPhotoHosts::fromConfig());
}

QString buildRenderPhotoThumbnailUrl(const QString& url, int height, int width, const RenderPhotoHosts& hosts)
{
    const QString trimmed = url.trimmed();
    const QUrl source(trimmed, QUrl::TolerantMode);
    const QString scheme = source.scheme().toLower();
    if (!source.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return trimmed;
    const HostSpec thumbnail = parseHost(hosts.thumbnailHost);
    if (!onHost(source, parseHost(hosts.cdnHost)) || thumbnail.host.isEmpty())
        return trimmed;

    const int w = std::clamp(width, 1, 4096);
    const int h = std::clamp(height, 1, 4096);
    QString path = source.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    QUrl result;
    result.setScheme(thumbnail.scheme.isEmpty() ? QStringLiteral("https") : thumbnail.scheme);
    result.setHost(thumbnail.host);
    if (thumbnail.port >= 0)
        result.setPort(thumbnail.port);
    result.setPath(QStringLiteral("/%1x%2").arg(w).arg(h) + path, QUrl::TolerantMode);
    if (source.hasQuery())
        result.setQuery(source.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return result.toString(QUrl::FullyEncoded);
}

} // namespace zarvi
