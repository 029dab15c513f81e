#pragma once

namespace zarvi {

class ServiceContainer;

// The workspace route's registrations of the two mask-painting holders
// ("remove-object", "inpaint-white-mask"): lazily created, disposed with the
// route and created afresh at the next lookup, and found by the settings
// holder registry for their slugs; all in `container` (the workspace's).
class MaskToolSeams {
public:
    MaskToolSeams() = delete;

    static void install(ServiceContainer& container);
};

} // namespace zarvi
