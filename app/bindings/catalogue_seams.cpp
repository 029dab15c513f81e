#include "bindings/catalogue_seams.h"

#include "core/service_container.h"
#include "data/repositories/authentication/session_hooks.h"
#include "features/catalogue/addon_controller.h"

namespace zarvi {

void CatalogueSeams::installPermanent()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<AddonController>())
        container.put(new AddonController, true);
    container.alias<CatalogueRefresh, AddonController>();
}

void CatalogueSeams::installLazy()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<AddonController>())
        container.lazyPut<AddonController>();
    container.alias<CatalogueRefresh, AddonController>();
}

void CatalogueSeams::installSessionHooks()
{
    SessionHooks& hooks = Session::hooks();
    // Sign-out empties the lists of a holder that exists; it creates none.
    hooks.clearCatalogue = [] {
        if (AddonController* catalogue = AddonController::existing())
            catalogue->clearData();
    };
    // A registered holder loads (a lazy one is created for it).
    hooks.refreshCatalogue = [] {
        if (AddonController* catalogue = AddonController::instance())
            catalogue->refreshAddons();
    };
}

} // namespace zarvi
