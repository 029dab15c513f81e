#pragma once
#include "core/clock.h"
#include "core/completer.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/task_outcome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/routes/lifecycle_routes.h"
#include "utils/network/http_client.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/storage/key_value_store.h"

#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

namespace zarvi::test {

// The debug lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const QStringList& lines() const { return m_lines; }
    void append(const QString& line) { m_lines.append(line); }
    int count(const QString& fragment) const;
    bool has(const QString& fragment) const { return count(fragment) > 0; }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
    QtMessageHandler m_previous;
};

// The dialogs and notifications the services asked for.
class RecordingPrompts : public LifecyclePrompts {
public:
    struct Note {
        QString kind; // "success", "error", "warning", "toast"
        QString title;
        QString message;
    };

    bool overlay = true;
    int maintenanceOpened = 0;
    int maintenanceClosed = 0;
    std::optional<MaintenanceDialogContent> maintenance;
    std::function<void()> onExit;
    std::function<void()> onCheckAgain;
    std::optional<UpdateDialogContent> update;
    int updateOpened = 0;
    int updateClosed = 0;
    int loadingShown = 0;
    int loadingStopped = 0;
    QList<Note> notes;

    bool isMaintenanceOpen() const { return m_open.has_value(); }
    int count(const QString& kind) const;

    bool hasOverlay() const override { return overlay; }
    QCoro::Task<> openMaintenanceDialog(MaintenanceDialogContent content, std::function<void()> exit,
                                        std::function<void()> checkAgain) override;
    bool closeMaintenanceDialog() override;
    void openUpdateDialog(UpdateDialogContent content) override;
    void closeUpdateDialog() override { ++updateClosed; }
    void popUpCircular() override { ++loadingShown; }
    void stopLoading() override { ++loadingStopped; }
    void successSnackBar(const QString& title, const QString& message) override;
    void errorSnackBar(const QString& title, const QString& message) override;
    void warningSnackBar(const QString& title, const QString& message) override;
    void customToast(const QString& message) override;

private:
    std::optional<Completer<bool>> m_open;
};

// The result of a coroutine started by a test.
template <typename T>
using Outcome = TaskOutcome<T>;

template <typename T>
std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task)
{
    return launchInto<Outcome<T>>(std::move(task));
}

QCoro::Task<bool> asBool(QCoro::Task<> task);

inline std::shared_ptr<Outcome<bool>> launch(QCoro::Task<> task)
{
    return launch(asBool(std::move(task)));
}

// A local photo service with the shell's routes, a REST client of its own
// on it, a key-value store in a temporary folder, the fake clock and
// recorded prompts. The services under test are handed `prompts` through a
// container of their own; the process-wide prompts are others, which no
// service may reach.
class LifecycleTest : public LocalServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    local_service::LifecycleRoutes& routes() { return local_service::LifecycleRoutes::of(service()); }

    // Waits on real I/O until the coroutine finished.
    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
    {
        auto outcome = launch(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 10000)) << "the coroutine did not finish";
        return outcome;
    }
    std::shared_ptr<Outcome<bool>> run(QCoro::Task<> task) { return run(asBool(std::move(task))); }
    // Real I/O until `requests` requests reached `path`.
    bool waitForRequests(const QString& path, int requests);

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    RecordingPrompts prompts;
    RecordingPrompts processPrompts; // installed as the process-wide prompts
    LogCapture log;
    std::unique_ptr<HttpClient> client;
};

} // namespace zarvi::test
