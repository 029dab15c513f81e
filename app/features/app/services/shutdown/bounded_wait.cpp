/*
 * Awaits a task for at most the given milliseconds. Task and timer race to complete one shared
 * completer: true means the task finished in time, false that the bound came first, and an earlier
 * failure is rethrown. The bound does not cancel the task.
 */
#include "features/app/services/shutdown/bounded_wait.h"

#include "core/clock.h"
#include "core/completer.h"

#include <exception>
#include <memory>

namespace zarvi {

namespace {

enum class Ending { Done, Failed, Bound };

struct Race {
    Completer<Ending> ending;
    std::exception_ptr error;
};

QCoro::Task<> follow(QCoro::Task<> task, std::shared_ptr<Race> race)
{
    try {
        co_await task;
        race->ending.complete(Ending::Done);
    } catch (...) {
        // A failure after the bound is dropped, as the caller has already gone on.
        if (!race->ending.isCompleted())
            race->error = std::current_exception();
        race->ending.complete(Ending::Failed);
    }
}

} // namespace

QCoro::Task<bool> boundedWait(QCoro::Task<> task, qint64 ms)
{
    auto race = std::make_shared<Race>();
    auto timer = Clock::instance().start(ms, nullptr, [race] { race->ending.complete(Ending::Bound); });
    follow(std::move(task), race); // runs on after the bound
    const Ending ending = co_await race->ending.future();
    timer.reset();
    if (ending == Ending::Failed && race->error)
        std::rethrow_exception(race->error);
    co_return ending == Ending::Done;
}

} // namespace zarvi
