#pragma once
// The running requests of one owner (a controller, a widget): the tasks it
// starts and the awaits after which it must still be there. Closing the
// scope ends them: the replies it owns are aborted, and an owner's
// coroutine that waits in an await through the scope is never resumed
// into the owner again.
//
//     const UserModel user = co_await whileOpen([&] { return repository->getUserInfo(); });
//     m_user = user; // runs only while the owner is open
//
// How an await ends when the scope closes. The owner's coroutine does not
// wait in the awaited task: it waits in the scope, and a small relay
// coroutine of the scope awaits the task. When the task ends and the scope
// is still open, the relay resumes the owner with the value (or the
// failure, rethrown as it was). Once the scope closed, the owner is never
// resumed: on the next turn of the event loop the scope ends the owner's
// coroutine where it waits, as if its task had failed with CancelledError.
// Whoever awaits that task (the watch of launch(), a relay of an outer
// await, a caller elsewhere) is resumed with that error, and the frame is
// destroyed (QCoro frees a frame once both its task is gone and its run
// has ended). Destroying a suspended frame runs its locals' destructors
// and nothing else: no statement after the await, no catch handler. QCoro
// gives no other way: a coroutine cannot be resumed "only to return", and
// an error thrown into it would run its handlers on a closed owner. So:
//  - await through the scope every task after which the code touches the
//    owner, the owner's own coroutines included (awaited directly, an
//    ended owner task resumes its caller with CancelledError);
//  - a local's destructor must not touch the owner (it may run after the
//    owner went);
//  - a task of an owner is awaited or dropped at once: one whose
//    coroutine ended before anybody awaited it never resumes an awaiter.
//
// Which replies the scope owns. The HTTP client gives each request the
// cancel token that is current when the request starts (cancel_token.h).
// whileOpen() and launch() given a call (a callable that returns the task)
// run it with the scope's token current, so every request the call starts
// before its first suspension is the owner's and is aborted when the scope
// closes; given a task they only guard the owner. token() hands the token
// to code that sends later (RequestOptions::cancel). The call is not kept
// after it returned: pass a lambda that calls the coroutine
// (`[&] { return repository->get(id); }`), not a coroutine lambda with
// captures, whose captures would go with it.
#include "core/cancel_token.h"

#include <QLoggingCategory>
#include <QtGlobal>
#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

Q_DECLARE_LOGGING_CATEGORY(lcRequestScope)

template <typename T>
class ScopedAwait;

namespace scope_detail {

template <typename T>
struct TaskValue {
    static constexpr bool isTask = false;
};
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    static constexpr bool isTask = true;
    using type = T;
};

// A callable of no arguments that returns a task.
template <typename Call>
concept TaskCall = std::invocable<Call&> && TaskValue<std::invoke_result_t<Call&>>::isTask;

// An awaiter that is no task (inBackground's, a Completer's wait): awaited
// through the scope by a task of its own.
template <typename A>
concept HasAwaiterCalls = requires(A& a)
{
    a.await_ready();
    a.await_resume();
};
template <typename A>
concept PlainAwaiter = !TaskValue<A>::isTask && HasAwaiterCalls<A>;
template <typename A>
using AwaiterValue = std::remove_cvref_t<decltype(std::declval<A&>().await_resume())>;

struct State;

// One await through a scope: shared by the relay that awaits the task and
// the owner's awaiter (a reference each, counted here: the awaiter lives
// in the owner's frame and is kept trivially destructible).
struct WaiterBase {
    explicit WaiterBase(std::shared_ptr<State> s) : state(std::move(s)) {}
    virtual ~WaiterBase() = default;
    WaiterBase(const WaiterBase&) = delete;
    WaiterBase& operator=(const WaiterBase&) = delete;

    void release()
    {
        if (--references == 0)
            delete this;
    }

    std::shared_ptr<State> state;
    int references = 2;
    bool finished = false;
    std::exception_ptr failure;
    // The owner's coroutine while it waits here, and how to end it.
    std::coroutine_handle<> owner;
    void (*endOwner)(std::coroutine_handle<>) = nullptr;
};

struct State {
    bool open = true;
    int running = 0;
    std::shared_ptr<CancelToken> token = CancelToken::create();
    // Awaits whose owner waits in them.
    std::vector<WaiterBase*> waiting;

    void forget(WaiterBase* waiter);
    // Resumes the owner of a finished await while the scope is open.
    void handBack(WaiterBase* waiter);
    // Ends the owners of these awaits on the next turn of the event loop.
    static void endLater(std::vector<WaiterBase*> waiters);
};

template <typename T>
struct Waiter final : WaiterBase {
    using WaiterBase::WaiterBase;
    ~Waiter() override
    {
        if (hasValue)
            std::destroy_at(slot());
    }
    void store(T&& v)
    {
        std::construct_at(slot(), std::move(v));
        hasValue = true;
    }
    T take() { return std::move(*slot()); }
    T* slot() { return std::launder(reinterpret_cast<T*>(storage)); }

    alignas(T) unsigned char storage[sizeof(T)];
    bool hasValue = false;
};
template <>
struct Waiter<void> final : WaiterBase {
    using WaiterBase::WaiterBase;
};

// Ends a coroutine of QCoro's task that waits in an await of a closed
// scope: its task fails with CancelledError, its awaiters are resumed with
// that failure, and its frame is destroyed now or when its task goes.
template <typename Promise>
void endTask(std::coroutine_handle<> handle)
{
    auto coroutine = std::coroutine_handle<Promise>::from_address(handle.address());
    Promise& promise = coroutine.promise();
    try {
        throw CancelledError();
    } catch (...) {
        promise.unhandled_exception();
    }
    auto final = promise.final_suspend();
    final.await_suspend(coroutine);
}

} // namespace scope_detail

// What an await through a scope gives the owner: the task's value (nothing
// for a task of no value); a failure of the task is rethrown as it is.
template <typename T>
class [[nodiscard]] ScopedAwait {
    using Waiter = scope_detail::Waiter<T>;

public:
    explicit ScopedAwait(Waiter* waiter) : m_waiter(waiter) {}

    bool await_ready() const noexcept { return m_waiter->finished && m_waiter->state->open; }

    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> owner)
    {
        static_assert(std::is_base_of_v<QCoro::detail::TaskPromiseBase, Promise>,
                      "only a coroutine of QCoro::Task awaits through a request scope");
        m_waiter->owner = owner;
        m_waiter->endOwner = &scope_detail::endTask<Promise>;
        if (m_waiter->state->open)
            m_waiter->state->waiting.push_back(m_waiter);
        else
            scope_detail::State::endLater({m_waiter});
    }

    T await_resume()
    {
        Waiter* waiter = m_waiter;
        if (const std::exception_ptr failure = waiter->failure) {
            waiter->release();
            std::rethrow_exception(failure);
        }
        if constexpr (std::is_void_v<T>) {
            waiter->release();
        } else {
            T value = waiter->take();
            waiter->release();
            return value;
        }
    }

private:
    Waiter* m_waiter;
};

class RequestScope {
    using State = scope_detail::State;

public:
    RequestScope() : m_state(std::make_shared<State>()) {}
    // Destroying the scope cancels it.
    ~RequestScope() { cancel(); }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    bool isOpen() const { return m_state->open; }
    // Tasks started through launch() that have not ended yet.
    int running() const { return m_state->running; }
    // Cancelled when the scope closes: a request that carries it is aborted.
    std::shared_ptr<CancelToken> token() const { return m_state->token; }

    // Aborts the replies the scope owns, and ends every coroutine that
    // waits in an await through the scope without resuming it. For good:
    // a scope is not reopened.
    void cancel();

    // Keeps `task` running for the owner (a request nobody awaits). A failure
    // it ends with is unexpected: logged, not rethrown; an end by the scope's
    // close is not a failure.
    void launch(QCoro::Task<> task)
    {
        ++m_state->running;
        watch(m_state, std::move(task));
    }
    // The same with the task that `call` returns, started with this scope's
    // token current.
    template <scope_detail::TaskCall Call>
    void launch(Call&& call)
    {
        QCoro::Task<> task = startOwned(call);
        launch(std::move(task));
    }

    // Awaits `task` for the owner: the owner is resumed with its value or its
    // failure while the scope is open, and never after the scope closed.
    template <typename T>
    ScopedAwait<T> whileOpen(QCoro::Task<T> task) const
    {
        auto* waiter = new scope_detail::Waiter<T>(m_state);
        relay<T>(waiter, std::move(task));
        return ScopedAwait<T>(waiter);
    }
    // The same with the task that `call` returns, started with this scope's
    // token current: the requests it starts are the owner's.
    template <scope_detail::TaskCall Call>
    auto whileOpen(Call&& call) const
    {
        return whileOpen(startOwned(call));
    }

    // The same with an awaiter that is no task.
    template <scope_detail::PlainAwaiter A>
    ScopedAwait<scope_detail::AwaiterValue<A>> whileOpen(A awaiter) const
    {
        return whileOpen(asTask(std::move(awaiter)));
    }

private:
    template <typename A>
    static QCoro::Task<scope_detail::AwaiterValue<A>> asTask(A awaiter)
    {
        if constexpr (std::is_void_v<scope_detail::AwaiterValue<A>>)
            co_await awaiter;
        else
            co_return co_await awaiter;
    }

    template <typename Call>
    std::invoke_result_t<Call&> startOwned(Call& call) const
    {
        const CancelToken::Use use(m_state->token);
        return std::invoke(call);
    }

    template <typename T>
    static QCoro::Task<> relay(scope_detail::Waiter<T>* waiter, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                waiter->store(co_await std::move(task));
        } catch (...) {
            waiter->failure = std::current_exception();
        }
        waiter->finished = true;
        const std::shared_ptr<State> state = waiter->state;
        state->handBack(waiter);
        waiter->release();
    }

    static QCoro::Task<> watch(std::shared_ptr<State> state, QCoro::Task<> task)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            // A task ended by the scope's close is no failure (logFailure
            // tells it apart).
            logFailure(std::current_exception());
        }
        --state->running;
    }

    static void logFailure(std::exception_ptr failure);

    std::shared_ptr<State> m_state;
};

} // namespace zarvi
