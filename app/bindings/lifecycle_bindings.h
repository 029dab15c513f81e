#pragma once
// How the maintenance check, the loading messages, the update services, the
// connectivity monitor and the shutdown join the application: the shell's
// seams (start-up steps and the container's MaintenanceCheck and
// ShutdownSequence) are filled here.

namespace zarvi {

class MaintenanceService;
class ServiceContainer;
struct StartupServices;

class LifecycleBindings {
public:
    // Registers the maintenance check and the shutdown under the shell's
    // interfaces, the connectivity monitor lazily (re-created), and installs
    // the maintenance gate into the REST client. Registering twice changes
    // nothing.
    static void registerServices(ServiceContainer& container);
    // The run's maintenance check, made with the program's container.
    static MaintenanceService& maintenance();
    // The start-up steps: the native updater's set-up and the loading messages.
    static void fillStartupSteps(StartupServices& services);
};

} // namespace zarvi
