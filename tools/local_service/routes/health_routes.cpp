/*
 * Registers GET /health, which passes a "status" of "ok" through LocalPhotoService::ok and reads
 * no service state, so it answers the same every time.
 */
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"

namespace zarvi::local_service {
namespace {

const RouteModule healthRoutes("health", [](LocalPhotoService& service) {
    service.server().route(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [] {
        return LocalPhotoService::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    });
});

} // namespace
} // namespace zarvi::local_service
