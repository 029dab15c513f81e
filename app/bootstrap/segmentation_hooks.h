#pragma once

namespace zarvi {

// Installs the click segmentation where others wait for it: the shutdown's
// disposeSegmentation (closes the shared service's sessions, if it was
// made). A development build also takes the model manifest from the file
// named by ZARVI_SAM_MODEL_MANIFEST (scripts/run points it at the local
// service's stand-in models); production keeps its built-in one.
void installSegmentationHooks();

} // namespace zarvi
