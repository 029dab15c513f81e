// The CDN and thumbnail hosts of the service: result pictures under
// "results/<name>.png", and sized copies of results, rendered photos and
// the catalogue's pictures (add-ons' and templates') under
// "<width>x<height>/<the picture's path>". Both are open to anyone, as the
// CDN is.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/render_queue.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

// The shared answer for an unknown picture, a malformed size prefix and a state that is gone.
QHttpServerResponse notFound()
{
    return failure(404, 404, QStringLiteral("Picture not found"), QStringLiteral("error.file.not_found"));
}

QHttpServerResponse picture(const RouteCall& call)
{
    const std::optional<QByteArray> bytes = call.state.picture(call.path);
    if (!bytes)
        return notFound();
    return QHttpServerResponse(QByteArrayLiteral("image/png"), *bytes);
}

// "<w>x<h>/<path>": the picture at <path> scaled to fit w × h (1..4096),
// by a worker.
void thumbnail(const RouteCall& call, LaterReply reply)
{
    // At most four digits, so toInt cannot overflow. "0x200" and "5000x100" match and get the 400
    // below, while "12345x10" does not match and gets a 404.
    static const QRegularExpression size(QStringLiteral("^([0-9]{1,4})x([0-9]{1,4})$"));
    // Without a slash this is -1 and left returns the whole path, so a bare "200x300" would match;
    // the slash test below is what refuses it.
    const qsizetype slash = call.path.indexOf(QLatin1Char('/'));
    const QRegularExpressionMatch match = size.match(call.path.left(slash));
    if (slash < 0 || !match.hasMatch()) {
        reply.send(notFound());
        return;
    }
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
        reply.send(failure(400, 400, QStringLiteral("Thumbnail size out of range")));
        return;
    }
    // The picture may arrive after the state is destroyed; the guarded pointer then reads as null.
    QPointer<ServiceState> state(&call.state);
    // For "200x100/results/a.png" this asks for "results/a.png".
    call.state.pictureWhenReady(
        call.path.mid(slash + 1), [state, reply, width, height](std::optional<QByteArray> bytes) {
            if (!bytes || !state) {
                reply.send(notFound());
                return;
            }
            // The worker gets only its own copies of the bytes and the size, and does not touch
            // the state.
            state->renders().run<QByteArray>(
                [bytes = *bytes, width, height] {
                    // Scales up as well as down: into 400x400, a 4000x3000 picture becomes 400x300
                    // and a 100x50 one 400x200.
                    const QImage scaled =
                        QImage::fromData(bytes).scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    QByteArray png;
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    scaled.save(&buffer, "PNG");
                    return png;
                },
                [reply](QByteArray png) { reply.send(QHttpServerResponse(QByteArrayLiteral("image/png"), png)); });
        });
}

const RouteModule cdnRoutes("cdn", [](LocalPhotoService& service) {
    addRoute(service, Method::Get, QStringLiteral("results/*"), picture, {.authorize = false});
    // The size must stay in the path handed on, since thumbnail parses it from there.
    addLaterRoute(service, Method::Get, QStringLiteral("{size}/results/*"), thumbnail, {.authorize = false});
    addLaterRoute(service, Method::Get, QStringLiteral("{size}/renders/*"), thumbnail, {.authorize = false});
    addLaterRoute(service, Method::Get, QStringLiteral("{size}/assets/addons/*/*"), thumbnail, {.authorize = false});
    addLaterRoute(service, Method::Get, QStringLiteral("{size}/assets/templates/*/*"), thumbnail,
                  {.authorize = false});
});

} // namespace
} // namespace zarvi::local_service
