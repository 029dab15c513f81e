#pragma once
#include "core/navigator.h"

namespace zarvi {

// The root's initial registrations: the application-wide services and
// controllers, registered once per run before the first route exists.
class GeneralBindings final : public Binding {
public:
    void dependencies() override;
};

} // namespace zarvi
