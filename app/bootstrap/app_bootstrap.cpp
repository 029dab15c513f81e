#include "bootstrap/app_bootstrap.h"

#include "bindings/lifecycle_bindings.h"
#include "bootstrap/app_wiring.h"
#include "bootstrap/session_bootstrap.h"
#include "common/widgets/upload/addon_preview_assets.h"
#include "config/app_config.h"
#include "core/image_memory_cache.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "core/startup_trace.h"
#include "data/local/local_database_service.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/services/version_check/local_database_access.h"
#include "features/services/version_check/local_database_access_adapter.h"
#include "features/services/version_check/version_check_service.h"
#include "localization/locale_settings.h"
#include "platform/package_info.h"
#include "platform/plugins.h"
#include "platform/screen_info.h"
#include "platform/window_manager.h"
#include "utils/constants/enums.h"
#include "utils/device/auth_window_helper.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

#include <QApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <stdexcept>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcShell, "zarvi.shell")
} // namespace

namespace {

constexpr qint64 kImageCacheBytes = 419430400; // 400 MiB
constexpr int kImageCacheEntries = 200;

bool g_compactLocked = false;
StartupServices g_running; // what the application's own start-up runs with
WindowSizingInfo g_sizes = WindowDisplayHelper::sizesForWorkArea(
    QSizeF(WindowDisplayHelper::kDefaultWidth, WindowDisplayHelper::kDefaultHeight));

QString textOf(const std::function<QString()>& read)
{
    return read ? read() : QString();
}

void trace(const StartupServices& services, const char* step)
{
    if (services.trace)
        services.trace(QString::fromLatin1(step));
}

template <class T>
T* required(T* given, const char* what)
{
    if (!given)
        given = platform::plugin<std::remove_const_t<T>>();
    if (!given)
        throw std::runtime_error(std::string("start-up needs the ") + what);
    return given;
}

} // namespace

bool AppBootstrap::isCompactLocked()
{
    return g_compactLocked;
}

void AppBootstrap::setCompactLocked(bool locked)
{
    g_compactLocked = locked;
}

const WindowSizingInfo& AppBootstrap::windowSizes()
{
    return g_sizes;
}

StartupServices AppBootstrap::applicationServices()
{
    static LocalDatabaseServiceAccess database(LocalDatabaseService::instance());

    StartupServices services;
    services.database = &database;
    services.openAppStorage = []() -> QCoro::Task<> {
        // An unreadable store starts empty; that is no reason to stop.
        (void)co_await ZHelperFunctions::initAppStorage();
    };
    services.environmentName = [] { return enumName(AppConfig::instance().environment()); };
    services.apiBaseUrl = [] { return AppConfig::instance().apiBaseUrl(); };
    services.rabbitMqHost = [] { return AppConfig::instance().rabbitMqHost(); };
    services.setLocaleRaw = [](const QString& tag) { LocaleSettings::instance().setLocaleRaw(tag); };
    services.setLocaleEnglish = [] { LocaleSettings::instance().setLocale(AppLocale::en); };
    services.setCompactLock = [](bool locked) { setCompactLocked(locked); };
    // The compact sign-in window and its release after a sign-in.
    services.expandForApp = [] { return AuthWindowHelper::expandForApp(); };
    services.registerAuthenticationRepository = [] {
        // Not permanent; no route exists yet, so it stays for the run. The
        // shell's guard, observer and root find it as the session state.
        ServiceContainer& container = ServiceContainer::instance();
        container.put<AuthenticationRepository>(new AuthenticationRepository(container));
        container.alias<SessionState, AuthenticationRepository>();
        // The REST client signs the user out on the two account error keys.
        Network::hooks().handleAccountNotFound = []() -> QCoro::Task<> {
            if (AuthenticationRepository* session = AuthenticationRepository::find()) {
                co_await session->handleAccountNotFound();
            }
        };
    };
    LifecycleBindings::fillStartupSteps(services);
    // Each step's start on the start-up trace (logged in development builds).
    services.trace = [](const QString& step) { startup_trace::mark(step); };
    // Every other hook and step whose owner exists (bootstrap/app_wiring.h).
    AppWiring::install(services);
    return services;
}

const StartupServices& AppBootstrap::runningServices()
{
    return g_running;
}

QCoro::Task<AppBootstrapResult> AppBootstrap::initialize()
{
    // The maintenance check and the shutdown are found through the container
    // from the first step on.
    LifecycleBindings::registerServices(ServiceContainer::instance());
    g_running = applicationServices();
    AppBootstrapResult result = co_await initialize(g_running);
    co_return result;
}

QCoro::Task<AppBootstrapResult> AppBootstrap::initialize(StartupServices services)
{
    if (!services.store)
        services.store = &KeyValueStore::instance();
    if (!services.container)
        services.container = &ServiceContainer::instance();
    KeyValueStore& store = *services.store;
    ServiceContainer& container = *services.container;

    trace(services, "uiBinding");
    if (!QApplication::instance())
        throw std::runtime_error("the UI toolkit is not running");

    trace(services, "previewAssets");
    co_await AddonPreviewAssets::ensureLoaded();

    trace(services, "imageCache");
    ImageMemoryCache::instance().setMaximumSizeBytes(kImageCacheBytes);
    ImageMemoryCache::instance().setMaximumSize(kImageCacheEntries);

    trace(services, "windowManager");
    services.windowManager = required(services.windowManager, "window manager");
    services.windowManager->ensureInitialized();

    trace(services, "localDatabase");
    if (services.database)
        co_await services.database->init();

    trace(services, "appStorage");
    if (services.openAppStorage)
        co_await services.openAppStorage();

    trace(services, "packageInfo");
    const platform::PackageInfo* package = required(services.packageInfo, "package information");
    const QString version = package->version();

    trace(services, "appVersion");
    store.write(QStringLiteral("appVersion"), version); // reaches the disk on its own

    trace(services, "versionLine");
    const QString environment = textOf(services.environmentName);
    qCDebug(lcShell).noquote() << QStringLiteral("[DEBUG_PRINT][AppBootstrap] appVersion=") + version +
                                      QStringLiteral(" env=") + environment + QLatin1Char(' ');

    trace(services, "logCapture");
    if (services.installLogCapture)
        services.installLogCapture();

    trace(services, "versionCheck");
    {
        VersionCheckService check(store, package, services.database);
        co_await check.checkAndHandleVersionChange();
    }

    trace(services, "currentUser");
    const QJsonValue user = store.read(QStringLiteral("currentUser"));
    const bool signedIn = !user.isUndefined() && !user.isNull();

    trace(services, "windowSizes");
    const WindowSizingInfo sizes = WindowDisplayHelper::calculateWindowSizes(services.screenInfo);
    g_sizes = sizes;

    trace(services, "windowOptions");
    platform::WindowOptions options;
    options.size = signedIn ? sizes.initialSize : sizes.authSize;
    options.center = true;
    options.minimumSize = sizes.minimumSize;
    options.skipTaskbar = false;
    services.windowManager->waitUntilReadyToShow(options, [services, sizes, signedIn] {
        windowReady(services, sizes, signedIn); // not awaited
    });

    trace(services, "configLine");
    qCDebug(lcShell).noquote() << QStringLiteral("Zarvi [") + environment + QStringLiteral("] API=") +
                                      textOf(services.apiBaseUrl) + QStringLiteral(" MQ=") +
                                      textOf(services.rabbitMqHost);

    trace(services, "cloudCore");
    if (services.initCloudCore)
        co_await services.initCloudCore();

    trace(services, "authenticationRepository");
    if (services.registerAuthenticationRepository)
        services.registerAuthenticationRepository();

    trace(services, "taskManagerBadge");
    if (services.registerTaskManagerBadge)
        services.registerTaskManagerBadge();

    trace(services, "exportQueue");
    if (services.registerExportQueue)
        services.registerExportQueue();

    trace(services, "desktopNotifications");
    if (services.registerDesktopNotifications)
        co_await services.registerDesktopNotifications();

    trace(services, "nativeUpdater");
    if (services.initNativeUpdater)
        co_await services.initNativeUpdater();

    trace(services, "maintenance");
    if (MaintenanceCheck* maintenance = container.findOrNull<MaintenanceCheck>()) {
        maintenance->startPeriodicCheck();
        co_await maintenance->checkMaintenanceStatus(false);
    }

    trace(services, "loadingMessages");
    if (services.startLoadingMessages)
        services.startLoadingMessages();

    trace(services, "locale");
    const QJsonValue locale = store.read(QStringLiteral("APP_LOCALE"));
    if (!locale.isString()) {
        if (services.setLocaleEnglish)
            services.setLocaleEnglish();
    } else {
        try {
            if (services.setLocaleRaw)
                services.setLocaleRaw(locale.toString());
        } catch (...) {
            if (services.setLocaleEnglish)
                services.setLocaleEnglish();
        }
    }

    co_return AppBootstrapResult{};
}

QCoro::Task<> AppBootstrap::windowReady(StartupServices services, WindowSizingInfo sizes, bool signedIn)
{
    trace(services, "windowReady");
    platform::WindowManager* windows = services.windowManager;
    try {
        windows->setMinimumSize(sizes.minimumSize);
        if (signedIn) {
            if (services.expandForApp) {
                co_await services.expandForApp();
            } else {
                if (services.setCompactLock)
                    services.setCompactLock(false);
                windows->setResizable(true);
                windows->maximize();
            }
        } else {
            if (windows->isMaximized())
                windows->unmaximize();
            windows->setResizable(false);
            if (services.setCompactLock)
                services.setCompactLock(true);
        }
        windows->show();
        windows->focus();
    } catch (const std::exception& error) {
        qCDebug(lcShell).noquote() << QStringLiteral("[WindowDisplay] window-ready step failed: ") +
                                          QString::fromUtf8(error.what());
    }
    trace(services, "windowShown");
}

} // namespace zarvi
