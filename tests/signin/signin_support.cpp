/*
 * Lets finish run a task without a result by wrapping it in one that returns true, so waiting and
 * rethrowing work the same.
 */
#include "tests/signin/signin_support.h"

namespace zarvi::test {

void finishVoid(QCoro::Task<> task)
{
    auto wrap = [](QCoro::Task<> running) -> QCoro::Task<bool> {
        co_await std::move(running);
        co_return true;
    };
    (void)finish(wrap(std::move(task)));
}

} // namespace zarvi::test
