// The add-on catalogue, one add-on's details and the pictures the catalogue
// points at.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

QHttpServerResponse picture(const RouteCall& call)
{
    const std::optional<QByteArray> bytes = call.state.picture(call.path);
    if (!bytes)
        return failure(404, 404, QStringLiteral("Picture not found"), QStringLiteral("error.file.not_found"));
    return QHttpServerResponse(QByteArrayLiteral("image/png"), *bytes);
}

const RouteModule catalogueRoutes("catalogue", [](LocalPhotoService& service) {
    addRoute(service, Method::Get, QStringLiteral("ai-addons/list-addons"), [](const RouteCall& call) {
        QJsonArray list;
        for (const ServiceState::Addon& addon : call.state.addons())
            list.append(call.state.addonJson(addon, false));
        return LocalPhotoService::ok(list);
    });
    // Every other GET below "ai-addons/" is an add-on id; the literal
    // paths ("quota", "list-addons") are never taken for one.
    addRoute(service, Method::Get, QStringLiteral("ai-addons/*"), [](const RouteCall& call) {
        const ServiceState::Addon* addon = call.state.addon(call.captures.value(0));
        if (!addon)
            return failure(404, 404, QStringLiteral("Add-on not found"), QStringLiteral("error.addon.not_found"));
        return LocalPhotoService::ok(call.state.addonJson(*addon, true));
    });
    addRoute(service, Method::Get, QStringLiteral("assets/addons/*/*"), picture, {.authorize = false});
    addRoute(service, Method::Get, QStringLiteral("assets/templates/*/*"), picture, {.authorize = false});
});

} // namespace
} // namespace zarvi::local_service
