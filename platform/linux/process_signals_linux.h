#pragma once
#include "platform/process_signals.h"

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace zarvi::platform::linux_impl {

// Turns SIGTERM and SIGINT into terminationRequested() on the UI thread.
// The signal handler only writes the signal's number into one end of a
// socket pair; a QSocketNotifier on the other end reads it on a turn of the
// event loop. Every signal becomes a request, so one sent twice (a logout
// signals every process of the session, a wrapper script forwards it too)
// does not cut the shutdown short; the shutdown has its own bounds, and the
// application ignores a request while it is already ending. When nothing
// listens yet (the application is still starting), the
// request closes the windows and ends the event loop, as closing the
// window does at that time.
//
// Signal dispositions belong to the process: one instance at a time holds
// them (a second stays inert); destroying it puts the earlier ones back.
class LinuxProcessSignals final : public ProcessSignals {
    Q_OBJECT
public:
    explicit LinuxProcessSignals(QObject* parent = nullptr);
    ~LinuxProcessSignals() override;

    // False when the handlers could not be installed (or another instance
    // holds them).
    bool isActive() const { return m_active; }

private:
    void readPending();

    bool m_active = false;
    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previousTerm {};
    struct sigaction m_previousInt {};
};

} // namespace zarvi::platform::linux_impl
