#pragma once
// The end of a coroutine a test started: done, its value or its failure.
// The runner keeps the coroutine alive while the test waits.
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace zarvi::test {

template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::optional<QCoro::Task<>> runner;

    template <typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

// Starts `task` with its end recorded in a new `O` (a TaskOutcome<T> or one
// derived from it).
template <typename O, typename T>
std::shared_ptr<O> launchInto(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<O>();
    outcome->runner.emplace([](QCoro::Task<T> running, std::shared_ptr<O> out) -> QCoro::Task<> {
        try {
            out->value.emplace(co_await std::move(running));
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome));
    return outcome;
}

} // namespace zarvi::test
