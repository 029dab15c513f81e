// The application as its entry point starts it (zarvi::main() in the
// engine's view, with the Linux plugins), against the local photo service,
// offscreen: every hook and step of the start-up, the session and the
// shutdown is installed, and each one runs when its moment comes. The run
// goes: start with the previous start's session stored, sign out while the
// service holds the sign-out request, sign in again, close the window.
#include "bootstrap/app.h"
#include "bootstrap/app_bootstrap.h"
#include "bootstrap/app_wiring.h"
#include "common/widgets/layout/z_frame_services.h"
#include "config/app_config.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/local/merged_image_store.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/file_repository.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/process_repository.h"
#include "data/repositories/local/undo_repository.h"
#include "features/account/profile/profile_controller.h"
#include "features/account/signin/login_controller.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/services/update/app_update_service.h"
#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "platform/window_manager.h"
#include "tests/composition/app_run.h"
#include "tests/composition/wiring_table.h"
#include "tests/support/wait.h"
#include "tools/local_service/auth_state.h"
#include "utils/constants/enums.h"
#include "utils/network/http_client.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/storage/key_value_store.h"
#include "utils/theme/z_app_style.h"
#include "utils/theme/z_app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zarvi;

namespace {

using test::count;
using test::linesSoFar;
using test::logged;

int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces an installed hook by one that notes its name in `log` and then
// runs the original.
template <class R, class... A>
void spy(std::function<R(A...)>& hook, const QString& name, QStringList& log)
{
    ASSERT_TRUE(hook) << name.toStdString();
    hook = [original = hook, name, &log](A... arguments) -> R {
        log << name;
        return original(arguments...);
    };
}

// Points the inventory expects installed today but the running application lacks.
QStringList missingNow()
{
    return AppWiring::missing(AppBootstrap::runningServices());
}

class Composition : public test::AppRun {};

TEST_F(Composition, TheRunningApplicationInstallsAndRunsEveryHook)
{
    storePreviousSession();
    const QString documents = home.filePath("Documents/zarvi");
    const QString storePath = QDir(documents).filePath(QString::fromLatin1(KeyValueStore::kDefaultFileName));

    // ---- start-up, as the entry point runs it
    startApplication();
    EXPECT_TRUE(missingNow().isEmpty()) << "installed by nobody: " << missingNow().join(", ").toStdString();
    {
        // The theme is the application's: its style, palette and font, not
        // Qt's defaults (the screens' tests apply it themselves).
        EXPECT_NE(qobject_cast<ZAppStyle*>(QApplication::style()), nullptr);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), ZAppTheme::darkTheme().qtPalette().color(QPalette::Window));
        EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Geomanist"));
    }
    {
        // Screen readers get the program's own scroll area interface, which
        // answers nothing past the parts it shows.
        QScrollArea area;
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(&area);
        ASSERT_NE(reading, nullptr);
        EXPECT_EQ(reading->child(reading->childCount() + 64), nullptr);
    }

    // Every point waits in the table exactly when the running application
    // lacks it: one that got installed must leave the table.
    QString tableError;
    QSet<QString> listed;
    const QList<test::WiringRow> rows = test::readWiringTable(&tableError);
    for (const test::WiringRow& row : rows)
        listed.insert(row.point);
    ASSERT_TRUE(tableError.isEmpty()) << tableError.toStdString();
    for (const WiringPoint& point : AppWiring::points(AppBootstrap::runningServices())) {
        SCOPED_TRACE(point.name.toStdString());
        EXPECT_EQ(point.installed(), !listed.contains(point.name))
            << (point.installed() ? "installed: remove its row from the table" : "neither installed nor listed");
    }
    // Development builds name what waits, and nothing is missing.
    const bool development = AppConfig::instance().environment() == AppEnvironment::dev;
    for (const test::WiringRow& row : rows)
        EXPECT_EQ(logged(QStringLiteral("[Wiring] waits for the %1: %2").arg(row.capability, row.point)), development)
            << row.point.toStdString();
    EXPECT_FALSE(logged(QStringLiteral("[Wiring] NOT INSTALLED")));

    // The start-up's steps ran: the session of the previous start is taken
    // up (token refresh, then the warm-up with the service repositories
    // live), the maintenance check, the loading messages and the release
    // check asked the service, the stored language is applied.
    AuthenticationRepository* repository = session();
    ASSERT_NE(repository, nullptr);
    ASSERT_TRUE(settle([&] { return logged(QStringLiteral("--- [SessionBootstrap] warmAfterLogin done ---")); }))
        << linesSoFar().join('\n').toStdString();
    EXPECT_EQ(requests(QStringLiteral("auth/refresh-token")), 1);
    EXPECT_TRUE(ServiceContainer::instance().hasInstance<AiRepository>());
    EXPECT_TRUE(ServiceContainer::instance().hasInstance<FileRepository>());
    EXPECT_TRUE(ServiceContainer::instance().hasInstance<AddonRepository>());
    EXPECT_GE(requests(QStringLiteral("maintenance")), 1);
    EXPECT_TRUE(settle([&] { return requests(QStringLiteral("loading-messages")) >= 1; }));
    EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::en);
    EXPECT_TRUE(repository->hasSessionTimer());
    ASSERT_TRUE(settle([&] { return ServiceContainer::instance().find<AppUpdateService>().hasPromptedThisSession(); }))
        << "the start's release check never ended";
    ASSERT_TRUE(settle([&] { return windows()->isVisible() && windows()->isResizable(); }));
    const QByteArray refreshedToken = KeyValueStore::instance().readString(QStringLiteral("token")).toUtf8();
    ASSERT_FALSE(refreshedToken.isEmpty());
    ASSERT_NE(refreshedToken, previousToken);
    // The start keeps a backup of the store it loaded: the previous start's token.
    ASSERT_TRUE(contentOf(KeyValueStore::instance().backupPath()).contains(previousToken));

    // Every start-up step ran, in its order (the window's ready step runs
    // beside them, after the first frame); development builds write them.
    if (development) {
        QStringList startup;
        for (const QString& line : linesSoFar())
            if (line.startsWith(QLatin1String("[Startup] ")))
                startup << line.split(QLatin1Char(' ')).last(); // "[Startup] +<ms> ms (<ms> ms) <step>"
        for (const char* mark : {"moduleEntry", "popups", "startScreen", "sequenceSuspended", "root", "firstFrame"})
            startup.removeAll(QString::fromLatin1(mark));
        EXPECT_EQ(startup.removeAll(QStringLiteral("windowReady")), 1) << startup.join(", ").toStdString();
        EXPECT_EQ(startup.removeAll(QStringLiteral("windowShown")), 1) << startup.join(", ").toStdString();
        EXPECT_EQ(startup, (QStringList{"uiBinding",
                                        "previewAssets",
                                        "imageCache",
                                        "windowManager",
                                        "localDatabase",
                                        "appStorage",
                                        "packageInfo",
                                        "appVersion",
                                        "versionLine",
                                        "logCapture",
                                        "versionCheck",
                                        "currentUser",
                                        "windowSizes",
                                        "windowOptions",
                                        "configLine",
                                        "cloudCore",
                                        "authenticationRepository",
                                        "taskManagerBadge",
                                        "exportQueue",
                                        "desktopNotifications",
                                        "nativeUpdater",
                                        "maintenance",
                                        "loadingMessages",
                                        "locale"}));
    }
    EXPECT_NE(KeyValueStore::instance().readString(QStringLiteral("LAST_APP_VERSION")), QStringLiteral("none"))
        << "the version check ran on the opened database";
    EXPECT_TRUE(logged(QStringLiteral("[DEBUG_PRINT][AppBootstrap] appVersion=")));
    EXPECT_TRUE(logged(QStringLiteral("] API=")) && logged(QStringLiteral(" MQ="))) << "the configuration line";

    // From here on the session's hooks note when they run.
    QStringList sessionSteps;
    SessionHooks& hooks = Session::hooks();
    spy(hooks.showLoading, QStringLiteral("showLoading"), sessionSteps);
    spy(hooks.closeLoading, QStringLiteral("closeLoading"), sessionSteps);
    spy(hooks.errorSnackBar, QStringLiteral("errorSnackBar"), sessionSteps);
    spy(hooks.resetQueues, QStringLiteral("resetQueues"), sessionSteps);
    spy(hooks.identitySignOut, QStringLiteral("identitySignOut"), sessionSteps);
    spy(hooks.removeSignInControllers, QStringLiteral("removeSignInControllers"), sessionSteps);
    spy(hooks.removeSessionControllers, QStringLiteral("removeSessionControllers"), sessionSteps);
    spy(hooks.warmAfterLogin, QStringLiteral("warmAfterLogin"), sessionSteps);
    spy(hooks.maybePromptUpdate, QStringLiteral("maybePromptUpdate"), sessionSteps);
    spy(hooks.lockCompact, QStringLiteral("lockCompact"), sessionSteps);
    spy(hooks.expandForApp, QStringLiteral("expandForApp"), sessionSteps);

    // The profile page's controller lives for the session.
    Navigator::current()->toNamed(QStringLiteral("/profile"));
    ASSERT_TRUE(settle([] { return ServiceContainer::instance().isRegistered<ProfileController>(); }));

    // ---- sign-out while the service holds the sign-out request
    service().setStalled(QStringLiteral("auth/signout"));
    FrameServices::logout(ServiceContainer::instance()); // the sidebar's entry, after its confirmation
    EXPECT_TRUE(ZFullScreenLoader::isLoaderOpen()) << "the indicator comes at the start of the sign-out";
    clock.advance(1000); // its first pause
    ASSERT_TRUE(settle([&] { return requests(QStringLiteral("auth/signout")) == 1; }));
    clock.advance(1500);
    EXPECT_TRUE(ZFullScreenLoader::isLoaderOpen()) << "a sign-out longer than 1 s shows the loading indicator";
    EXPECT_TRUE(repository->isLoggingOut());
    service().releaseStalled();
    ASSERT_TRUE(settle([&] { return !KeyValueStore::instance().contains(QStringLiteral("token")); }));
    EXPECT_TRUE(settle([] { return !ZFullScreenLoader::isLoaderOpen(); })) << "the indicator closes with the keys gone";
    ASSERT_TRUE(drive([&] { return !repository->isLoggingOut(); }));
    EXPECT_EQ(route(), QStringLiteral("/login"));
    EXPECT_FALSE(windows()->isResizable()) << "the compact sign-in window";
    EXPECT_FALSE(repository->hasSessionTimer());
    EXPECT_FALSE(repository->hasExpiryTimer());
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<ProfileController>()) << "session controllers removed";
    EXPECT_FALSE(ServiceContainer::instance().hasInstance<FileRepository>());
    EXPECT_TRUE(logged(QStringLiteral("--- [SessionBootstrap] resetQueuesOnLogout ---")));
    EXPECT_FALSE(ServiceContainer::instance().find<AppUpdateService>().hasPromptedThisSession()) << "the next session may prompt again";
    EXPECT_EQ(sessionSteps, (QStringList{"showLoading", "resetQueues", "identitySignOut", "closeLoading",
                                         "removeSignInControllers", "lockCompact", "removeSessionControllers"}));
    sessionSteps.clear();

    // No secret of the session survives on disk, and the files are the user's only.
    const QByteArray userEmail = local_service::AuthState::kDemoEmail;
    ASSERT_TRUE(settle([&] { return !contentOf(storePath).contains(refreshedToken); }));
    for (const QString& path : {storePath, storePath + QString::fromLatin1(KeyValueStore::kBackupSuffix)}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = contentOf(path);
        ASSERT_FALSE(bytes.isEmpty());
        for (const QByteArray& secret : {previousToken, previousRefresh, refreshedToken, userEmail})
            EXPECT_FALSE(bytes.contains(secret)) << secret.toStdString();
        EXPECT_EQ(modeOf(path), 0600);
    }
    const QString database = QDir(documents).filePath(QString::fromLatin1(LocalDatabaseService::kFileName));
    for (const QString& path : {database, database + "-wal", database + "-shm"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(modeOf(path), 0600);
    }
    EXPECT_EQ(modeOf(documents), 0700);

    // ---- sign-in on the sign-in page
    LoginController& login = signInPage();
    const int releaseChecks = requests(QStringLiteral("app/releases/latest"));
    login.emailAndPasswordSignIn(); // the page's button
    ASSERT_TRUE(settle([&] { return route() == QStringLiteral("/addons"); }))
        << "still on " << route().toStdString() << ":\n"
        << linesSoFar().join('\n').toStdString();
    // The warm-up ran again (the repositories it made live went with the
    // sign-in route, their registrations stay).
    EXPECT_EQ(count(QStringLiteral("--- [SessionBootstrap] warmAfterLogin done ---")), 2);
    EXPECT_TRUE(ServiceContainer::instance().isRegistered<FileRepository>());
    EXPECT_TRUE(ServiceContainer::instance().isRegistered<AddonRepository>());
    // The run's local stores are found in the container, as the same
    // objects the data layer keeps.
    EXPECT_EQ(&ServiceContainer::instance().find<LocalDatabaseService>(), &LocalDatabaseService::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<ImageRepository>(), &ImageRepository::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<CollectionRepository>(), &CollectionRepository::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<PersonRepository>(), &PersonRepository::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<ProcessRepository>(), &ProcessRepository::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<UndoRepository>(), &UndoRepository::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<MergedImageStore>(), &MergedImageStore::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<KeyValueStore>(), &KeyValueStore::instance());
    EXPECT_EQ(&ServiceContainer::instance().find<LifecyclePrompts>(), &LifecyclePrompts::instance());
    EXPECT_TRUE(settle([] { return windows()->isResizable() && windows()->isMaximized(); }));
    // The update prompt comes 2 s after the redirect, not before.
    // The prompt's step runs as its timer fires, and the release check goes
    // out from it.
    clock.advance(1900);
    EXPECT_FALSE(sessionSteps.contains(QStringLiteral("maybePromptUpdate")));
    EXPECT_EQ(requests(QStringLiteral("app/releases/latest")), releaseChecks);
    clock.advance(100);
    EXPECT_TRUE(settle([&] { return requests(QStringLiteral("app/releases/latest")) == releaseChecks + 1; }));
    EXPECT_TRUE(settle([] { return ServiceContainer::instance().find<AppUpdateService>().hasPromptedThisSession(); }));
    EXPECT_EQ(sessionSteps, (QStringList{"warmAfterLogin", "expandForApp", "maybePromptUpdate"}));

    // ---- the window is closed: the graceful shutdown in its order
    QStringList order;
    ShutdownSteps& steps = AppShutdownService::steps();
    ASSERT_TRUE(steps.stopAuthTimers && steps.closeDatabase && steps.flushKeyValueStore && steps.closeHttpClient);
    steps.stopAuthTimers = [&order, run = steps.stopAuthTimers] {
        order << "stopAuthTimers";
        run();
    };
    steps.closeDatabase = [&order, run = steps.closeDatabase]() -> QCoro::Task<> {
        order << "closeDatabase";
        auto closing = run();
        co_await closing;
    };
    steps.flushKeyValueStore = [&order, run = steps.flushKeyValueStore] {
        order << "flushKeyValueStore";
        return run();
    };
    steps.closeHttpClient = [&order, run = steps.closeHttpClient] {
        order << "closeHttpClient";
        run();
    };
    App::setExitHandler([&](int code) {
        order << QStringLiteral("exit %1").arg(code);
        exitCodes.append(code);
    });
    ASSERT_TRUE(repository->hasSessionTimer());
    window->close(); // intercepted: the application decides
    ASSERT_TRUE(drive([&] { return !exitCodes.isEmpty(); })) << order.join(", ").toStdString();
    EXPECT_EQ(order,
              (QStringList{"stopAuthTimers", "closeDatabase", "flushKeyValueStore", "closeHttpClient", "exit 0"}));
    EXPECT_TRUE(logged(QStringLiteral("[Shutdown] Starting graceful shutdown")));
    EXPECT_TRUE(logged(QStringLiteral("[Shutdown] Graceful shutdown complete")));
    EXPECT_FALSE(repository->hasSessionTimer());
    EXPECT_FALSE(LocalDatabaseService::instance().isOpen());
    EXPECT_TRUE(HttpClient::instance().isClosed());
}

} // namespace
