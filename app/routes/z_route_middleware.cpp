/*
 * Chooses a redirect from what the session's store holds at the moment of asking; nothing is
 * cached between calls. An empty result lets the navigation go on, and a route name sends it
 * elsewhere.
 */
#include "routes/z_route_middleware.h"

#include "core/service_container.h"
#include "core/shell_services.h"
#include "utils/constants/z_routes.h"
#include "utils/storage/key_value_store.h"

namespace zarvi {

namespace {
bool isStored(const KeyValueStore& store, const QString& key)
{
    const QJsonValue value = store.read(key);
    return !value.isUndefined() && !value.isNull();
}
} // namespace

ZRouteMiddleware::ZRouteMiddleware() : ZRouteMiddleware(ServiceContainer::instance()) {}

ZRouteMiddleware::ZRouteMiddleware(ServiceContainer& container) : m_container(container) {}

std::optional<QString> ZRouteMiddleware::redirect(const std::optional<QString>& route)
{
    SessionState* session = m_container.findOrNull<SessionState>();
    if (session && session->isSigningOut())
        return std::nullopt;
    const KeyValueStore& store = session ? session->sessionStore() : KeyValueStore::instance();

    if (!isStored(store, QStringLiteral("currentUser"))) {
        // A stored flag decides by its value, so false leads to the language choice even when
        // "APP_LOCALE" is stored. "APP_LOCALE" counts only when the flag is missing or null.
        const QString chosen = QStringLiteral("has_selected_language");
        if (isStored(store, chosen))
            return store.readBool(chosen) ? ZRoutes::login : ZRoutes::selectLanguage;
        return isStored(store, QStringLiteral("APP_LOCALE")) ? ZRoutes::login : ZRoutes::selectLanguage;
    }
    if (route && (*route == ZRoutes::dashboard || *route == ZRoutes::collection || *route == ZRoutes::home))
        return ZRoutes::addons;
    return std::nullopt;
}

} // namespace zarvi
