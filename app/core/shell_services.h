#pragma once
// What the shell (start-up, root, guard, route observer) needs of services
// that live in other parts of the application. Each part registers its
// implementation in the service container under the interface type (or as
// an alias of its own registration); the shell finds it there and acts as
// if the service were absent while nothing is registered.

#include <QString>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class KeyValueStore;

// The signed-in session (the authentication repository).
class SessionState {
public:
    virtual ~SessionState() = default;
    // True while a sign-out runs.
    virtual bool isSigningOut() const = 0;
    // The store whose "currentUser" says whether a user is signed in.
    virtual KeyValueStore& sessionStore() const = 0;
    virtual QCoro::Task<> checkSession() = 0;
};

// The header's page title and controls.
class PageHeader {
public:
    virtual ~PageHeader() = default;
    virtual void clearHeader() = 0;
};

// The sidebar's active entry.
class SidebarSelection {
public:
    virtual ~SidebarSelection() = default;
    virtual void setActiveItem(const QString& route) = 0;
};

// The service's maintenance state.
class MaintenanceCheck {
public:
    virtual ~MaintenanceCheck() = default;
    virtual void startPeriodicCheck() = 0;
    virtual QCoro::Task<> checkMaintenanceStatus(bool force) = 0;
    virtual void ensureModalShownIfActive(bool forceReopen) = 0;
};

// The orderly end of the run.
class ShutdownSequence {
public:
    virtual ~ShutdownSequence() = default;
    virtual QCoro::Task<> performGracefulShutdown() = 0;
    virtual QCoro::Task<> performLightShutdown() = 0;
};

// Readiness of the job machinery after a sign-in (broker connection,
// listeners); concurrent callers share one run.
class SessionWarmUp {
public:
    virtual ~SessionWarmUp() = default;
    virtual QCoro::Task<> ensureAddonMqReady() = 0;
};

// The loading indicator and the confirmations before leaving running work.
class LeaveConfirmation {
public:
    virtual ~LeaveConfirmation() = default;
    virtual void stopLoading() = 0;
    virtual bool shouldWarnBeforeLeave(bool includeExport) = 0;
    // Each shows its dialog; `leave` runs when the user chooses to leave.
    virtual void confirmLeaveAiProcessing(bool cancelExportQueue, std::function<void()> leave) = 0;
    virtual void confirmLeaveExport(std::function<void()> leave) = 0;
};

} // namespace zarvi
