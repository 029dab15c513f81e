#pragma once
#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace zarvi::test {

struct Done {};

// The result of a coroutine started by a test.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::optional<QCoro::Task<>> runner;

    // The failure's user text (ZApiException / ZExceptions), or empty.
    QString errorText() const;
};

QString failureTextOf(std::exception_ptr error);

template <typename T>
QString Outcome<T>::errorText() const
{
    return failureTextOf(error);
}

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> running, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value.emplace(co_await running);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

QCoro::Task<> runVoidInto(QCoro::Task<> running, std::shared_ptr<Outcome<Done>> out);

// A session on a local photo service: its own store in a temporary folder,
// its own REST client, a fake clock, and recorders for the debug log, the
// notices and every step the sign-out asks of other parts.
class SessionTest : public LocalServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename T>
    auto launch(QCoro::Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            auto outcome = std::make_shared<Outcome<Done>>();
            auto runner = runVoidInto(std::move(task), outcome);
            outcome->runner.emplace(std::move(runner));
            return outcome;
        } else {
            auto outcome = std::make_shared<Outcome<T>>();
            auto runner = runInto<T>(std::move(task), outcome);
            outcome->runner.emplace(std::move(runner));
            return outcome;
        }
    }
    // Runs the task to its end, moving the fake clock on in small steps
    // while it waits (so the sign-out's pauses pass).
    template <typename T>
    auto run(QCoro::Task<T> task)
    {
        auto outcome = launch(std::move(task));
        EXPECT_TRUE(drive([&] { return outcome->done; })) << "the task did not finish";
        return outcome;
    }
    // Real I/O and fake time until `done`: `steps` slices of fake time, each
    // after a short real wait, then real waiting alone; false when it never
    // came.
    bool drive(const std::function<bool()>& done, int steps = 300);
    // Real I/O only (the clock stands still).
    bool settle(const std::function<bool()>& done) { return waitUntil(done); }

    // Signs the demo user in at the local service and stores the session.
    void signIn();
    static QString makeToken(const QJsonObject& claims);
    QString tokenExpiringIn(qint64 ms) const;

    int requests(const QString& path) { return int(service().requestsTo(path).size()); }
    bool logged(const QString& fragment) const;
    int stepCount(const QString& step) const { return int(steps.count(step)); }

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    // The container the repository is made for: the program's stays
    // untouched.
    ServiceContainer container;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<AuthenticationRepository> repository;

    QStringList debugLines;
    QList<QPair<QString, QString>> notices;
    QStringList steps;
};

} // namespace zarvi::test
