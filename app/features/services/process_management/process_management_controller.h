#pragma once
// The tracker of the single-image editor's jobs. Each accepted edit becomes
// a process row linked to its image ("applyChanges"); the tracker keeps one
// ProcessState per image with active editor jobs (following its newest
// row), hears results on the user's broker queue ("applyChanges") and from
// 15 s polling, and turns a success into a merged image and an undo step.
//
// A success is settled once: the first report takes a per-process mark
// before its first wait, a report that comes while it settles waits for it
// and then finds the row final. The row becomes "success" only once the
// merged image and the step are stored; a missing image, base file or
// merge ends it "failed" with the error snack bar. Running statuses update
// the row and keep the job going; an unknown status is logged and ignored.
//
// Registered lazily and created again after disposal (ensureRegistered);
// it is the EditorJobActivity and the EditorJobPollingTarget.
#include "core/controller.h"
#include "core/observable.h"
#include "data/local/database.h"
#include "data/local/stored_records.h"
#include "features/services/process_management/polling_targets.h"
#include "features/services/process_management/process_state.h"
#include "utils/failures/result.h"
#include "utils/popups/work_activity.h"
#include "utils/response/apply_change_response.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include "core/completer.h"

#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AiRepository;
class ImageRepository;
class MergedImageStore;
class ProcessPollingService;
class ProcessRepository;
class ServiceContainer;
class UndoRepository;

class ProcessManagementController : public Service, public EditorJobPollingTarget, public EditorJobActivity {
    Q_OBJECT
public:
    static inline const QString kServiceName = QStringLiteral("applyChanges");
    // The tool an edit step is filed under: the snapshot holds only it.
    static inline const QString kStepTool = QStringLiteral("makeup");

    struct Stores {
        // Each null: the container's at each call.
        ProcessRepository* processes = nullptr;
        AiRepository* ai = nullptr;
        ImageRepository* images = nullptr;
        UndoRepository* undo = nullptr;
        MergedImageStore* merged = nullptr;
    };
    // `container` is the one it is registered in: the polling service, the
    // broker's handler and the stores not handed in are found there.
    explicit ProcessManagementController(ServiceContainer& container);
    ProcessManagementController(ServiceContainer& container, Stores stores, QObject* parent = nullptr);
    ~ProcessManagementController() override;

    // Registers the tracker lazily in `container` (re-created after
    // disposal) with its aliases; nothing when it is registered.
    static void ensureRegistered(ServiceContainer& container);
    // The tracker of `container`, registered there first when missing and
    // created now when it is not live.
    static ProcessManagementController& registeredIn(ServiceContainer& container);
    // The tracker of `container` when it was created, or null (never
    // creates it).
    static ProcessManagementController* existing(ServiceContainer& container);

    ProcessRepository& processRepository() const;
    ObservableMap<qint64, ProcessStatePtr> processStates;

#ifndef Q_MOC_RUN
    QCoro::Task<> createProcess(ImageEntity image, QString processId);
    QCoro::Task<> handleProcessResult(QString processId, ApplyChangeResponse response) override;
    QCoro::Task<> cancelAllActiveProcesses();
    // The broker's "applyChanges" callback.
    QCoro::Task<> handleApplyChangesResult(QJsonValue message);
#endif

    ProcessStatePtr getProcessState(qint64 imageId) const;
    int countEditJobsInFlight() const;
    int editorJobsInFlight() const override
    {
        return countEditJobsInFlight();
    }

    static bool isEditApplyChangesProcess(const ProcessEntity& row);
    static bool isEditApplyChangesMqPayload(const QJsonObject& message);

    // Where the debug lines go (default: the debug log).
    void setLogSink(std::function<void(const QString&)> sink)
    {
        m_log = std::move(sink);
    }
    // Whether the broker callback is installed in init (default: yes).
    void setListensToBroker(bool listens)
    {
        m_listensToBroker = listens;
    }

signals:
    // The entry of an image changed (none: it has no active job any more).
    void processStateChanged(qint64 imageId);

protected:
    void onInit() override;
    void onClose() override;

private:
#ifndef Q_MOC_RUN
    QCoro::Task<> settleSuccess(QString processId, ProcessEntity row, ApplyChangeResponse response);
    // Stores the merged picture and the step of a success and ends its row;
    // a missing image, base file or merged picture is the failure returned.
    QCoro::Task<std::optional<ShownFailure>> storeSuccess(QString processId, qint64 imageId,
                                                          ApplyChangeResponse response);
    QCoro::Task<> failJob(QString processId, qint64 imageId, std::optional<MqError> error);
    QCoro::Task<> updateProcessState(QString processId, qint64 imageId);
    QCoro::Task<> listenToBroker();
#endif
    void watchAllActiveProcesses();
    void onActiveRows(const QList<ProcessEntity>& rows);
    void writeEntry(qint64 imageId, const ProcessStatePtr& state);
    ProcessPollingService* pollingService() const;
    AiRepository& ai() const;
    ImageRepository& images() const;
    UndoRepository& undo() const;
    MergedImageStore& merged() const;
    void log(const QString& line) const;
    void showError(const std::optional<MqError>& error);

    ServiceContainer& m_container;
    ProcessPollingService* _pollingService = nullptr;
    db::Subscription activeProcessSubscription;
    ProcessRepository* m_processes;
    ImageRepository* m_images;
    UndoRepository* m_undo;
    MergedImageStore* m_merged;
    AiRepository* m_ai;
#ifndef Q_MOC_RUN
    QHash<QString, Completer<bool>> m_settling; // successes being stored
#endif
    bool m_listensToBroker = true;
    std::function<void(const QString&)> m_log;
};

} // namespace zarvi
