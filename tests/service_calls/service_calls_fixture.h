#pragma once
// The service repositories against the local photo service over real HTTP:
// a client of their own, a key-value store holding a token, a fake clock,
// and recorded hooks.
#include "core/clock.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/file_repository.h"
#include "data/repositories/repository_hooks.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/task_outcome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/service_state.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/storage/key_value_store.h"

#include <QHash>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

namespace zarvi::test {

template <typename T>
struct CallOutcome : TaskOutcome<T> {
    // The text of a ServiceError, or "" when the call did not fail so.
    QString serviceError() const
    {
        const std::optional<ServiceError> failure = this->template errorAs<ServiceError>();
        return failure ? failure->message() : QString();
    }
};

class ServiceCallsTest : public LocalServiceFixture {
protected:
    static inline const QString kToken = QStringLiteral("tok-5f2b9c1d-secret");
    static inline const QString kVersion = QStringLiteral("1.22.0 (dev)");

    void SetUp() override;
    void TearDown() override;

    // Starts the call and processes events (real I/O) until it finished.
    template <typename T>
    std::shared_ptr<CallOutcome<T>> run(QCoro::Task<T> task, int timeoutMs = kHangGuardMs)
    {
        auto outcome = start(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }, timeoutMs)) << "the call did not finish";
        return outcome;
    }
    std::shared_ptr<CallOutcome<bool>> run(QCoro::Task<> task, int timeoutMs = kHangGuardMs);
    template <typename T>
    std::shared_ptr<CallOutcome<T>> start(QCoro::Task<T> task)
    {
        return launchInto<CallOutcome<T>>(std::move(task));
    }

    local_service::ServiceState& state() { return local_service::ServiceState::of(service()); }
    bool logged(const QString& fragment) const;
    int loggedIndex(const QString& fragment) const; // -1 when absent
    // A PNG of that size in the test folder.
    QString writePicture(const QString& name, QSize size) const;
    QString writeBytes(const QString& name, const QByteArray& bytes) const;
    // Uploads one picture for `addonKey` and answers with its server id.
    QString uploadedFileId(const QString& addonKey = QStringLiteral("upscale"));

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<AddonRepository> addons;
    std::unique_ptr<FileRepository> files;
    std::unique_ptr<AiRepository> ai;

    // Recorded hooks.
    bool maintenanceActive = false;
    bool connected = true;
    std::optional<QString> userId;
    int signOuts = 0;
    int quotaRefreshes = 0;
    QStringList debugLines;
    QHash<QString, QString> translations; // getTranslatedString
    QHash<QString, QString> texts; // the text tree at a key path
};

} // namespace zarvi::test
