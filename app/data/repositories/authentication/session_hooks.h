#pragma once
// What the session asks of the parts that hold per-user work: the job
// trackers, pollers and broker of the job machinery, the queues, the quota
// and catalogue holders, the gallery, the identity provider's client, the
// window helper and the loading indicator. Their owners install their
// functions at start-up (tests install recorders); an unset function is a
// part that is not there, and its step is skipped.
#include <QString>
#include <functional>
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

struct SessionHooks {
    // ---- the loading indicator and notices
    std::function<void()> showLoading;
    std::function<void()> closeLoading;
    // An error notice; ShellServices::errorSnackBar when unset.
    std::function<void(const QString& title, const QString& message)> errorSnackBar;

    // ---- jobs and queues (each guarded: a failure is logged and the sign-out goes on)
    std::function<QCoro::Task<>()> cancelProcesses; // ProcessManagementController
    std::function<QCoro::Task<>()> cancelAddonProcesses; // AddonProcessManagementController
    std::function<void()> stopPolling; // ProcessPollingService
    std::function<void()> stopFaceDetectPolling; // FaceDetectPollingService
    std::function<QCoro::Task<>()> disconnectBroker; // RabbitMQHandlerService.disconnectAll
    std::function<QCoro::Task<>()> resetQueues; // SessionBootstrap.resetQueuesOnLogout

    // ---- identity provider: its sign-out; fails with ZFirebaseAuthException
    // or ZFirebaseException.
    std::function<QCoro::Task<>()> identitySignOut;

    // ---- per-user holders
    std::function<bool()> hasQuota; // a QuotaController is registered
    std::function<QCoro::Task<>(bool force)> fetchQuota; // QuotaController.fetchQuota
    std::function<void()> clearQuota; // QuotaController.clearData
    std::function<void()> clearCatalogue; // AddonController.clearData
    std::function<void()> refreshCatalogue; // AddonController.refreshAddons (when registered)
    std::function<void()> applyCachePolicy; // PreviewSettingController
    std::function<void()> clearRenderedPhotos; // AddonRenderPhotoController.clearData + removal
    // Removal of the sign-in page controllers (after the keys are gone) and
    // of the session-scoped controllers (200 ms after routing to "/login").
    std::function<QCoro::Task<>()> removeSignInControllers;
    std::function<QCoro::Task<>()> removeSessionControllers;

    // ---- start of a signed-in session
    std::function<QCoro::Task<>()> warmAfterLogin; // SessionBootstrap.warmAfterLogin
    std::function<void()> ensureAddonMqReady; // SessionBootstrap.ensureAddonMqReady (not awaited)
    std::function<void()> maybePromptUpdate; // AppUpdateService.maybePromptOnStartup

    // ---- window and routes
    std::function<QCoro::Task<>(bool recentre)> lockCompact; // AuthWindowHelper.lockCompact
    std::function<QCoro::Task<>()> expandForApp; // AuthWindowHelper.expandForApp
    // Replaces the whole navigation stack; Navigator::current() when unset.
    std::function<void(const QString& route)> replaceAllRoutes;
};

class Session {
public:
    static SessionHooks& hooks();
    static void install(SessionHooks hooks);
    static void reset();
};

} // namespace zarvi
