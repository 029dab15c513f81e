#pragma once
// Installs what the preferences holder runs of its own cache accounting
// (measuring, the retention passes, the cache report) and of the saved-images
// list, each reaching the registered holder.
namespace zarvi {

void installPreferences();

} // namespace zarvi
