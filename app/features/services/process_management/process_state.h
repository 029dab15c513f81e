#pragma once
// The observable state of one server process as the screens see it: an
// add-on job or a 4K export (one state per process, shared by every image
// of it) or the editor jobs of one image. The trackers write the fields;
// the screens read them and the values derived from them, and rebuild on
// `changed`. Times are local wall-clock times from the Clock.
#include "core/observable.h"
#include "data/local/stored_records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zarvi {

// What a row or strip item shows for a running add-on process; the order
// of the members is part of the meaning.
enum class AddonProgressDisplayPhase {
    hidden, // ended, or nothing known about its schedule yet
    queueWait, // waiting in the service's queue
    waitingServerCompletion, // the local estimate ran out, an end is known, no progress: nearly done
    processing, // the service works on it
};

class ProcessState : public QObject {
    Q_OBJECT
public:
    // A window of this length or less counts as none.
    static constexpr qint64 kMinQueueWaitWindowMs = 1000;

    explicit ProcessState(QObject* parent = nullptr);

    // ---- fields, in declaration order
    Observable<bool> isProcessing{false};
    Observable<double> progress{0.0}; // percent, 0 to 100
    Observable<QString> message;
    NullableObservable<QDateTime> serverEstimatedEndAt; // the latest estimate
    Observable<QStringList> processIds; // editor jobs: the rows it was built from, newest first
    Observable<bool> isError{false};
    NullableObservable<QString> terminalStatus; // "success", "failed" or "cancelled"
    NullableObservable<QString> errorMessage; // set only together with isError
    NullableObservable<QDateTime> queueWaitStartAt; // when the client began tracking the process
    NullableObservable<QDateTime> processingStartedAt; // when the first server estimate arrived
    NullableObservable<QDateTime> queueWaitEndAt; // start plus the submit reply's estimate
    NullableObservable<QDateTime> completedAt; // when it reached "success"

    // ---- the three updates
    // Takes the estimate (the latest wins); the first one also starts the
    // processing bar.
    void recordFirstServerEstimatedEndAt(const QDateTime& endAt);
    // Editor jobs, from the image's active rows (newest first); an empty
    // list resets.
    void updateFromProcesses(const QList<ProcessEntity>& processes);
    void reset();

    // ---- derived values, read at the Clock's current time
    std::optional<QDateTime> addonServerCompletionEndAt() const { return serverEstimatedEndAt.value(); }
    bool addonServerAssignedProcessingSlot() const { return serverEstimatedEndAt.hasValue(); }
    bool addonHasQueueWaitWindow() const;
    bool addonQueueWaitWindowPassed() const;
    AddonProgressDisplayPhase addonProgressDisplayPhase() const;
    bool addonStillInFlight() const;
    std::optional<QDateTime> addonProcessingProgressStartAt() const;
    std::optional<QDateTime> addonUiEstimatedEndAt() const;

    // Lower-cased "pending", "processing", "new".
    static bool isRunningStatus(const QString& status);
    // Lower-cased "success", "failed", "cancelled".
    static bool isTerminalStatus(const QString& status);

signals:
    // After any field changed.
    void changed();
};

using ProcessStatePtr = std::shared_ptr<ProcessState>;

} // namespace zarvi
