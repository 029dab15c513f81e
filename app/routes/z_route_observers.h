#pragma once
#include "core/navigator.h"
#include "core/route_observer.h"

namespace zarvi {

class ServiceContainer;

// Keeps the header and the sidebar in step with the page shown: every page
// change clears the header's title (the new page's section header fills it
// again) and marks the sidebar entry of the page now shown. Writes "Push to ",
// "Pop to " or "Replace to " with the route name for sidebar routes. Does
// nothing while a sign-out runs.
class ZRouteObservers final : public NavigatorObserver {
public:
    ZRouteObservers();
    explicit ZRouteObservers(ServiceContainer& container);

    // The shared observer through which parts of a page learn that their
    // route was covered or shown again (RouteObserver::shared()).
    static RouteObserver& routeObserver();

    void didPush(const RouteInfo& route, const RouteInfo* previous) override;
    void didPop(const RouteInfo& route, const RouteInfo* previous) override;
    void didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) override;

private:
    void handle(const RouteInfo* tested, const RouteInfo* named, const char* prefix);
    ServiceContainer& m_container;
};

} // namespace zarvi
