#pragma once
// A request to stop a piece of work, made on the UI thread and read from
// any thread. `cancel()` flips the flag once and emits `cancelled()`, so a
// running request can be aborted at once; work on the thread pool polls
// `isCancelled()` between its steps.
//
// A token can be made current for a stretch of code on its thread
// (`CancelToken::Use`): what starts then and can be stopped (a request of
// the HTTP client) takes it as its own. A request scope makes its token
// current while it runs a call on its owner's behalf.
#include <QObject>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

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

    // The token made current on this thread, or null.
    static std::shared_ptr<CancelToken> current() { return currentSlot(); }

    // Makes `token` current until the end of the block (null: none), then
    // the one before it again.
    class Use {
    public:
        explicit Use(std::shared_ptr<CancelToken> token) : m_previous(std::exchange(currentSlot(), std::move(token))) {}
        ~Use() { currentSlot() = std::move(m_previous); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        std::shared_ptr<CancelToken> m_previous;
    };

signals:
    void cancelled();

private:
    static std::shared_ptr<CancelToken>& currentSlot()
    {
        static thread_local std::shared_ptr<CancelToken> current;
        return current;
    }

    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

// The error that ends work stopped through its token.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "CancelledError"; }
};

} // namespace zarvi
