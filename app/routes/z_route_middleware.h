#pragma once
#include "core/navigator.h"

namespace zarvi {

class ServiceContainer;

// The sign-in guard of the signed-in routes: a signed-out user goes to the
// sign-in page (or to the language choice when no language was ever chosen);
// a signed-in user asking for the dashboard, the collections or the root
// goes to the catalogue. While a sign-out runs it lets everything through.
class ZRouteMiddleware final : public RouteMiddleware {
public:
    ZRouteMiddleware();
    explicit ZRouteMiddleware(ServiceContainer& container);

    std::optional<QString> redirect(const std::optional<QString>& route) override;

private:
    ServiceContainer& m_container;
};

} // namespace zarvi
