/*
 * Relays navigation changes to subscribers kept by route id: a push tells those of the previous
 * route, a pop tells those of the popped route and then those of the previous one. Replaced and
 * removed routes lose their subscribers without a call.
 */
#include "core/route_observer.h"

namespace zarvi {

RouteObserver& RouteObserver::shared()
{
    static RouteObserver* observer = new RouteObserver; // one for the run
    return *observer;
}

void RouteObserver::subscribe(RouteAware* subscriber, quint64 routeId)
{
    if (!subscriber || routeId == 0)
        return;
    QList<RouteAware*>& list = m_subscribers[routeId];
    if (list.contains(subscriber))
        return;
    list.append(subscriber);
    // Comes last because the callback may unsubscribe, which can erase the map entry `list` refers
    // to.
    subscriber->didPush();
}

void RouteObserver::unsubscribe(RouteAware* subscriber)
{
    for (auto it = m_subscribers.begin(); it != m_subscribers.end();) {
        it->removeAll(subscriber);
        it = it->isEmpty() ? m_subscribers.erase(it) : std::next(it);
    }
}

template <class Fn>
void RouteObserver::each(quint64 routeId, Fn&& fn)
{
    // A copy, so callbacks can change the map during the loop; a subscriber first added meanwhile
    // is not called in this round.
    const QList<RouteAware*> list = m_subscribers.value(routeId);
    for (RouteAware* subscriber : list)
        if (m_subscribers.value(routeId).contains(subscriber)) // may unsubscribe meanwhile
            fn(subscriber);
}

void RouteObserver::didPush(const RouteInfo& route, const RouteInfo* previous)
{
    Q_UNUSED(route);
    if (previous)
        each(previous->id, [](RouteAware* s) { s->didPushNext(); });
}

void RouteObserver::didPop(const RouteInfo& route, const RouteInfo* previous)
{
    each(route.id, [](RouteAware* s) { s->didPop(); });
    // Must follow the didPop calls, since each() skips whoever is no longer in the map.
    m_subscribers.remove(route.id);
    if (previous)
        each(previous->id, [](RouteAware* s) { s->didPopNext(); });
}

void RouteObserver::didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute)
{
    Q_UNUSED(newRoute);
    if (oldRoute)
        m_subscribers.remove(oldRoute->id);
}

void RouteObserver::didRemove(const RouteInfo& route, const RouteInfo* previous)
{
    Q_UNUSED(previous);
    m_subscribers.remove(route.id);
}

} // namespace zarvi
