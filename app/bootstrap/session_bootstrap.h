#pragma once
// Readies the job machinery for a signed-in user and resets it at sign-out:
// the maintenance check, the broker connection and its handler service,
// the trackers' listeners; concurrent readiness callers share one run.
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class RabbitMQClient;

class SessionBootstrap {
public:
    static constexpr qint64 kUserIdWaitMs = 20000;
    static constexpr qint64 kUserIdPollMs = 50;

    // What the warm-up and the reset reach of the job machinery's parts (the
    // process trackers, pollers, apply and export queues, task badge). Their
    // owners fill these when they exist; an unset one is a part that is not
    // there, and its step is skipped.
    struct JobParts {
        // Permanent when absent: AddonProcessManagementController (the
        // readiness run registers ProcessPollingService just before).
        std::function<void()> registerTrackers;
        // AddonProcessManagementController.ensureAddonMqListeners.
        std::function<QCoro::Task<>()> ensureAddonMqListeners;
        // Lazy and re-created, each when absent: ProcessManagementController, AddonLocalApplyQueueController.
        std::function<void()> registerSessionControllers;
        // Looks up ProcessPollingService, ProcessManagementController and
        // AddonProcessManagementController (creating what is not live).
        std::function<void()> startTrackers;
        std::function<void()> recountTaskBadge;
        // AddonLocalExportQueueController.resetSession, when registered.
        std::function<QCoro::Task<>()> resetExportQueue;
        // AddonLocalApplyQueueController: paused and cleared, when registered.
        std::function<void()> resetApplyQueue;
    };
    static JobParts& parts();

    SessionBootstrap() = delete;

    // Puts the warm-up, readiness, broker disconnect and queue reset into
    // Session::hooks(), the broker steps into the shutdown, registers the
    // SessionWarmUp and tells the broker handler where the user id is.
    static void install();

    // The warm-up after a sign-in; errors of its steps reach the caller.
    static QCoro::Task<> warmAfterLogin();
    // Shared by concurrent callers; its errors reach every waiting caller.
    static QCoro::Task<> ensureAddonMqReady();
    // Never fails.
    static QCoro::Task<> resetQueuesOnLogout();
    // The signed-in user's id within 20 s (polled every 50 ms), else none.
    static QCoro::Task<std::optional<QString>> waitForAuthUserId();
    // The signed-in user's id now.
    static std::optional<QString> currentUserId();

    static bool hasReadinessRun();
    // The broker client the warm-up connects (tests: their own; null: the
    // application's).
    static void setBrokerClient(RabbitMQClient* client);
    static RabbitMQClient& brokerClient();
};

} // namespace zarvi
