#pragma once
// A request to stop a piece of work, made on the UI thread and read from
// any thread. `cancel()` flips the flag once and emits `cancelled()`, so a
// running request can be aborted at once; work on the thread pool polls
// `isCancelled()` between its steps.
#include <QObject>
#include <atomic>
#include <exception>
#include <memory>

namespace zarvi {

class CancelToken : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<CancelToken> create() { return std::make_shared<CancelToken>(); }

    bool isCancelled() const { return m_cancelled->load(std::memory_order_acquire); }
    void cancel()
    {
        if (m_cancelled->exchange(true, std::memory_order_acq_rel))
            return;
        emit cancelled();
    }
    // The flag alone, for work on another thread that may outlive the token.
    std::shared_ptr<const std::atomic<bool>> flag() const { return m_cancelled; }

signals:
    void cancelled();

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

// The error that ends work stopped through its token.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "CancelledError"; }
};

} // namespace zarvi
