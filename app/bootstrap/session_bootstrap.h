#pragma once
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// Readies what a signed-in user needs and resets it at sign-out. The session
// awaits warmAfterLogin after every sign-in (and after the start-up's token
// refresh) and resetQueuesOnLogout during its sign-out; start-up installs
// both into Session::hooks(). The job machinery joins here as it is built
// (see the wiring table in docs/ARCHITECTURE.md).
class SessionBootstrap {
public:
    SessionBootstrap() = delete;

    // The maintenance check, the job machinery's readiness, the service
    // repositories registered and live. Errors reach the caller.
    static QCoro::Task<> warmAfterLogin();
    // The job machinery's readiness (broker connection and listeners)
    // through the registered SessionWarmUp; nothing while none is registered.
    static QCoro::Task<> ensureAddonMqReady();
    // The once-per-session update prompt armed again for the next session.
    // Never fails.
    static QCoro::Task<> resetQueuesOnLogout();
};

} // namespace zarvi
