#pragma once

namespace zarvi {

// The workspace route's registrations of the two mask-painting holders
// ("remove-object", "inpaint-white-mask"): lazily created, disposed with the
// route and created afresh at the next lookup, and found by the settings
// holder registry for their slugs.
class MaskToolSeams {
public:
    MaskToolSeams() = delete;

    static void install();
};

} // namespace zarvi
