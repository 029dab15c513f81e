#pragma once

#include "core/service_container.h"
#include "features/workspace/addon_settings_holder.h"

namespace zarvi {

// Registers the settings holder of `kind`: put lazily in the container, so
// that it is made again after the route disposed it, and found through the
// holder lookup of its kind.
template <class Holder>
void registerSettingsHolder(AddonSettingsHolderKind kind)
{
    ServiceContainer::instance().lazyPut<Holder>(true);
    AddonSettingsHolders::install(
        kind, []() -> AddonSettingsHolder* { return ServiceContainer::instance().findOrNull<Holder>(); });
}

} // namespace zarvi
