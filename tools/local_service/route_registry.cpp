/*
 * Gathers self-registering route modules in a list built on first use, whatever the order of
 * static initialisation, then runs their installers on a service.
 */
#include "tools/local_service/route_registry.h"

namespace zarvi::local_service {

RouteModule::RouteModule(const char* name, Install install)
{
    entries().push_back({name, std::move(install)});
}

std::vector<RouteModule::Entry>& RouteModule::entries()
{
    static std::vector<Entry> all;
    return all;
}

void RouteModule::installAll(LocalPhotoService& service)
{
    for (const Entry& entry : entries())
        entry.install(service);
}

} // namespace zarvi::local_service
