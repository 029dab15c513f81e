#pragma once

#include "core/service_container.h"
#include "features/workspace/addon_settings_holder.h"

#include <type_traits>

namespace zarvi {

// Registers the settings holder of `kind`: put lazily in `container`, so
// that it is made again after the route disposed it, and found through the
// holder lookup of its kind. A holder that reads the workspace is handed
// the container it is registered in.
template <class Holder>
void registerSettingsHolder(AddonSettingsHolderKind kind, ServiceContainer& container)
{
    if constexpr (std::is_constructible_v<Holder, ServiceContainer&>)
        container.lazyPut<Holder>([&container] { return new Holder(container); }, true);
    else
        container.lazyPut<Holder>(true);
    AddonSettingsHolders::install(kind,
                                  [&container]() -> AddonSettingsHolder* { return container.findOrNull<Holder>(); });
}

} // namespace zarvi
