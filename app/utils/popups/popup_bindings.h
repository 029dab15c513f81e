#pragma once
// Joins the notifications and dialogs to the rest of the application: the
// prompts of the maintenance, update and connectivity services, the shell
// helpers' and the REST client's snack bars, and the root's leave
// confirmation, registered in `container`. Called once at start; calling
// again changes nothing.
namespace zarvi {

class ServiceContainer;

void installPopups(ServiceContainer& container);

} // namespace zarvi
