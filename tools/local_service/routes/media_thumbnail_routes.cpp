// "<w>x<h>/media/results/<name>": the thumbnail service's copy of a published
// result of MediaFiles, really resized to fit w × h (1..4096). Published
// results stand for pictures on the content network that the tests shape
// themselves (their own sizes, a full picture held back with holdAfter).
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/media_files.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

QHttpServerResponse mediaThumbnail(MediaFiles& files, const RouteCall& call)
{
    static const QRegularExpression size(QStringLiteral("^([0-9]{1,4})x([0-9]{1,4})$"));
    const qsizetype slash = call.path.indexOf(QLatin1Char('/'));
    const QRegularExpressionMatch match = size.match(call.path.left(slash));
    static const QString kMedia = QStringLiteral("media/");
    const QString rest = slash < 0 ? QString() : call.path.mid(slash + 1);
    if (slash < 0 || !match.hasMatch() || !rest.startsWith(kMedia))
        return failure(404, 404, QStringLiteral("Picture not found"), QStringLiteral("error.file.not_found"));
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
        return failure(400, 400, QStringLiteral("Thumbnail size out of range"));
    const std::optional<MediaFiles::File> file = files.find(rest.mid(kMedia.size()));
    const QImage source = file ? QImage::fromData(file->bytes) : QImage();
    if (source.isNull())
        return failure(404, 404, QStringLiteral("Picture not found"), QStringLiteral("error.file.not_found"));
    const QImage scaled = source.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "PNG");
    return QHttpServerResponse(QByteArrayLiteral("image/png"), png);
}

const RouteModule mediaThumbnailRoutes("media-thumbnails", [](LocalPhotoService& service) {
    MediaFiles& files = MediaFiles::of(service);
    addRoute(service, Method::Get, QStringLiteral("{size}/media/results/*"),
             [&files](const RouteCall& call) { return mediaThumbnail(files, call); }, {.authorize = false});
});

} // namespace
} // namespace zarvi::local_service
