#pragma once
// Windows build only (not compiled on Linux).
#include "platform/single_instance_guard.h"

#include <QString>
#include <memory>

class QLocalServer;

namespace zarvi::platform::win_impl {

// A named mutex in the session namespace ("Local\"), so each user session of
// the machine has its own instance, plus a local pipe for activation.
class WinSingleInstanceGuard final : public SingleInstanceGuard {
public:
    WinSingleInstanceGuard();
    ~WinSingleInstanceGuard() override;

    Result acquire() override;
    QString errorString() const override { return m_error; }
    bool activateRunning(int attempts, int intervalMs) override;
    bool listen(std::function<void()> onActivate) override;
    void release() override;

private:
    void* m_mutex = nullptr;
    QString m_error;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace zarvi::platform::win_impl
