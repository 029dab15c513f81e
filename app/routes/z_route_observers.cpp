/*
 * Passes push, pop and replace notifications to handle(), which takes two routes: one whose kind
 * decides whether the header is cleared, and one whose name may be marked in the sidebar. The
 * services are looked up on each event, and the step of an absent one is skipped.
 */
#include "routes/z_route_observers.h"

#include "core/service_container.h"
#include "core/shell_services.h"
#include "utils/constants/z_routes.h"

#include <QDebug>
#include <QLoggingCategory>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcShell, "zarvi.shell")
} // namespace

ZRouteObservers::ZRouteObservers() : ZRouteObservers(ServiceContainer::instance()) {}

ZRouteObservers::ZRouteObservers(ServiceContainer& container) : m_container(container) {}

RouteObserver& ZRouteObservers::routeObserver()
{
    return RouteObserver::shared();
}

void ZRouteObservers::handle(const RouteInfo* tested, const RouteInfo* named, const char* prefix)
{
    if (SessionState* session = m_container.findOrNull<SessionState>(); session && session->isSigningOut())
        return;
    if (tested && tested->isPage())
        if (PageHeader* header = m_container.findOrNull<PageHeader>())
            header->clearHeader();
    SidebarSelection* sidebar = m_container.findOrNull<SidebarSelection>();
    if (!named || named->name.isEmpty())
        return;
    if (ZRoutes::sideMenuItems().contains(named->name)) {
        qCDebug(lcShell).noquote() << QString::fromLatin1(prefix) + named->name;
        if (sidebar)
            sidebar->setActiveItem(named->name);
    }
}

void ZRouteObservers::didPush(const RouteInfo& route, const RouteInfo* previous)
{
    Q_UNUSED(previous);
    handle(&route, &route, "Push to ");
}

// The popped route is tested but the one beneath it is named. Closing a route that is not a page
// therefore leaves the header alone, yet still marks the route underneath if it is a sidebar item.
void ZRouteObservers::didPop(const RouteInfo& route, const RouteInfo* previous)
{
    handle(&route, previous, "Pop to ");
}

void ZRouteObservers::didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute)
{
    Q_UNUSED(oldRoute);
    handle(newRoute, newRoute, "Replace to ");
}

} // namespace zarvi
