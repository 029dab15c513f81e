#pragma once
#include "core/clock.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/task_outcome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

#include <QHash>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

namespace zarvi::test {

// The result of a coroutine started by a test.
template <typename T>
using Outcome = TaskOutcome<T>;

template <typename T>
std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task)
{
    return launchInto<Outcome<T>>(std::move(task));
}

// What the client asked of the rest of the application.
struct HookRecorder {
    bool maintenanceActive = false;
    int modalShows = 0;
    int forcedChecks = 0;
    int signOuts = 0;
    QList<QPair<QString, QString>> snackBars;
    QStringList debugLines;
    QHash<QString, QString> translations; // getTranslatedString
    QHash<QString, QString> texts; // the text tree at a key path

    NetworkHooks hooks();
    bool logged(const QString& fragment) const;
};

// A client of its own on a local photo service, with a key-value store in a
// temporary folder holding a token, a fake clock, and recorded hooks.
class NetworkTest : public LocalServiceFixture {
protected:
    static inline const QString kToken = QStringLiteral("tok-0123456789-secret");

    void SetUp() override;
    void TearDown() override;

    // Waits (real I/O) until the coroutine finished.
    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
    {
        auto outcome = launch(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 10000)) << "the request did not finish";
        return outcome;
    }

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    HookRecorder recorder;
    std::unique_ptr<HttpClient> client;
};

} // namespace zarvi::test
