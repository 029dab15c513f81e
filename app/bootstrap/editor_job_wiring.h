#pragma once
// Installs the editor-job tracker: registered lazily (created again after
// disposal) under the interfaces the pollers and the leave confirmation
// find it by, created by the session's warm-up so that rows of an earlier
// run are followed again, and cancelled by the sign-out and the shutdown.
namespace zarvi {

void installEditorJobTracking();

} // namespace zarvi
