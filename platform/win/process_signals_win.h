#pragma once
// Windows build only (Qt side, not compiled on Linux).
#include "platform/process_signals.h"

namespace zarvi::platform::win_impl {

// The console's control events (Ctrl-C, Ctrl-Break, the console closed, the
// user logging off, the system shutting down) as terminationRequested() on
// the UI thread, named "CTRL_C_EVENT" and so on. The handler runs on a
// thread of the system's and only queues the request. (For the console's
// closing, log-off and shutdown the system ends the process soon after the
// handler returns: the request starts the shutdown, which may not finish.)
// One instance at a time holds the handler; when nothing listens the
// request ends the event loop.
class WinProcessSignals final : public ProcessSignals {
    Q_OBJECT
public:
    explicit WinProcessSignals(QObject* parent = nullptr);
    ~WinProcessSignals() override;

    bool isActive() const { return m_active; }
    // What the handler does for an event, on the UI thread (tests).
    void deliver(const QString& name);

private:
    bool m_active = false;
};

} // namespace zarvi::platform::win_impl
