#pragma once
#include "core/navigator.h"

namespace zarvi {

class ServiceContainer;

// The root's initial registrations: the application-wide services and
// controllers, registered once per run before the first route exists.
class GeneralBindings final : public Binding {
public:
    void dependencies() override;

    // The run's process-wide objects (the local database and its stores,
    // the key-value store, the lifecycle prompts) as shared registrations of
    // `container`. Registering twice changes nothing.
    static void registerLocalStores(ServiceContainer& container);
};

} // namespace zarvi
