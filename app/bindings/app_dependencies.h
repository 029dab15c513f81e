#pragma once

namespace zarvi {

// Application-wide registrations that code outside the root binding makes
// sure of (the session warm-up after every sign-in).
class AppDependencies {
public:
    // The three service repositories are registered (lazy, re-created) and
    // live afterwards; safe to call any number of times.
    static void warmDataLayer();
    // Starts the after-sign-in warm-up of the session services and returns
    // at once; its outcome is ignored (a 4K export calls it before posting).
    static void warmBackgroundServices();
};

} // namespace zarvi
