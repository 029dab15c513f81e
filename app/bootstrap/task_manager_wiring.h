#pragma once
// Installs the header's task button: it opens the task-manager dialog.
namespace zarvi {

void installTaskManager();

} // namespace zarvi
