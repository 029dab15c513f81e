#pragma once

namespace zarvi {

// The workspace route's registration of the face-swap settings holder
// (lazily, created again after the route disposed it, found through the
// holder lookup of its kind) and of its settings form.
class SwapFaceSeams {
public:
    SwapFaceSeams() = delete;
    static void install();
};

} // namespace zarvi
