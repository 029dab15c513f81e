#pragma once
#include "core/navigator.h"

namespace zarvi {

// The route table: every named route with its page, bindings and guard.
// Routes change without animation.
class ZAppRoute {
public:
    static const QList<RouteDefinition>& pages();
    // The page for route names the table does not hold.
    static RouteDefinition unknownRoute();
    // Whether the route is behind the sign-in guard.
    static bool isGuarded(const QString& name);
};

} // namespace zarvi
