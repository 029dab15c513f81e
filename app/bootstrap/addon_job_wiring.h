#pragma once
// Installs the add-on process tracker's parts of the session warm-up, the
// sign-out and the shutdown, and registers the tracker (created at its
// first lookup: the readiness run after a sign-in, or a start signed in)
// under the interfaces the screens and the pollers find it by.
namespace zarvi {

void installAddonJobTracking();

} // namespace zarvi
