#pragma once

namespace zarvi {

class ServiceContainer;

// The workspace route's registrations of head swap's and fashion try-on's
// settings holders: each lazily, created again after the route disposed
// it, and found through the holder lookup of its kind; and their forms; all
// in `container` (the workspace's).
class ReferenceToolSeams {
public:
    ReferenceToolSeams() = delete;
    static void install(ServiceContainer& container);
};

} // namespace zarvi
