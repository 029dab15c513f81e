#pragma once
// The add-on process tracker as the application runs it, against the local
// photo service (real HTTP) publishing to a real broker, with a real
// database for the process rows, the backup poller, the broker client and
// its handler service, a workspace holder with images, and the fake clock.
// Each test has its own user (so its own user queue on the shared broker).
#include "core/completer.h"
#include "data/local/local_database_service.h"
#include "data/repositories/local/process_repository.h"
#include "features/services/process_management/process_polling_service.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/job_tracking/apply_queue_file_watch.h"
#include "tests/amqp/amqp_support.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "tests/support/rabbitmq_fixture.h"
#include "tools/local_service/job_runner.h"
#include "utils/amqp/rabbit_mq_handler_service.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace zarvi::test {

// Sits where the local apply queue goes: its items, head first.
class FakeApplyQueue : public ApplyQueueFileWatch {
public:
    bool isQueuePaused() const override { return paused; }
    QList<QueuedImage> queueHead(int count) const override { return items.mid(0, count); }
    void removeQueuedImage(const QString& imageUuid) override
    {
        removed.append(imageUuid);
        items.removeIf([&](const QueuedImage& item) { return item.imageUuid == imageUuid; });
    }
    bool paused = false;
    QList<QueuedImage> items;
    QStringList removed;
};

class TrackerTest : public ServiceCallsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the tracker (its init: recovery and the watchdog) with the
    // broker ready; `readyBroker` false leaves the broker to the tracker.
    void startTracker();
    // The broker the service publishes to and the client connects to.
    virtual std::optional<BrokerAddress> brokerAddress() { return suiteBroker(); }

    // A process started on the service for an uploaded picture, and
    // registered with the tracker for `uuids` (its images in the workspace).
    // `holdLookups`: the service holds the process's status lookups (so a
    // backup poll moves nothing and reports nothing until released).
    QString startJob(const QStringList& uuids, const QString& addonKey = QStringLiteral("portrait"),
                     bool polling = false, const QJsonObject& options = {}, bool holdLookups = false);
    static QString statusPath(const QString& processId) { return QStringLiteral("ai/get-image-process/") + processId; }
    // Workspace images with a real file each.
    ImageModelPtr addImage(const QString& uuid, const QString& fileName = {});

    // Real I/O (broker, HTTP, database) until `done`; the fake clock moves
    // to its next timer only while the broker worker is idle.
    bool drive(const std::function<bool()>& done);
    // Processes events until `done` (real I/O only; the clock stands still).
    bool settle(const std::function<bool()>& done, int limitMs = kHangGuardMs);
    // Until every report given so far is applied and no poll is under way.
    bool quiet();
    // Reports handled for the process so far.
    int handled(const QString& processId) const { return m_handled.value(processId); }
    std::optional<ProcessEntity> row(const QString& processId);
    ProcessStatePtr stateOf(const QString& processId) const { return tracker->processStates.value(processId); }
    bool trackerLogged(const QString& fragment) const;
    int trackerLogCount(const QString& fragment) const;
    // Lines of the debug log (snack bars write one each).
    int debugCount(const QString& fragment) const;
    local_service::JobRunner& runner() { return local_service::JobRunner::of(service()); }
    QCoro::Task<> storeRow(QString processId, QString status, QString serviceName);

    QString user;
    BrokerAddress brokerAt;
    LocalDatabaseService database;
    TempDir databaseFolder;
    TempDir pictures;
    std::unique_ptr<ProcessRepository> processes;
    std::unique_ptr<RabbitMQClient> broker;
    RabbitMQHandlerService* handler = nullptr;
    ProcessPollingService* polling = nullptr;
    AddonProcessManagementController* tracker = nullptr;
    AddonDetailController* workspace = nullptr;
    Observable<bool> connectedFlag{true};
    // Set before startTracker: the session's broker readiness waits for it
    // (no queue is consumed, so no report arrives, until it is completed).
    std::optional<Completer<bool>> brokerGate;
    QStringList trackerLog;

private:
    QHash<QString, int> m_handled;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace zarvi::test
