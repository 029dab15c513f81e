// The user's usage counters.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"

namespace zarvi::local_service {
namespace {

// Registers GET ai-addons/quota. The counters are read from the state during each request, so the
// answer shows their values at that moment.
const RouteModule quotaRoutes("quota", [](LocalPhotoService& service) {
    addRoute(service, QHttpServerRequest::Method::Get, QStringLiteral("ai-addons/quota"),
             [](const RouteCall& call) { return LocalPhotoService::ok(call.state.quotaJson()); });
});

} // namespace
} // namespace zarvi::local_service
