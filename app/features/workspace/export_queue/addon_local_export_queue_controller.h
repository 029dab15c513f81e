#pragma once
// The application's one export queue. The download dialog hands it one
// item per chosen image; each becomes a job. Local jobs (every quality but
// 4K) are downloaded, scaled and written one at a time; 4K jobs are made
// ready on the server and posted, and their server processes are tracked by
// the add-on process tracker, which writes the file and calls the queue's
// terminal handler back. The queue lives for the whole run; sign-out
// resets it.
//
// One pump, a coroutine on the UI thread behind `pumpRunning`, runs the
// jobs; a start while it runs asks for one more pass. Every wait can see
// the list change (dismissal, cancel-all, reset), so after each one the
// pump reads the job's status again.
//
// Cancelling is real: dismissing a running local export, cancel-all and
// the reset trip the job's token, which aborts its download and keeps its
// file from being written. A 4K job dismissed while it is being submitted
// is cancelled on the server as soon as its process id arrives.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/workspace/export_queue/local_export_job.h"
#include "features/workspace/job_tracking/apply_queue_row_ui.h"
#include "utils/popups/work_activity.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

class AddonDetailController;
class AddonProcessManagementController;
class ExportPsdSidecar;

class AddonLocalExportQueueController : public Service, public ExportQueueActivity {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxConcurrent = 3;
    static inline const QString kJobIdPrefix = QStringLiteral("local_export_");

    struct Options {
        // The tracker; the created one (never creating it) when unset.
        std::function<AddonProcessManagementController*()> tracker;
        // The workspace; the registered one (when it exists) when unset.
        std::function<AddonDetailController*()> workspace;
        // The server preparation: `isReady` and `ensure`; the registered
        // AddonServerPrepController when unset and registered.
        std::function<bool(const ImageModelPtr&)> isServerReady;
        std::function<QCoro::Task<bool>(ImageModelPtr)> ensureServerReady;
        // The account's concurrent-job limit; the session's (3 without one) when unset.
        std::function<int()> maxConcurrent;
        // The registration of a non-4K batch; FileRepository's
        // exportFilesV2Create and a quota refresh when unset.
        std::function<QCoro::Task<>(QList<QJsonObject>, QString format, QString quality)> registerBatch;
        // The PSD writer; the registered ExportPsdSidecar when unset.
        std::function<ExportPsdSidecar*()> psd;
        // Where the diagnostic lines go (default: the debug log).
        std::function<void(const QString&)> log;
    };

    // What Options leaves unset is looked up in `container`, the one the
    // queue is registered in.
    explicit AddonLocalExportQueueController(ServiceContainer& container, Options options = {},
                                             QObject* parent = nullptr);
    ~AddonLocalExportQueueController() override;

    // Registered in `container`, and created there: never creates it.
    static AddonLocalExportQueueController* existingIn(ServiceContainer& container);

    // ---- state
    ObservableList<LocalExportJobPtr> jobs;
    QHash<QString, QString> _jobIdByProcessId;
    bool pumpRunning() const { return m_pumpRunning; }
    bool pumpAgain() const { return m_pumpAgain; }
    bool stopCurrentLocal() const { return m_stopCurrentLocal; }
    bool cancellingAll() const { return m_cancelAll; }
    LocalExportJobPtr jobById(const QString& id) const;

    // ---- controls
    // Adds a job per item with a source address and starts the pump; the
    // number added. A failed batch registration adds nothing and fails.
    QCoro::Task<int> enqueueBatchAndStart(QString fileNamePrefix, QString format, QList<LocalExportEnqueueItem> items,
                                          QString quality, QString targetDirectory,
                                          std::optional<int> maxLongEdgeCap = std::nullopt);
    void removeById(const QString& jobId);
    QCoro::Task<> cancelAllActive() override;
    QCoro::Task<> resetSession();
    void ensureWiredAndResumePump();

    // ---- counts
    int processingCount() const;
    int exportProcessingCountForBadge() const;
    bool hasActiveWork() const override;

    // ---- rows of the task manager
    QList<ApplyQueueRowUi> buildTaskManagerRows() const;

    // ---- parts
    void _onExport4kProcessTerminal(const QString& processId);
    void _reconcileOrphanExport4kJobs();
    int _availableExport4kSlots() const;
    int _countExport4kInFlight() const;
    int _export4kMaxConcurrent() const;
    QCoro::Task<ImageModelPtr> _sourceImageForJob(LocalExportJobPtr job) const;
    // A pump run as a task of its own on the UI thread.
    void schedulePump();

    // Pump runs that ended (tests wait on it).
    int pumpRunsEnded() const { return m_pumpRunsEnded; }

signals:
    void pumpRunEnded();
    // After a job reached success, failed or cancelled.
    void jobFinished(const QString& jobId);

protected:
    void onInit() override;
    void onClose() override;

private:
    QCoro::Task<> _pump();
    QCoro::Task<> _runLocalJob(LocalExportJobPtr job);
    QCoro::Task<> _submit4kJob(LocalExportJobPtr job);
    QCoro::Task<bool> _ensurePrepared(LocalExportJobPtr job, ImageModelPtr image);
    QCoro::Task<> _exportPsdSidecar(LocalExportJobPtr job, QString savedPath);
    QCoro::Task<> cancelProcess(QString processId);
    void _finishCancelled(const LocalExportJobPtr& job);
    // A 4K job whose submission failed: failed with `text`, unless it was
    // dismissed meanwhile or everything is being cancelled.
    void _failSubmission(const LocalExportJobPtr& job, const QString& text);
    void _wireProcessTerminal();
    void finish(const LocalExportJobPtr& job, LocalExportJobStatus status);
    LocalExportJobPtr firstQueued(bool fourK) const;
    void removeJob(const QString& jobId);
    void recountBadge();
    AddonProcessManagementController* tracker() const;
    AddonDetailController* workspace() const;
    void log(const QString& line) const;

    ServiceContainer& m_container;
    Options m_options;
    bool m_pumpRunning = false;
    bool m_pumpAgain = false;
    bool m_stopCurrentLocal = false;
    bool m_cancelAll = false;
    // 4K jobs dismissed while being submitted: their process is cancelled
    // once its id arrives.
    QSet<QString> m_dismissedWhileSubmitting;
    int m_pumpRunsEnded = 0;
    // Raised by the session reset: a pump run from before it stops.
    quint64 m_pumpGeneration = 0;
};

} // namespace zarvi
