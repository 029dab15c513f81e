#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// What the shutdown reaches of the services built elsewhere. The owner of
// each service installs its step when it registers (and clears it when it
// goes away); an unset step is a service that is not registered and is
// skipped. The bootstrap installs the database close and the key-value
// store flush with the application's stores; the REST client close always
// runs (unset, it reaches the application's HttpClient). A step is another
// area's code and may fail in any way: its failure is logged and the
// shutdown goes on with the next step.
struct ShutdownSteps {
    // Work cancellation.
    std::function<void()> pauseAndClearApplyQueue;
    std::function<QCoro::Task<>()> cancelEditProcesses;
    std::function<QStringList()> addonProcessesInFlight; // ids, in the tracker's order
    std::function<QCoro::Task<>(QString id)> cancelAddonProcess;
    std::function<QCoro::Task<>()> cancelExports;

    // The shutdown sequences.
    std::function<void()> stopProcessPolling;
    std::function<void()> stopFaceDetectPolling;
    std::function<void()> stopAuthTimers;
    std::function<void()> stopQuotaTimer;
    std::function<QCoro::Task<>()> disconnectBrokerHandler;
    std::function<QCoro::Task<>()> closeBrokerClient;
    std::function<void()> disposeBrokerClient;
    std::function<QCoro::Task<>()> disposeSegmentation;
    std::function<QCoro::Task<>()> closeDatabase;
    std::function<bool()> flushKeyValueStore;
    std::function<void()> closeHttpClient;
};

// Brings the application down in bounded time when the main window closes.
// Neither shutdown closes the window or ends the process: the application
// root does that after them. Every operation completes within its bound and
// never fails (errors become "[Shutdown]" debug lines).
//
// The storage is closed before the network goes: the database is closed and
// the key-value store flushed once the broker has stopped delivering, and
// before the broker client, the segmentation sessions and the REST client
// are released, so no slow network close can cut a write short; a failing
// earlier step never skips it.
class AppShutdownService {
public:
    static constexpr qint64 kCancelWorkBoundMs = 8000;
    static constexpr qint64 kCancelEditBoundMs = 5000;
    static constexpr qint64 kCancelAddonBoundMs = 5000;
    static constexpr qint64 kCancelExportsBoundMs = 8000;
    static constexpr qint64 kGracefulBoundMs = 12000;
    static constexpr qint64 kLightBoundMs = 5000;
    static constexpr qint64 kBrokerHandlerBoundMs = 5000;
    static constexpr qint64 kBrokerClientBoundMs = 5000;
    static constexpr qint64 kDatabaseCloseBoundMs = 3000;

    AppShutdownService() = delete;

    static ShutdownSteps& steps();
    static void install(ShutdownSteps steps);

    // Cancels queued applies, editor jobs, add-on jobs (in parallel) and
    // exports, within 8 s. May run any number of times.
    static QCoro::Task<> cancelActiveWorkBeforeExit();
    // Signed in: polling, timers, broker, segmentation, database and REST
    // client, within 12 s. At most once per process (with the light one).
    static QCoro::Task<> performGracefulShutdown();
    // Signed out: polling, timers, database and REST client, within 5 s.
    static QCoro::Task<> performLightShutdown();

    static bool hasStarted();
    // Tests: forget that a shutdown ran and every installed step.
    static void resetForTests();

private:
    static QCoro::Task<> cancelAddonProcessesParallel();
    static QCoro::Task<> gracefulSequence();
    static QCoro::Task<> lightSequence();
    static void stopPolling();
    static void stopBackgroundTimers();
    static QCoro::Task<> closeStorage();
    static void closeHttpClient();
};

} // namespace zarvi
