#pragma once
#include "core/navigator.h"

#include <QHash>
#include <QList>

namespace zarvi {

// Something on a route that wants to know when its route is covered or
// shown again.
class RouteAware {
public:
    virtual ~RouteAware() = default;
    virtual void didPush() {} // its route was pushed (also told at subscription)
    virtual void didPop() {} // its route was popped
    virtual void didPushNext() {} // another route was pushed above it
    virtual void didPopNext() {} // the route above it was popped: it shows again
};

// Tells each subscriber about its own route's changes. Subscribers
// unsubscribe themselves before they are destroyed.
class RouteObserver : public NavigatorObserver {
public:
    // The one observer of the application's navigator through which parts
    // of a page learn that their route was covered or shown again.
    static RouteObserver& shared();

    void subscribe(RouteAware* subscriber, quint64 routeId);
    void unsubscribe(RouteAware* subscriber);
    int subscriberCount(quint64 routeId) const { return int(m_subscribers.value(routeId).size()); }

    void didPush(const RouteInfo& route, const RouteInfo* previous) override;
    void didPop(const RouteInfo& route, const RouteInfo* previous) override;
    void didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) override;
    void didRemove(const RouteInfo& route, const RouteInfo* previous) override;

private:
    template <class Fn>
    void each(quint64 routeId, Fn&& fn);
    QHash<quint64, QList<RouteAware*>> m_subscribers;
};

} // namespace zarvi
