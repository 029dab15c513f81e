#pragma once
// The application's one local apply queue: the images on which Apply was
// pressed wait here, in batches, until the account has a free job slot.
// One pump, a coroutine on the UI thread, takes the head image, makes it
// ready on the server (or uploads its mask), submits it alone with the rows
// stored at Apply and settles the answer. A concurrent-limit answer keeps
// the item at the head and retries 4 s later; the end of any tracked
// process wakes the pump at once. The queue starts paused.
//
// A check of the image's cached upload that gets no reply at all (a
// time-out, a connection error) says nothing about the upload, so the item
// stays at the head and is tried again after 1 s, 2 s, 4 s … up to 30 s
// between tries. Once the service has not replied for 10 minutes the queue
// pauses with the item still in it and says so; resuming tries again. Only
// a reply of the service drops the item.
//
// The queue can change during every wait of the pump (removal by the user,
// the file watchdog, sign-out), so after each one the pump finds its item
// again by image uuid and batch and reads `paused` again; it keeps no list
// position across a wait.
#include "core/clock.h"
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/apply_queue/addon_local_queue_submit_service.h"
#include "features/workspace/job_tracking/apply_queue_file_watch.h"
#include "utils/popups/work_activity.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonDetailController;
class AddonProcessManagementController;
class ServiceContainer;

// A queued Apply: the add-on slug and the enqueue payload built at Apply,
// kept unchanged until its last item leaves.
struct LocalApplyBatch {
    QString addonKey;
    QJsonObject payload;
};

// One image waiting in the queue.
struct LocalApplyQueueItem {
    QString batchId;
    QString imageUuid; // trimmed
    QString displayName; // the trimmed file name, else the uuid
    bool waitingForSlot = false;

    LocalApplyQueueItem copyWith(bool waiting) const
    {
        LocalApplyQueueItem copy = *this;
        copy.waitingForSlot = waiting;
        return copy;
    }
    bool operator==(const LocalApplyQueueItem& other) const = default;
};

// A service: the waiting photos and the pump belong to the session, not to
// the screen that first looked the queue up (the catalogue, the header's
// task badge); the sign-out removes it.
class AddonLocalApplyQueueController : public Service,
                                       public ApplyQueueActivity,
                                       public ApplyQueueImageState,
                                       public ApplyQueueFileWatch {
    Q_OBJECT
public:
    static constexpr qint64 kSlotRetryMs = 4000;
    static constexpr qint64 kProbeRetryFirstMs = 1000;
    static constexpr qint64 kProbeRetryMaxMs = 30000;
    static constexpr qint64 kProbeRetryGiveUpMs = 10 * 60 * 1000;
    // The wait before the given try (the second try is 1): doubling from
    // kProbeRetryFirstMs, at most kProbeRetryMaxMs.
    static qint64 probeRetryDelayMs(int retry);

    struct Options {
        // The workspace; the registered state holder (when it exists) when unset.
        std::function<AddonDetailController*()> workspace;
        // The tracker; the registered one (when it exists) when unset.
        std::function<AddonProcessManagementController*()> tracker;
        // Makes an image ready on the server; the registered server
        // preparation when unset.
        std::function<QCoro::Task<bool>(ImageModelPtr, bool waitForFaceDetect)> ensureServerReady;
        // The account's concurrent-job limit; the session's (3 without one) when unset.
        std::function<int()> maxConcurrent;
        AddonLocalQueueSubmitService::Options submit;
        // Where the diagnostic lines go (default: the debug log).
        std::function<void(const QString&)> log;
    };

    // `container` is the one it is registered in: the workspace, the
    // tracker and the server preparation are found there when the options
    // leave them unset.
    explicit AddonLocalApplyQueueController(ServiceContainer& container, QObject* parent = nullptr);
    AddonLocalApplyQueueController(ServiceContainer& container, Options options, QObject* parent = nullptr);
    ~AddonLocalApplyQueueController() override;

    // Registered in `container`, and created there: never creates it.
    static AddonLocalApplyQueueController* existingIn(ServiceContainer& container);

    // ---- state
    ObservableList<LocalApplyQueueItem> queue;
    Observable<bool> paused{true};
    QSet<QString> startedProcessIds;
    bool pumpRunning() const { return m_pumping; }
    bool hasSlotRetry() const { return m_slotRetryTimer && m_slotRetryTimer->isActive(); }
    bool hasProbeRetry() const { return m_probeRetryTimer && m_probeRetryTimer->isActive(); }
    // Tries of the head image whose check got no reply, in a row.
    int probeRetries() const { return m_probeRetry ? m_probeRetry->retries : 0; }
    const QHash<QString, LocalApplyBatch>& batches() const { return m_batches; }

    // ---- controls
    // Queues the images that are not busy; answers how many were queued.
    int enqueueBatch(const QString& addonKey, const QJsonObject& payload, const QList<ImageModelPtr>& images);
    // Unpauses and runs the pump; a warning when the queue is empty.
    QCoro::Task<> startQueueProcessing();
    void togglePause();
    void clearAll();
    // Paused, emptied, and every add-on process cancelled (also those a
    // submission under way starts).
    QCoro::Task<> cancelQueueAndActiveProcesses() override;
    // Sign-out and shutdown: paused and emptied; processes a submission
    // under way starts are cancelled when it answers.
    void pauseAndClear();
    void removeQueuedItemByUuid(const QString& uuid) override;
    bool isImageBusyForNewApply(const QString& uuid) const override;
    std::optional<LocalApplyBatch> batchFor(const QString& batchId) const;

    // ---- ApplyQueueActivity, ApplyQueueImageState, ApplyQueueFileWatch
    int waitingCount() const override { return int(queue.size()); }
    int queuedItemCount() const override { return int(queue.size()); }
    bool isQueuePaused() const override { return paused.value(); }
    QList<QueuedImage> queueHead(int count) const override;
    void removeQueuedImage(const QString& imageUuid) override { removeQueuedItemByUuid(imageUuid); }

    // ---- the pump and its parts
    QCoro::Task<> _pump();
    QCoro::Task<bool> _processOneQueueItem(LocalApplyQueueItem item);
    void _scheduleSlotRetry();
    void _markItemWaitingSlot(const QString& imageUuid, bool waiting);
    void _clearAllWaitingSlotFlags();
    void _onLocalQueueProcessTerminal(const QString& processId);
    ImageModelPtr _imageModelForUuid(const QString& uuid) const;
    void _pruneEmptyBatches();
    // A pump run as a task of its own on the UI thread.
    void schedulePump();

    // Pump runs that ended (tests wait on it).
    int pumpRunsEnded() const { return m_pumpRunsEnded; }

signals:
    void pumpRunEnded();

protected:
    void onInit() override;
    void onClose() override;

private:
    struct TerminalHandler;
    // The head item whose check got no reply, since when, and how often.
    struct ProbeRetry {
        QString imageUuid;
        QString batchId;
        qint64 sinceMs = 0;
        int retries = 0;
    };

    AddonDetailController* workspace() const;
    AddonProcessManagementController* tracker() const;
    int freeSlots() const;
    bool itemStillQueued(const LocalApplyQueueItem& item) const;
    void dropImage(const QString& imageUuid);
    void warn(const QString& message) const;
    void showError(const QString& message) const;
    void installTerminalHandler();
    void cancelStartedProcesses(const QSet<QString>& processIds);
    QCoro::Task<bool> readyOnServer(ImageModelPtr image, bool waitForFaceDetect);
    bool settle(const LocalApplyQueueItem& item, const AddonLocalQueueSubmitSliceOutcome& outcome);
    bool probeWentUnanswered(const QString& imageUuid) const;
    // Keeps the item at the head for a later try, or pauses the queue once
    // the service has not replied for too long; false either way.
    bool holdForProbeRetry(const LocalApplyQueueItem& item, const QString& name);
    void forgetProbeRetry();
    void log(const QString& line) const;

    ServiceContainer& m_container;
    Options m_options;
    std::shared_ptr<AddonLocalQueueSubmitService> m_submitter;
    QHash<QString, LocalApplyBatch> m_batches;
    bool m_pumping = false;
    std::unique_ptr<ClockTimer> m_slotRetryTimer;
    std::unique_ptr<ClockTimer> m_probeRetryTimer;
    std::optional<ProbeRetry> m_probeRetry;
    // Raised by a cancel-all, a sign-out or a shutdown: a submission that
    // answers after it cancels what it started.
    quint64 m_cancelEpoch = 0;
    int m_pumpRunsEnded = 0;
};

// Workspace overlay tests, asked of the workspace's queue and tracker (either
// may be none).
bool addonImageInLocalApplyQueue(const AddonLocalApplyQueueController* queue, const std::optional<QString>& uuid);
bool addonImageWaitingForApply(const AddonLocalApplyQueueController* queue, const std::optional<QString>& uuid,
                               const AddonProcessManagementController* tracker);
bool addonShowQueueOverlayForImage(const AddonLocalApplyQueueController* queue, const std::optional<QString>& uuid,
                                   const AddonProcessManagementController* tracker);

} // namespace zarvi
