// The rendered photos of the user, in pages, and the result pictures of
// processes (in the result's own format: an export's JPEG is served as one).
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/result_pictures.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"

#include <QJsonDocument>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

const RouteModule renderPhotoRoutes("render-photos", [](LocalPhotoService& service) {
    addRoute(service, Method::Post, QStringLiteral("ai-addons/list-render-photos"), [](const RouteCall& call) {
        const QJsonObject body = QJsonDocument::fromJson(call.request.body()).object();
        const int page = body.value(QStringLiteral("page")).toInt(1);
        const int limit = body.value(QStringLiteral("limit")).toInt(20);
        if (page < 1 || limit < 1 || limit > 100)
            return failure(400, 400, QStringLiteral("page must be 1 or more and limit between 1 and 100"),
                           QStringLiteral("error.validation.invalid_pagination"));
        return json(200, call.state.renderPhotoPage(page, limit));
    });
    // A result not made yet is made by a worker; its answer waits for it.
    addLaterRoute(service, Method::Get, QStringLiteral("renders/*"),
                  [](const RouteCall& call, LaterReply reply) {
                      const QString path = call.path;
                      call.state.pictureWhenReady(path, [reply, path](std::optional<QByteArray> bytes) {
                          if (!bytes) {
                              reply.send(failure(404, 404, QStringLiteral("Picture not found"),
                                                 QStringLiteral("error.file.not_found")));
                              return;
                          }
                          reply.send(QHttpServerResponse(pictureMimeType(path), *bytes));
                      });
                  },
                  {.authorize = false});
});

} // namespace
} // namespace zarvi::local_service
