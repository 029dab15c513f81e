#pragma once
// The pollers against the local photo service: real HTTP on the fake
// clock, a real database for the process rows, recorders in the trackers'
// seats, and the fake time of every status request.
#include "data/local/local_database_service.h"
#include "data/repositories/local/process_repository.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "features/services/process_management/polling_targets.h"
#include "features/services/process_management/process_polling_service.h"
#include "tests/service_calls/service_calls_fixture.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>

namespace zarvi::test {

// Sits where the add-on process tracker goes: records what it is handed.
class RecordingAddonTracker : public AddonProcessPollingTarget {
public:
    bool isAddonPollingDisabled(const QString& processId) const override { return disabled.contains(processId); }
    QCoro::Task<> handleProcessResult(QString processId, AddonResponse reply) override
    {
        handled.append({processId, reply});
        co_return;
    }
    QSet<QString> disabled;
    QList<QPair<QString, AddonResponse>> handled;
};

class RecordingEditorTracker : public EditorJobPollingTarget {
public:
    QCoro::Task<> handleProcessResult(QString processId, ApplyChangeResponse reply) override
    {
        handled.append({processId, reply});
        co_return;
    }
    QList<QPair<QString, ApplyChangeResponse>> handled;
};

class PollingTest : public ServiceCallsTest {
protected:
    static RecordingAddonTracker& sharedAddonTracker();
    static RecordingEditorTracker& sharedEditorTracker();

    void SetUp() override;
    void TearDown() override;

    static QString processPath(const QString& id) { return QStringLiteral("ai/get-image-process/") + id; }
    static QString jobPath(const QString& id) { return QStringLiteral("jobs/") + id; }

    // Processes events (real I/O) until no poll is under way.
    bool settle();
    // Settles, then moves the fake clock to the next timer (false: none).
    bool advanceToNextPoll();
    // Fake times (ms since the test's start) of the requests to `path`.
    QList<qint64> requestTimes(const QString& path) const { return m_requestTimes.value(path); }
    int requestCount(const QString& path) const { return int(m_requestTimes.value(path).size()); }

    QCoro::Task<> store(QString processId, QString status = QStringLiteral("pending"));
    std::optional<ProcessEntity> row(const QString& processId);
    bool logLine(const QString& fragment) const;

    LocalDatabaseService database;
    TempDir databaseFolder;
    std::unique_ptr<ProcessRepository> processes;
    std::unique_ptr<ProcessPollingService> polling;
    std::unique_ptr<FaceDetectPollingService> faceDetect;
    // One of each for the whole binary: the container keeps the registration.
    RecordingAddonTracker& addonTracker = sharedAddonTracker();
    RecordingEditorTracker& editorTracker = sharedEditorTracker();
    bool brokerConnected = false;
    QStringList pollLog;

private:
    QHash<QString, QList<qint64>> m_requestTimes;
};

} // namespace zarvi::test
