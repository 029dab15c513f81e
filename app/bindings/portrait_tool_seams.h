#pragma once

namespace zarvi {

class ServiceContainer;

// The workspace route's registrations of the face and portrait add-ons'
// settings holders (each lazily, created again after the route disposed it,
// found by the workspace, the payload factory, the submitter and the output
// history through the holder lookup of its kind) and of their settings
// forms by add-on key, all in `container` (the workspace's).
class PortraitToolSeams {
public:
    PortraitToolSeams() = delete;
    static void install(ServiceContainer& container);
};

} // namespace zarvi
