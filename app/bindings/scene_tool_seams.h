#pragma once

namespace zarvi {

class ServiceContainer;

// The workspace route's registrations of the scene add-ons' settings
// holders: each lazily, created again after the route disposed it, and
// found by the workspace, the payload factory and the submitter through the
// holder lookup of its kind; and their forms in the settings panel; all in
// `container` (the workspace's).
class SceneToolSeams {
public:
    SceneToolSeams() = delete;
    static void install(ServiceContainer& container);
};

} // namespace zarvi
