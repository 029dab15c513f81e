#pragma once
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvi {

// A result that is handed over later, awaited by any number of coroutines:
// future() completes when complete() is called (at once when it already was).
// Completing twice keeps the first value. Cheap to copy; copies share state.
template <class T>
class Completer {
public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->value.has_value(); }
    const std::optional<T>& value() const { return m_state->value; }

    void complete(T value)
    {
        if (m_state->value)
            return;
        m_state->value = std::move(value);
        auto waiters = std::move(m_state->waiters);
        m_state->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    QCoro::Task<T> future() const
    {
        const std::shared_ptr<State> state = m_state; // keeps the state for the awaiter
        co_await Awaiter{state.get()};
        // Each waiter gets its own copy: the task's promise moves from a
        // non-const lvalue handed to co_return, which would leave later
        // waiters a moved-from value.
        T copy = *state->value;
        co_return copy;
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    // Holds no ownership: temporaries of co_await expressions must stay
    // trivially destructible for the compiler in use.
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<State> m_state;
};

} // namespace zarvi
