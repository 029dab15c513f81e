#pragma once
#include "platform/single_instance_guard.h"

#include <QString>
#include <memory>

class QLocalServer;

namespace zarvi::platform::linux_impl {

// A lock file plus a local socket in the user's runtime folder. Both live in
// a folder only the user can reach, so each user of the machine has their own
// instance.
class LinuxSingleInstanceGuard final : public SingleInstanceGuard {
public:
    // `folder` empty: the user's runtime folder (XDG_RUNTIME_DIR, else a
    // private folder in /tmp named after the user id).
    explicit LinuxSingleInstanceGuard(QString folder = {});
    ~LinuxSingleInstanceGuard() override;

    static QString defaultFolder();

    Result acquire() override;
    QString errorString() const override { return m_error; }
    bool activateRunning(int attempts, int intervalMs) override;
    bool listen(std::function<void()> onActivate) override;
    void release() override;

    QString lockPath() const;
    QString socketPath() const;

private:
    QString m_folder;
    QString m_error;
    int m_lockFd = -1;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace zarvi::platform::linux_impl
