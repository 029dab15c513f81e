#pragma once
// What the leave and sign-out confirmations ask of the job machinery. The
// queues and trackers register themselves in the service container under
// these interfaces (or alias their own registration to them); a tracker
// that is not registered, or registered but never created, has no work.
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// The editor's job tracker (ProcessManagementController).
class EditorJobActivity {
public:
    virtual ~EditorJobActivity() = default;
    virtual int editorJobsInFlight() const = 0;
};

// The local apply queue (AddonLocalApplyQueueController).
class ApplyQueueActivity {
public:
    virtual ~ApplyQueueActivity() = default;
    // Items still waiting in the queue.
    virtual int waitingCount() const = 0;
    // Empties the queue and cancels the add-on processes.
    virtual QCoro::Task<> cancelQueueAndActiveProcesses() = 0;
};

// The add-on job tracker (AddonProcessManagementController).
class AddonJobActivity {
public:
    virtual ~AddonJobActivity() = default;
    // Add-on jobs in flight, 4K export processes not counted.
    virtual int addonJobsInFlight() const = 0;
    virtual QCoro::Task<> cancelAllActiveProcesses() = 0;
};

// The export queue (AddonLocalExportQueueController).
class ExportQueueActivity {
public:
    virtual ~ExportQueueActivity() = default;
    // Local exports running, or a 4K export process not yet finished.
    virtual bool hasActiveWork() const = 0;
    virtual QCoro::Task<> cancelAllActive() = 0;
};

// The usage counters (QuotaController).
class QuotaRefresh {
public:
    virtual ~QuotaRefresh() = default;
    virtual QCoro::Task<> fetchQuota(bool force) = 0;
};

// Cancels every kind of running work before the user leaves it or the
// program ends (AppShutdownService::cancelActiveWorkBeforeExit). The
// shutdown service fills it from its own source file when the program is
// loaded, so it is there whenever that service is part of the program; while
// it is empty there is nothing to cancel.
class WorkCancellation {
public:
    using Cancel = std::function<QCoro::Task<>()>;
    static void install(Cancel cancel);
    static QCoro::Task<> cancelActiveWorkBeforeExit();
};

} // namespace zarvi
