#pragma once
// The one tracker of the server processes that the add-on workspace and the
// 4K export start. It owns the ProcessState of every such process for the
// whole run (each image of a process maps to the process's own state),
// keeps the stored process rows up to date, consumes each process's broker
// queue and the user queue's "addonResults", starts backup polling, and
// applies every report, from either channel, through handleProcessResult.
//
// Reports of one process are applied one at a time in arrival order, so a
// running report that came first can never land after the terminal one.
// Once a process ended in "success" with its results applied, a later
// "failed" or "cancelled" leaves it as it is; a later "success" is applied
// again. A status text that is neither running nor terminal is logged and
// ignored.
//
// Images are shared workspace records: the tracker keeps their uuids only
// and finds the image again after every wait. Everything runs on the UI
// thread except the file checks of the watchdog (every 2 s), which run on
// the thread pool; a tick that comes while one runs is skipped.
#include "core/clock.h"
#include "core/completer.h"
#include "core/controller.h"
#include "core/observable.h"
#include "data/local/database.h"
#include "features/services/export/export_4k_registrar.h"
#include "features/services/export/unified_export_service.h"
#include "features/services/process_management/polling_targets.h"
#include "features/services/process_management/process_state.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/output_history/addon_output_history.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/popups/work_activity.h"
#include "utils/response/addon_response.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonDetailController;
class AiRepository;
class ImageModel;
class ProcessPollingService;
class ProcessRepository;
class RabbitMQHandlerService;
class ServiceContainer;
struct ProcessEntity;

class AddonProcessManagementController : public Service,
                                         public AddonProcessPollingTarget,
                                         public AddonJobActivity,
                                         public AddonJobImageState,
                                         public Export4kProcessRegistrar {
    Q_OBJECT
public:
    static constexpr qint64 kFileCheckIntervalMs = 2000;
    static constexpr qint64 kDelayedUnsubscribeMs = 180000;
    static inline const QString kExport4kKey = QStringLiteral("export-4k");

    // `container` is the one it is registered in: the workspace, the
    // polling service, the broker handler, the apply queue, the mask tool
    // and the header's badge are found there. `processes` null: the
    // container's ProcessRepository at each use; `ai` null: the container's
    // AiRepository at each cancel.
    explicit AddonProcessManagementController(ServiceContainer& container, ProcessRepository* processes = nullptr,
                                              AiRepository* ai = nullptr, QObject* parent = nullptr);
    ~AddonProcessManagementController() override;

    // The tracker created in `container`, or null (never creates it). The
    // bootstrap registers it lazily with its aliases (AddonProcessPollingTarget,
    // AddonJobActivity, AddonJobImageState).
    static AddonProcessManagementController* existingIn(ServiceContainer& container);

    // ---- observable state
    ObservableMap<QString, ProcessStatePtr> processStatesByUuid; // image uuid -> its process's state
    ObservableMap<QString, ProcessStatePtr> processStates; // process id -> state
    ObservableMap<QString, QString> resultImageUrls; // addonResultUrlKey -> result address
    ObservableMap<QString, QString> export4kSavedPaths;
    ObservableMap<QString, QString> export4kSourceNames;
    ObservableMap<QString, QString> export4kResultUrls;

    // Installed by the apply queue and the export queue.
    std::function<void(const QString& processId)> onApplyQueueProcessTerminal;
    std::function<void(const QString& processId)> onExport4kProcessTerminal;

    // ---- registration and reports
    struct NewProcess {
        std::optional<int> estimatedSeconds;
        QString processId;
        std::optional<double> progress;
        std::optional<QString> serviceName;
        std::optional<QString> status;
        std::optional<QString> statusText;
        QStringList imageUuids;
        std::optional<QDateTime> estimationTime;
        AddonOutputHistoryPtr outputHistory;
        bool polling = true;
    };
    QCoro::Task<> createProcess(NewProcess process);
    // ---- the 4K export's side (Export4kProcessRegistrar)
    QCoro::Task<> createProcess(std::optional<qint64> estimatedSeconds, QString processId, double progress,
                                QString addonKey, QString status, QString message, QStringList imageUuids,
                                bool polling) override;
    // Where the process's file goes; a result that came first is written now.
    void registerExport4kDiskSave(QString fileName, QString prefix, QString format, QString processId,
                                  std::optional<QString> sourceUrl, QString folder) override;
    // The task badge is not part of the application yet: nothing to recount.
    void recomputeTaskManagerHeaderBadge() override;
    bool isSavingExport4k(const QString& processId) const { return m_export4kSaving.contains(processId); }
    // Never fails.
    QCoro::Task<> handleProcessResult(QString processId, AddonResponse reply) override;
    // The broker intake of the process queues and of "addonResults".
    QCoro::Task<> onAddonMqMessage(QJsonValue message);
    // Registers "addonResults" on the user queue and consumes again the
    // queue of every active process. Cheap for queues already consumed.
    QCoro::Task<> ensureAddonMqListeners();

    // ---- the stored active rows
    // What the start does: the stored active add-on rows are watched, and
    // each gets its state, its process queue and its backup polling.
    // Nothing while they are watched already, so a sign-in runs it again
    // after the sign-out ended the watch.
    void trackStoredActiveProcesses();
    // The sign-out's part: the rows are no longer watched, so nothing
    // restarts polling for a signed-out user.
    void stopTrackingStoredProcesses();

    // ---- cancellation
    // One process in flight; nothing for an ended or unknown one or while
    // its cancel is under way.
    QCoro::Task<> cancelAddonProcess(QString processId);
    QCoro::Task<> cancelAllActiveProcesses() override;
    // The same, with the ids whose cancel failed (the others went on).
    QCoro::Task<QStringList> cancelAllActiveProcessesReportingFailures();

    // ---- queries (in-memory maps only)
    bool isExport4kProcess(const QString& processId) const;
    std::optional<QStringList> uuidsForAddonProcess(const QString& processId) const;
    std::optional<QString> resultImageUrlForProcess(const QString& processId,
                                                    const std::optional<QString>& imageUuid = std::nullopt) const;
    bool isAddonUiWorkingForImage(const QString& imageUuid) const;
    bool hasInFlightAddonWorkForUuid(const QString& uuid) const override;
    int countAddonJobsInFlight() const override;
    int countExport4kJobsInFlight() const;
    int addonJobsInFlight() const override { return countAddonJobsInFlight(); }
    // Ids of the add-on processes in flight (4K exports not included), in map order.
    QStringList addonProcessIdsInFlight() const;
    std::optional<QString> addonServiceSlugForProcess(const QString& processId) const;
    bool isAddonPollingDisabled(const QString& processId) const override;
    bool isSubscribedToProcessQueue(const QString& processId) const
    {
        return m_subscribedProcessQueues.contains(processId);
    }
    bool hasDelayedUnsubscribe(const QString& processId) const;
    bool isCancelling(const QString& processId) const { return m_cancellingProcessIds.contains(processId); }
    void recordAddonResultImageUrls(const QString& processId, const QStringList& uuids,
                                    const QList<AddonResult>& results);
    static QString addonResultUrlKey(const QString& processId, const QString& imageUuid);
    static bool addonPollStatusMeansInFlight(const QString& status) { return ProcessState::isRunningStatus(status); }
    // A failure that means the uploaded file is gone on the server.
    static bool isStaleUploadError(const std::optional<QString>& i18nKey);

    // Reports waiting or being applied (tests and the benchmark wait on it).
    int reportsInProgress() const { return m_reportsInProgress; }
    // A watchdog run under way.
    bool isCheckingFiles() const { return m_checkingFiles; }
    int fileChecksRun() const { return m_fileChecksRun; }
    // What makes the broker ready (the session's readiness run, installed
    // by the bootstrap); unset: nothing is awaited before subscribing.
    void setMqReadiness(std::function<QCoro::Task<>()> readiness);
    // Where the diagnostic lines go (default: the debug log).
    void setLogSink(std::function<void(const QString&)> sink) { m_log = std::move(sink); }

signals:
    // After a report of the process was applied or skipped.
    void reportHandled(const QString& processId);
    // After a watchdog run ended.
    void fileCheckFinished();

protected:
    void onInit() override;
    void onClose() override;

private:
    struct Report {
        AddonResponse reply;
        Completer<bool> done;
    };
    struct ProcessLane {
        QList<Report> waiting;
        bool running = false;
    };

    QCoro::Task<> drainLane(QString processId);
    QCoro::Task<> applyReport(QString processId, AddonResponse reply);
    QCoro::Task<> applyRunning(QString processId, AddonResponse reply);
    QCoro::Task<> applyFailure(QString processId, AddonResponse reply, bool isExport);
    QCoro::Task<> applySuccess(QString processId, AddonResponse reply, QString key);
    QCoro::Task<> applyExport4kSuccess(QString processId, AddonResponse reply);
    void applyResultsToWorkspace(const QString& processId, const QString& key, const AddonResponse& reply,
                                 const QStringList& uuids);
    void resetMaskToolsAfterResult(const QString& key, const QStringList& uuids);
    void handleEnhanceFaceResult(const AddonResponse& reply, const QStringList& uuids);
    QCoro::Task<> handleFailedRawPayload(QString processId, QJsonObject map);
    // The finished image's name for its notification: its file name, else
    // the file name of its path; none when the workspace lacks it.
    std::optional<QString> imageDisplayNameForUuid(const QString& uuid) const;
    // A success told to the desktop notifications (not awaited).
    void emitDesktopNotificationOnTerminal(bool isExport, const QString& processId);
    void updateLocalState(const QString& processId, const QString& status, std::optional<QString> errorMessage = {},
                          bool isError = false, bool notifyExport4kTerminal = false,
                          std::optional<double> progress = std::nullopt);
    void invalidateUploadCacheIfStale(const QString& processId, const std::optional<QString>& key);
    void finalizeAddonProcessTracking(const QString& processId);
    void scheduleDelayedMqUnsubscribe(const QString& processId);
    void unsubscribeAddonProcessMq(const QString& processId);
    QCoro::Task<> subscribeAddonProcessMq(QString processId);
    void discardExport4kDiskSave(const QString& processId);
    QCoro::Task<> saveExport4k(QString processId, QString url);
    void showFailureSnackBar(const QString& shown);

    void watchAllActiveAddonProcesses();
    void onActiveRows(const QList<ProcessEntity>& rows);
    QCoro::Task<> subscribeWhenReady(QString processId);
    void ensureInMemoryProcessState(const QString& processId, const QString& status,
                                    const std::optional<QString>& message);
    QCoro::Task<> resubscribeActiveAddonProcessMq();
    QCoro::Task<QList<ProcessEntity>> currentActiveRows();
    static bool isAddonRow(const ProcessEntity& row);

    void startFileCheckTimer();
    void checkInFlightFiles();
    QCoro::Task<> runFileCheck();

    QString serviceSlugForProcess(const QString& processId) const { return m_serviceSlugs.value(processId); }
    static std::optional<QString> normServiceName(const QJsonValue& value);
    static std::optional<QString> parseServiceSlugFromResponse(const std::optional<QJsonValue>& value);
    AddonDetailController* workspace() const;
    std::shared_ptr<ImageModel> workspaceImage(const QString& uuid) const;
    static bool nameHoldsUuid(const QString& name);
    RabbitMQHandlerService& rabbitMQHandler();
    ProcessPollingService* pollingService() const;
    ProcessRepository& processRepository() const;
    AiRepository& ai() const;
    void log(const QString& line) const;

    ServiceContainer& m_container;
    ProcessRepository* m_processes;
    AiRepository* m_ai;
    QPointer<ProcessPollingService> m_pollingService;
    std::optional<db::Subscription> m_activeProcessSubscription;
    QList<ProcessEntity> m_lastActiveRows;
    bool m_haveActiveRows = false;
    QHash<QString, QStringList> m_processImageUuids;
    QHash<QString, qint64> m_startedAtMs; // monotonic, at registration
    QSet<QString> m_pollingDisabledProcessIds;
    QSet<QString> m_subscribedProcessQueues;
    QHash<QString, std::shared_ptr<ClockTimer>> m_delayedUnsubscribeTimers;
    QHash<QString, AddonOutputHistoryPtr> m_outputHistories;
    QSet<QString> m_cancellingProcessIds;
    QHash<QString, QString> m_serviceSlugs;
    // Processes that ended in "success" with their results applied.
    QSet<QString> m_succeededWithResults;
    // The failure text last shown for a process (each is shown once).
    QHash<QString, QString> m_failureShown;
    QHash<QString, Export4kDiskSaveTarget> m_export4kTargets;
    QHash<QString, QString> m_export4kPendingUrls; // result known before its target
    QSet<QString> m_export4kSaving;
    QSet<QString> m_export4kEnded;
    QHash<QString, ProcessLane> m_lanes;
    int m_reportsInProgress = 0;
    // The watchdog's vanished files already handled: "<process id>::<uuid>"
    // and "queue::<uuid>".
    QSet<QString> m_handledMissingFiles;
    std::unique_ptr<ClockTimer> m_fileCheckTimer;
    bool m_checkingFiles = false;
    int m_fileChecksRun = 0;
    std::function<void(const QString&)> m_log;
    std::function<QCoro::Task<>()> m_mqReadiness;
};

} // namespace zarvi
