// The broker worker's wake-up on Windows (a loopback socket WSAPoll waits
// on): posted jobs run on the worker's thread in order, and destroying the
// worker at the end reaches its thread while it waits (else the test hangs).
#include "utils/amqp/broker_worker.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using zarvi::BrokerWorker;

TEST(WindowsBrokerWorker, RunsPostedJobsOnItsThreadInOrder)
{
    BrokerWorker worker({}, 1000);
    std::promise<std::thread::id> ran;
    worker.post([&] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());

    std::vector<int> seen;
    std::promise<void> last;
    for (int i = 0; i < 100; ++i) {
        worker.post([&, i] {
            seen.push_back(i);
            if (i == 99)
                last.set_value();
        });
    }
    last.get_future().wait();
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(seen, expected);
}
