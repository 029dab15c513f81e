#pragma once
#include <QString>
#include <functional>

namespace zarvi::platform {

// One running instance per user. The first start owns the guard for the
// whole run and listens for activation requests; a later start asks it to
// restore and raise its window.
class SingleInstanceGuard {
public:
    enum class Result { Owner, AlreadyRunning, Failed };

    virtual ~SingleInstanceGuard() = default;

    virtual Result acquire() = 0;
    virtual QString errorString() const = 0;
    // Second instance: asks the running one to activate its window, trying up
    // to `attempts` times `intervalMs` apart. True when the request got through.
    virtual bool activateRunning(int attempts, int intervalMs) = 0;
    // Owner: calls onActivate (on the owner's thread) for every request.
    virtual bool listen(std::function<void()> onActivate) = 0;
    virtual void release() = 0;
};

} // namespace zarvi::platform
