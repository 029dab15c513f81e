#include "core/request_scope.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace zarvi {

Q_LOGGING_CATEGORY(lcRequestScope, "zarvi.core")

namespace scope_detail {

namespace {

void endNow(const std::vector<WaiterBase*>& waiters)
{
    for (WaiterBase* waiter : waiters) {
        const std::coroutine_handle<> owner = std::exchange(waiter->owner, {});
        const auto end = waiter->endOwner;
        waiter->release(); // the owner's awaiter goes with its frame
        if (owner)
            end(owner);
    }
}

} // namespace

void State::forget(WaiterBase* waiter)
{
    waiting.erase(std::remove(waiting.begin(), waiting.end(), waiter), waiting.end());
}

void State::handBack(WaiterBase* waiter)
{
    if (!open || !waiter->owner)
        return;
    forget(waiter);
    std::exchange(waiter->owner, {}).resume();
}

void State::endLater(std::vector<WaiterBase*> waiters)
{
    if (waiters.empty())
        return;
    // Not inside the close: the owner may be in its destructor, and the
    // ended tasks' awaiters run when they are resumed.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        endNow(waiters);
        return;
    }
    QMetaObject::invokeMethod(
        application, [waiters = std::move(waiters)] { endNow(waiters); }, Qt::QueuedConnection);
}

} // namespace scope_detail

void RequestScope::cancel()
{
    const std::shared_ptr<State> state = m_state;
    if (!state->open)
        return;
    state->open = false;
    state->token->cancel(); // aborts the owned replies; their relays resume nobody
    State::endLater(std::exchange(state->waiting, {}));
}

void RequestScope::logFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        qCDebug(lcRequestScope) << "A launched request ended with its scope";
    } catch (const std::exception& e) {
        qCWarning(lcRequestScope) << "A launched request failed:" << e.what();
    } catch (...) {
        qCWarning(lcRequestScope) << "A launched request failed";
    }
}

} // namespace zarvi
