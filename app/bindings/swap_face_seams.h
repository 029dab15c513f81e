#pragma once

namespace zarvi {

class ServiceContainer;

// The workspace route's registration of the face-swap settings holder
// (lazily, created again after the route disposed it, found through the
// holder lookup of its kind) and of its settings form, in `container` (the
// workspace's).
class SwapFaceSeams {
public:
    SwapFaceSeams() = delete;
    static void install(ServiceContainer& container);
};

} // namespace zarvi
