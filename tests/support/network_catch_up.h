#pragma once
// For test binaries that link the network layer.
#include "tests/support/wait.h"
#include "utils/network/http_client.h"

#include <memory>

namespace zarvi::test {

namespace detail {
inline QCoro::Task<> askAndForget(HttpClient* client, std::shared_ptr<bool> ended)
{
    RequestOptions options;
    options.authorize = false;
    options.validateStatus = [](int) { return true; };
    try {
        auto asking = client->get(QStringLiteral("test-catch-up"), options);
        (void)co_await std::move(asking);
    } catch (...) {
    }
    *ended = true;
}
} // namespace detail

// The client's network thread tells it that a request went out (which ends
// the request's connect wait) through the event loop, so a test that saw the
// request reach the service can still be ahead of that news, and a fake
// clock moved on then fires the connect time-out. One more request through
// the same client is reported by the same thread after that news: once it
// has ended, the client knows of everything sent before it.
inline bool catchUpWithTheNetwork(HttpClient& client)
{
    auto ended = std::make_shared<bool>(false);
    auto asking = detail::askAndForget(&client, ended);
    return waitUntil([&] { return *ended; });
}

} // namespace zarvi::test
