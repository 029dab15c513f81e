#pragma once

namespace zarvi {

// Installs the image utilities where lower layers wait for them: the
// merged-image store's composer (the feathered merge of downloaded faces).
// Start-up calls it once; calling it again changes nothing.
void installImageUtilitiesHooks();

} // namespace zarvi
