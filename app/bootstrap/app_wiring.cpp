#include "bootstrap/app_wiring.h"

#include "bindings/app_dependencies.h"
#include "bindings/catalogue_seams.h"
#include "bindings/lifecycle_bindings.h"
#include "bootstrap/addon_job_wiring.h"
#include "bootstrap/app_bootstrap.h"
#include "bootstrap/apply_queue_wiring.h"
#include "bootstrap/editor_job_wiring.h"
#include "bootstrap/export_queue_wiring.h"
#include "bootstrap/external_editor_wiring.h"
#include "bootstrap/feedback_wiring.h"
#include "bootstrap/image_utilities_hooks.h"
#include "bootstrap/job_notices_wiring.h"
#include "bootstrap/preferences_wiring.h"
#include "bootstrap/segmentation_hooks.h"
#include "bootstrap/session_bootstrap.h"
#include "bootstrap/task_manager_wiring.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "config/app_config.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/local/local_database_service.h"
#include "data/local/merged_image_store.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/repository_hooks.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/catalogue/addon_controller.h"
#include "features/gallery/addon_render_photo_controller.h"
#include "features/workspace/addon_result_actions.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/services/quota/quota_controller.h"
#include "features/services/external_editor/external_editor_presence.h"
#include "features/workspace/export_queue/export_psd_sidecar.h"
#include "features/services/export/unified_export_service.h"
#include "features/services/external_editor/photoshop_result_opener.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/job_tracking/apply_queue_file_watch.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "features/services/process_management/polling_targets.h"
#include "features/services/process_management/process_polling_service.h"
#include "features/preferences/saved_prompts/user_prompts_desktop_screen.h"
#include "features/preferences/saved_prompts/user_prompts_screen.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/maintenance/maintenance_service.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/services/update/app_update_service.h"
#include "features/account/google/firebase_identity_client.h"
#include "features/account/password/change_password_controller.h"
#include "features/account/password/forget_password_controller.h"
#include "features/account/password/reset_password_controller.h"
#include "features/account/signin/login_controller.h"
#include "features/account/signup/register_controller.h"
#include "features/account/verification/email_verification_controller.h"
#include "features/editor/controllers/export_controller.h"
#include "features/editor/screens/export/export_screen.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "features/account/profile/profile_controller.h"
#include "utils/constants/enums.h"
#include "utils/device/auth_window_helper.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/work_activity.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QLoggingCategory>
#include <memory>

Q_LOGGING_CATEGORY(lcWiring, "zarvi.wiring")

namespace zarvi {

namespace {

// The usage counters' holder of the application's container, or null.
QuotaController* registeredQuota()
{
    return ServiceContainer::instance().findOrNull<QuotaController>();
}

// The capabilities that will install points still waiting: none today. A
// point that waits names its capability in a row of the table in
// docs/ARCHITECTURE.md.

// Stops every poll of the polling services that exist (none is created),
// and the tracker's watch of the stored rows, which would start polling
// again at their next change; the next sign-in starts both again.
void stopProcessPolling()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (AddonProcessManagementController* tracker = AddonProcessManagementController::existingIn(container))
        tracker->stopTrackingStoredProcesses();
    if (ProcessPollingService* polling = ProcessPollingService::existing(container))
        polling->stopAllPolling();
}

void stopFaceDetectPolling()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (container.isRegistered<FaceDetectPollingService>() && container.hasInstance<FaceDetectPollingService>())
        container.find<FaceDetectPollingService>().stopAllPolling();
}

// Removes each registered type, in order.
template <class... T>
void removeEach()
{
    ServiceContainer& container = ServiceContainer::instance();
    (container.remove<T>(), ...);
}

} // namespace

void AppWiring::install(StartupServices& services)
{
    // ---- start-up
    // Development builds write each start-up step as it begins.
    if (AppConfig::instance().environment() == AppEnvironment::dev && !services.trace)
        services.trace = [](const QString& step) {
            qCDebug(lcWiring).noquote() << QStringLiteral("[Startup] ") + step;
        };
    // The cloud core is the identity provider's client, made with this
    // build's settings before the session exists.
    services.initCloudCore = []() -> QCoro::Task<> {
        (void)FirebaseIdentityClient::instance();
        co_return;
    };

    // The debug log's record of every diagnostic line from here on.
    services.installLogCapture = [] { ZDebugLogController::initLogInterception(); };

    // The saved images' retention period follows the program's preferences
    // and session.
    SavedAddonImagesStore::setServices(&ServiceContainer::instance());
    // The image utilities' feathered merge behind the merged-image store.
    installImageUtilitiesHooks();
    installSegmentationHooks();
    // A 4K export warms the session's background services up as it posts.
    UnifiedExportService::setWarmBackgroundServices(&AppDependencies::warmBackgroundServices);
    // The editor's export dialog.
    ZFullScreenLoader::setExportScreenFactory(
        [](const QList<ImageEntity>& images, const ImageEntity& current) -> QWidget* {
            return new ExportScreen(ServiceContainer::instance(), images, current);
        });

    // ---- the session
    SessionHooks& session = Session::hooks();
    // A sign-out shows the loading indicator from its start (it pauses 1 s
    // before its first step) until the session keys are gone.
    session.showLoading = [] { ZFullScreenLoader::popUpCircular(); };
    session.closeLoading = [] { ZFullScreenLoader::stopLoading(); };
    session.errorSnackBar = [](const QString& title, const QString& message) {
        ZLoaders::errorSnackBar(title, message);
    };
    session.resetQueues = [] { return SessionBootstrap::resetQueuesOnLogout(); };
    session.identitySignOut = [] { return FirebaseIdentityClient::instance().signOut(); };
    // The sign-in pages' controllers, once the keys are gone.
    session.removeSignInControllers = []() -> QCoro::Task<> {
        removeEach<LoginController, RegisterController, ForgetPasswordController, ResetPasswordController,
                   EmailVerificationController>();
        co_return;
    };
    // The session-scoped controllers, 200 ms after the route to "/login";
    // the job services and the export holder join this list as they are built.
    session.removeSessionControllers = []() -> QCoro::Task<> {
        removeEach<ProfileController, ChangePasswordController, ExportController>();
        co_return;
    };
    // The gallery's list, cleared and removed when its state is registered
    // (it is, from the gallery's first visit on).
    session.clearRenderedPhotos = [] { AddonRenderPhotoController::clearRegistered(ServiceContainer::instance()); };
    session.warmAfterLogin = [] { return SessionBootstrap::warmAfterLogin(); };
    // Sign-out empties the catalogue; a sign-in or a start signed in loads it.
    CatalogueSeams::installSessionHooks();
    // Sign-out stops every backup poll of processes and face-detect jobs.
    session.stopPolling = &stopProcessPolling;
    session.stopFaceDetectPolling = &stopFaceDetectPolling;
    // The retention clean-up after a sign-in, not awaited; a preferences
    // holder made for it runs its own start-up instead.
    session.applyCachePolicy = [] {
        ServiceContainer& container = ServiceContainer::instance();
        if (container.isRegistered<PreviewSettingController>())
            container.find<PreviewSettingController>().applyCacheRetentionPolicy(); // not awaited
        else
            container.put<PreviewSettingController>(new PreviewSettingController(container));
    };
    // The usage counters (GeneralBindings registers their holder for the run).
    session.hasQuota = [] { return ServiceContainer::instance().isRegistered<QuotaController>(); };
    session.fetchQuota = [](bool force) -> QCoro::Task<> {
        if (QuotaController* quota = registeredQuota()) {
            co_await quota->fetchQuota(force);
        }
    };
    session.clearQuota = [] {
        if (QuotaController* quota = registeredQuota())
            quota->clearData();
    };
    // The broker: readiness, its sign-out and shutdown steps, the warm-up
    // registered for the session.
    SessionBootstrap::install();
    // The add-on process tracker: its warm-up parts, the sign-out's cancel
    // and the shutdown's steps.
    installAddonJobTracking();
    // The editor-job tracker: its warm-up, the sign-out's cancel and the
    // shutdown's 5 s step.
    installEditorJobTracking();
    installApplyQueue();
    // After the tracker's parts: the queue's handler joins the tracker's start.
    installExportQueue(services);
    installExternalEditor();
    installPreferences();
    installJobNotices(services);
    // The header's task and feedback buttons.
    installTaskManager();
    installFeedback();
    // 2 s after the redirect that follows a sign-in.
    session.maybePromptUpdate = [] {
        if (auto* updates = ServiceContainer::instance().findOrNull<AppUpdateService>())
            updates->maybePromptOnStartup(); // not awaited
    };
    // The compact sign-in window and its release after a sign-in.
    session.lockCompact = [](bool recentre) { return AuthWindowHelper::lockCompact(recentre); };
    session.expandForApp = [] { return AuthWindowHelper::expandForApp(); };

    // ---- the saved-prompts page is the content of "/userPrompts"
    UserPromptsScreen::setContentFactory([] { return new UserPromptsDesktopScreen(ServiceContainer::instance()); });

    // ---- the service repositories
    Repositories::hooks().isNetworkConnected = [] {
        return ServiceContainer::instance().find<NetworkManager>().connected().value();
    };
    // An accepted batch refreshes the usage counters.
    Repositories::hooks().refreshQuota = [] {
        if (QuotaController* quota = registeredQuota())
            quota->refreshData();
    };

    // ---- the maintenance check: without a stored token it asks with the
    // identity provider's ID token of its current user.
    LifecycleBindings::maintenance().setIdTokenSource(&AppWiring::identityIdToken);
    // When maintenance ends, the catalogue and the usage counters load again
    // (each only where its holder is registered).
    LifecycleBindings::maintenance().setRefreshAfterMaintenance([] {
        if (AddonController* catalogue = CatalogueSeams::existing(ServiceContainer::instance()))
            catalogue->refreshAddons();
        if (QuotaController* quota = registeredQuota())
            quota->fetchQuota(true); // not awaited
    });

    // ---- the shutdown
    ShutdownSteps& shutdown = AppShutdownService::steps();
    shutdown.stopAuthTimers = [] {
        if (AuthenticationRepository* repository = AuthenticationRepository::find())
            repository->stopBackgroundTimersOnShutdown();
    };
    shutdown.stopQuotaTimer = [] {
        if (QuotaController* quota = registeredQuota())
            quota->stopRefreshTimer();
    };
    // The storage steps reach the stores of the program's container.
    shutdown.closeDatabase = [] { return ServiceContainer::instance().find<LocalDatabaseService>().close(); };
    shutdown.flushKeyValueStore = [] {
        KeyValueStore& store = ServiceContainer::instance().find<KeyValueStore>();
        return !store.isOpen() || store.flush();
    };
    shutdown.closeHttpClient = [] { HttpClient::instance().close(); };
    shutdown.stopProcessPolling = &stopProcessPolling;
    shutdown.stopFaceDetectPolling = &stopFaceDetectPolling;
}

QCoro::Task<std::optional<QString>> AppWiring::identityIdToken()
{
    const std::optional<IdentityProviderUser>& user = FirebaseIdentityClient::instance().currentUser();
    if (!user || user->idToken.isEmpty())
        co_return std::nullopt;
    QString token = user->idToken;
    co_return token;
}

#define ZARVI_STEP(field, awaits)                                                                                      \
    WiringPoint                                                                                                        \
    {                                                                                                                  \
        QStringLiteral("StartupServices::" #field), [s] { return bool(s->field); }, awaits                             \
    }
#define ZARVI_HOOK(expression, awaits)                                                                                 \
    WiringPoint                                                                                                        \
    {                                                                                                                  \
        QStringLiteral(#expression), [] { return bool(expression); }, awaits                                           \
    }
#define ZARVI_REGISTERED(Type, awaits)                                                                                 \
    WiringPoint                                                                                                        \
    {                                                                                                                  \
        QStringLiteral("ServiceContainer: " #Type), [] { return ServiceContainer::instance().isRegistered<Type>(); },  \
            awaits                                                                                                     \
    }

QList<WiringPoint> AppWiring::points(const StartupServices& services)
{
    const auto s = std::make_shared<StartupServices>(services);
    const QString now; // installed today
    return {
        // ---- start-up, in the order of the steps
        ZARVI_STEP(database, now),
        ZARVI_STEP(openAppStorage, now),
        ZARVI_STEP(environmentName, now),
        ZARVI_STEP(installLogCapture, now),
        ZARVI_STEP(apiBaseUrl, now),
        ZARVI_STEP(rabbitMqHost, now),
        ZARVI_STEP(initCloudCore, now),
        ZARVI_STEP(registerAuthenticationRepository, now),
        ZARVI_STEP(registerTaskManagerBadge, now),
        ZARVI_STEP(registerExportQueue, now),
        ZARVI_STEP(registerDesktopNotifications, now),
        ZARVI_STEP(initNativeUpdater, now),
        ZARVI_STEP(startLoadingMessages, now),
        ZARVI_STEP(setLocaleRaw, now),
        ZARVI_STEP(setLocaleEnglish, now),
        ZARVI_STEP(expandForApp, now),
        ZARVI_STEP(setCompactLock, now),

        // ---- what the shell finds in the container
        ZARVI_REGISTERED(MaintenanceCheck, now),
        ZARVI_REGISTERED(ShutdownSequence, now),
        ZARVI_REGISTERED(LeaveConfirmation, now),
        ZARVI_REGISTERED(SessionState, now),
        ZARVI_REGISTERED(SessionWarmUp, now),
        ZARVI_REGISTERED(PageHeader, now),
        ZARVI_REGISTERED(SidebarSelection, now),
        ZARVI_REGISTERED(AddonJobActivity, now),
        ZARVI_REGISTERED(EditorJobActivity, now),
        ZARVI_REGISTERED(EditorJobPollingTarget, now),
        ZARVI_REGISTERED(AddonJobImageState, now),
        ZARVI_REGISTERED(AddonProcessPollingTarget, now),
        ZARVI_REGISTERED(ApplyQueueActivity, now),
        ZARVI_REGISTERED(ApplyQueueImageState, now),
        ZARVI_REGISTERED(ApplyQueueFileWatch, now),
        ZARVI_REGISTERED(ExternalEditorPresence, now),
        // What the settings panel's external-editor button opens.
        ZARVI_REGISTERED(ExternalEditorLauncher, now),

        // ---- the REST client, the shell helpers and the repositories
        ZARVI_HOOK(Network::hooks().isMaintenanceActive, now),
        ZARVI_HOOK(Network::hooks().ensureMaintenanceModalShown, now),
        ZARVI_HOOK(Network::hooks().checkMaintenanceForced, now),
        ZARVI_HOOK(Network::hooks().successSnackBar, now),
        ZARVI_HOOK(Network::hooks().handleAccountNotFound, now),
        ZARVI_HOOK(ShellServices::hooks().warningSnackBar, now),
        ZARVI_HOOK(ShellServices::hooks().errorSnackBar, now),
        ZARVI_HOOK(Repositories::hooks().isNetworkConnected, now),
        ZARVI_HOOK(Repositories::hooks().refreshQuota, now),
        ZARVI_HOOK(LifecycleBindings::maintenance().hasIdTokenSource(), now),
        ZARVI_HOOK(LifecycleBindings::maintenance().hasRefreshAfterMaintenance(), now),

        // ---- the signed-in frame
        ZARVI_HOOK(FrameServices::hooks().openTaskManager, now),
        ZARVI_HOOK(UnifiedExportService::hasWarmBackgroundServices(), now),
        ZARVI_HOOK(FrameServices::hooks().openFeedback, now),

        // ---- the session: sign-in, then sign-out in its order
        ZARVI_HOOK(Session::hooks().errorSnackBar, now),
        ZARVI_HOOK(Session::hooks().applyCachePolicy, now),
        ZARVI_HOOK(Session::hooks().hasQuota, now),
        ZARVI_HOOK(Session::hooks().fetchQuota, now),
        ZARVI_HOOK(Session::hooks().refreshCatalogue, now),
        ZARVI_HOOK(Session::hooks().warmAfterLogin, now),
        ZARVI_HOOK(Session::hooks().expandForApp, now),
        ZARVI_HOOK(Session::hooks().maybePromptUpdate, now),
        ZARVI_HOOK(Session::hooks().showLoading, now),
        ZARVI_HOOK(Session::hooks().cancelProcesses, now),
        ZARVI_HOOK(Session::hooks().cancelAddonProcesses, now),
        ZARVI_HOOK(Session::hooks().stopPolling, now),
        ZARVI_HOOK(Session::hooks().stopFaceDetectPolling, now),
        ZARVI_HOOK(Session::hooks().disconnectBroker, now),
        ZARVI_HOOK(Session::hooks().resetQueues, now),
        ZARVI_HOOK(Session::hooks().identitySignOut, now),
        ZARVI_HOOK(Session::hooks().clearQuota, now),
        ZARVI_HOOK(Session::hooks().clearCatalogue, now),
        ZARVI_HOOK(Session::hooks().closeLoading, now),
        ZARVI_HOOK(Session::hooks().removeSignInControllers, now),
        ZARVI_HOOK(Session::hooks().lockCompact, now),
        ZARVI_HOOK(Session::hooks().clearRenderedPhotos, now),
        ZARVI_HOOK(Session::hooks().removeSessionControllers, now),

        // ---- the job machinery's parts of the session warm-up and reset
        ZARVI_HOOK(SessionBootstrap::parts().registerTrackers, now),
        ZARVI_HOOK(SessionBootstrap::parts().ensureAddonMqListeners, now),
        ZARVI_HOOK(SessionBootstrap::parts().registerSessionControllers, now),
        ZARVI_HOOK(SessionBootstrap::parts().startTrackers, now),
        ZARVI_HOOK(SessionBootstrap::parts().recountTaskBadge, now),
        ZARVI_HOOK(SessionBootstrap::parts().resetExportQueue, now),
        ZARVI_HOOK(SessionBootstrap::parts().resetApplyQueue, now),

        // ---- what the preferences holder runs of the cache, editor and saved-image parts
        ZARVI_HOOK(PreviewSettingController::hooks().deleteCacheOlderThan, now),
        ZARVI_HOOK(PreviewSettingController::hooks().fillCacheSpace, now),
        ZARVI_HOOK(PreviewSettingController::hooks().logCacheInfo, now),
        ZARVI_HOOK(PreviewSettingController::hooks().loadPhotoshopInstallDir, now),
        ZARVI_HOOK(PreviewSettingController::hooks().reloadSavedImages, now),

        // ---- work that waits for its owner's seam
        ZARVI_HOOK(MergedImageStore::instance().hasComposer(), now),
        ZARVI_HOOK(ZFullScreenLoader::hasExportScreenFactory(), now),
        ZARVI_HOOK(PhotoshopNotFoundDialog::hooks().pickInstallDir, now),
        ZARVI_REGISTERED(PhotoshopResultOpener, now),
        ZARVI_REGISTERED(ExportPsdSidecar, now),
        ZARVI_HOOK(UserPromptsScreen::hasContentFactory(), now),

        // ---- the shutdown: work cancellation, then the sequences in order
        ZARVI_HOOK(AppShutdownService::steps().pauseAndClearApplyQueue, now),
        ZARVI_HOOK(AppShutdownService::steps().cancelEditProcesses, now),
        ZARVI_HOOK(AppShutdownService::steps().addonProcessesInFlight, now),
        ZARVI_HOOK(AppShutdownService::steps().cancelAddonProcess, now),
        ZARVI_HOOK(AppShutdownService::steps().cancelExports, now),
        ZARVI_HOOK(AppShutdownService::steps().stopProcessPolling, now),
        ZARVI_HOOK(AppShutdownService::steps().stopFaceDetectPolling, now),
        ZARVI_HOOK(AppShutdownService::steps().stopAuthTimers, now),
        ZARVI_HOOK(AppShutdownService::steps().stopQuotaTimer, now),
        ZARVI_HOOK(AppShutdownService::steps().disconnectBrokerHandler, now),
        ZARVI_HOOK(AppShutdownService::steps().closeDatabase, now),
        ZARVI_HOOK(AppShutdownService::steps().flushKeyValueStore, now),
        ZARVI_HOOK(AppShutdownService::steps().closeBrokerClient, now),
        ZARVI_HOOK(AppShutdownService::steps().disposeBrokerClient, now),
        ZARVI_HOOK(AppShutdownService::steps().disposeSegmentation, now),
        ZARVI_HOOK(AppShutdownService::steps().closeHttpClient, now),
    };
}

#undef ZARVI_STEP
#undef ZARVI_HOOK
#undef ZARVI_REGISTERED

QStringList AppWiring::missing(const StartupServices& services)
{
    QStringList names;
    for (const WiringPoint& point : points(services))
        if (point.awaits.isEmpty() && !point.installed())
            names.append(point.name);
    return names;
}

void AppWiring::reportUnset(const StartupServices& services)
{
    if (AppConfig::instance().environment() != AppEnvironment::dev)
        return;
    int waiting = 0;
    for (const WiringPoint& point : points(services)) {
        if (point.installed())
            continue;
        if (point.awaits.isEmpty()) {
            qCWarning(lcWiring).noquote() << QStringLiteral("[Wiring] NOT INSTALLED, its owner exists: ") + point.name;
        } else {
            ++waiting;
            qCInfo(lcWiring).noquote() << QStringLiteral("[Wiring] waits for the %1: %2").arg(point.awaits, point.name);
        }
    }
    qCInfo(lcWiring).noquote() << QStringLiteral("[Wiring] %1 point(s) wait for a later capability").arg(waiting);
}

} // namespace zarvi
