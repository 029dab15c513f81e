#pragma once
// The running requests of one owner (a controller, a widget): the tasks it
// starts and the awaits after which it must still be there. Closing the
// scope cancels them: every await through it that ends afterwards reports
// the owner gone, so the coroutine returns instead of touching a closed or
// destroyed owner. A task is never torn down in the middle (its callee may
// still hold a handle to it); it ends at its next await through the scope.
//
//     auto body = co_await whileOpen(repository->getUserInfo());
//     if (!body)
//         co_return; // closed meanwhile
//
// The awaited task is an argument of the helper's frame, so the call needs
// no named task first (`auto t = f(); co_await std::move(t);`).
#include <QLoggingCategory>
#include <QtGlobal>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

Q_DECLARE_LOGGING_CATEGORY(lcRequestScope)

// What an await through a scope gives: the task's value, or nothing when
// the owner closed meanwhile. A task of no value gives a bool (true: open).
template <typename T>
using WhileOpen = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

class RequestScope {
    struct State {
        bool open = true;
        int running = 0;
    };

public:
    RequestScope() : m_state(std::make_shared<State>()) {}
    // Destroying the scope cancels it.
    ~RequestScope() { cancel(); }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    bool isOpen() const { return m_state->open; }
    // Tasks started through launch() that have not ended yet.
    int running() const { return m_state->running; }

    // Every await through this scope that ends from now on reports the
    // owner gone. For good: a scope is not reopened.
    void cancel() { m_state->open = false; }

    // Keeps `task` running for the owner (a request nobody awaits). A failure
    // it ends with is unexpected: logged, not rethrown.
    void launch(QCoro::Task<> task)
    {
        ++m_state->running;
        watch(m_state, std::move(task));
    }

    // Awaits `task`: its value, or nothing when the scope was cancelled
    // before it ended. A failure of the task is rethrown as it is (the
    // caller's handler decides, as without the scope).
    template <typename T>
    QCoro::Task<WhileOpen<T>> whileOpen(QCoro::Task<T> task) const
    {
        return awaitOpen<T>(m_state, std::move(task));
    }

private:
    template <typename T>
    static QCoro::Task<WhileOpen<T>> awaitOpen(std::shared_ptr<const State> state, QCoro::Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return state->open;
        } else {
            T value = co_await std::move(task);
            if (!state->open)
                co_return std::nullopt;
            co_return std::optional<T>(std::move(value));
        }
    }

    static QCoro::Task<> watch(std::shared_ptr<State> state, QCoro::Task<> task)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            logFailure(std::current_exception());
        }
        --state->running;
    }

    static void logFailure(std::exception_ptr failure);

    std::shared_ptr<State> m_state;
};

} // namespace zarvi
