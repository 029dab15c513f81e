#pragma once
// The process-wide local database, its stores, the key-value store and the
// lifecycle prompts, registered in a test's container by the program's own
// bindings, for tests that run over the application's own database.
#include "bindings/general_bindings.h"
#include "core/service_container.h"

namespace zarvi::test {

inline void registerProcessStores(ServiceContainer& container)
{
    GeneralBindings::registerLocalStores(container);
}

} // namespace zarvi::test
