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
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/file_repository.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "features/app/services/connectivity/network_manager.h"
#include "features/app/services/shutdown/app_shutdown_service.h"
#include "features/app/services/update/app_update_service.h"
#include "features/auth/signin/login_controller.h"
#include "features/profile/profile_controller.h"
#include "localization/locale_settings.h"
#include "main.h"
#include "platform/linux/register_linux_plugins.h"
#include "platform/plugins.h"
#include "platform/window_manager.h"
#include "tests/composition/wiring_table.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/auth_state.h"
#include "utils/constants/enums.h"
#include "utils/network/http_client.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace zarvi;

namespace {

QMutex g_linesMutex;
QStringList g_lines;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_linesMutex);
    g_lines.append(text);
}

QStringList linesSoFar()
{
    QMutexLocker lock(&g_linesMutex);
    return g_lines;
}

bool logged(const QString& fragment)
{
    for (const QString& line : linesSoFar())
        if (line.contains(fragment))
            return true;
    return false;
}

int count(const QString& fragment)
{
    int found = 0;
    for (const QString& line : linesSoFar())
        found += line.contains(fragment) ? 1 : 0;
    return found;
}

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

class Composition : public test::LocalServiceFixture {
protected:
    void SetUp() override
    {
        // The warm-up connects the broker: the suite's, handed over as the
        // run command hands its own (a development build reads it at start).
        const QByteArray broker = qgetenv("ZARVI_TEST_AMQP_URL");
        if (broker.isEmpty())
            GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which starts one";
        // The user's folders (Documents holds the store and the database).
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR", "ZARVI_RABBITMQ_URL"})
            saved.append({name, qgetenv(name)});
        qputenv("ZARVI_RABBITMQ_URL", broker);
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(".local/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath(".cache").toLocal8Bit());
        // The application's temporary folder too: its clean-ups run.
        QDir().mkpath(home.filePath("tmp"));
        qputenv("TMPDIR", home.filePath("tmp").toLocal8Bit());
        LocalServiceFixture::SetUp();
        previousHandler = qInstallMessageHandler(collect);
        Clock::setInstance(&clock);
        // The one REST client talks to the local service; connectivity is
        // decided by a local name.
        HttpClient::instance().setBaseUrl(service().baseUrl());
        NetworkManager::setLookupHost(QStringLiteral("localhost"));
        App::setExitHandler([this](int code) { exitCodes.append(code); });

        // The engine with the host's plugins and a window holding its view.
        engine = std::make_unique<engine::Engine>(engine::EngineProject(home.filePath("data")));
        platform::linux_impl::registerLinuxPlugins(engine->registrar());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new engine::View;
        layout->addWidget(view);
        engine->setView(view);
        window->resize(1280, 720);
    }
    void TearDown() override
    {
        if (saved.isEmpty())
            return; // skipped before anything was set up
        window.reset();
        engine.reset();
        App::setExitHandler({});
        Clock::setInstance(nullptr);
        qInstallMessageHandler(previousHandler);
        LocalServiceFixture::TearDown();
        for (const auto& [name, value] : saved)
            qputenv(name, value);
    }

    // The previous start's session, as a sign-in at the service left it.
    void storePreviousSession()
    {
        const test::HttpReply reply = post(
            QStringLiteral("auth/signin"),
            QJsonObject{{QStringLiteral("email"), QString::fromLatin1(local_service::AuthState::kDemoEmail)},
                        {QStringLiteral("password"), QString::fromLatin1(local_service::AuthState::kDemoPassword)}});
        ASSERT_EQ(reply.status, 200);
        const QJsonObject data = reply.body.value(QStringLiteral("data")).toObject();
        previousToken = data.value(QStringLiteral("access_token")).toString().toUtf8();
        previousRefresh = data.value(QStringLiteral("refresh_token")).toString().toUtf8();
        ASSERT_FALSE(previousToken.isEmpty());
        ASSERT_FALSE(previousRefresh.isEmpty());
        const QString folder = home.filePath("Documents/zarvi");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(QString::fromLatin1(KeyValueStore::kDefaultFileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QJsonObject stored{
            {QStringLiteral("token"), QString::fromUtf8(previousToken)},
            {QStringLiteral("refresh_token"), QString::fromUtf8(previousRefresh)},
            {QStringLiteral("currentUser"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("user-local-0001")},
                         {QStringLiteral("email"), QString::fromLatin1(local_service::AuthState::kDemoEmail)}}},
            {QStringLiteral("APP_LOCALE"), QStringLiteral("en")},
            {QStringLiteral("has_selected_language"), true},
            {QStringLiteral("LAST_APP_VERSION"), QStringLiteral("none")},
        };
        file.write(QJsonDocument(stored).toJson());
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0); // as an earlier version left it
    }

    // Real I/O only; the clock stands still.
    static bool settle(const std::function<bool()>& done) { return test::waitUntil(done, 10000); }
    // Real I/O and fake time in steps of 100 ms.
    bool drive(const std::function<bool()>& done, int steps = 100)
    {
        for (int i = 0; i < steps; ++i) {
            if (test::waitUntil(done, 20))
                return true;
            clock.advance(100);
        }
        return done();
    }
    int requests(const QString& path) { return int(service().requestsTo(path).size()); }
    static QString route()
    {
        Navigator* navigator = Navigator::current();
        return navigator ? navigator->currentRouteName() : QString();
    }
    static AuthenticationRepository* session() { return AuthenticationRepository::find(); }
    static platform::WindowManager* windows() { return platform::plugin<platform::WindowManager>(); }

    test::TempDir home;
    QList<QPair<const char*, QByteArray>> saved;
    QtMessageHandler previousHandler = nullptr;
    FakeClock clock;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<QWidget> window;
    engine::View* view = nullptr;
    QList<int> exitCodes;
    QByteArray previousToken;
    QByteArray previousRefresh;
};

TEST_F(Composition, TheRunningApplicationInstallsAndRunsEveryHook)
{
    storePreviousSession();
    const QString documents = home.filePath("Documents/zarvi");
    const QString storePath = QDir(documents).filePath(QString::fromLatin1(KeyValueStore::kDefaultFileName));

    // ---- start-up, as the entry point runs it
    window->show();
    zarvi::main();
    ASSERT_TRUE(settle([&] { return qobject_cast<App*>(view->content()) != nullptr; }))
        << "the root never started:\n"
        << linesSoFar().join('\n').toStdString();
    EXPECT_TRUE(missingNow().isEmpty()) << "installed by nobody: " << missingNow().join(", ").toStdString();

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
    ASSERT_TRUE(settle([&] { return AppUpdateService::instance().hasPromptedThisSession(); }))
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
    FrameServices::logout(); // the sidebar's entry, after its confirmation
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
    EXPECT_FALSE(AppUpdateService::instance().hasPromptedThisSession()) << "the next session may prompt again";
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
    ASSERT_TRUE(settle([] { return ServiceContainer::instance().hasInstance<LoginController>(); }));
    LoginController& login = ServiceContainer::instance().find<LoginController>();
    login.emailController.set(QString::fromLatin1(local_service::AuthState::kDemoEmail));
    login.passwordController.set(QString::fromLatin1(local_service::AuthState::kDemoPassword));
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
    EXPECT_TRUE(settle([] { return windows()->isResizable() && windows()->isMaximized(); }));
    // The update prompt comes 2 s after the redirect, not before.
    clock.advance(1900);
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(requests(QStringLiteral("app/releases/latest")), releaseChecks);
    clock.advance(100);
    EXPECT_TRUE(settle([&] { return requests(QStringLiteral("app/releases/latest")) == releaseChecks + 1; }));
    EXPECT_TRUE(settle([] { return AppUpdateService::instance().hasPromptedThisSession(); }));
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
