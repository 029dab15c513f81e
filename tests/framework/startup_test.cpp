#include "bootstrap/app_bootstrap.h"
#include "core/completer.h"
#include "core/service_container.h"
#include "features/services/version_check/local_database_access.h"
#include "platform/linux/package_info_linux.h"
#include "platform/linux/window_manager_linux.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/storage/key_value_store.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace zarvi;

namespace {

// A 1920 x 1080 screen with the top 48 pixels reserved, which leaves 1080 - 48 = 1032 for windows.
// The window sizes expected below depend on these numbers.
class Display1920 : public platform::ScreenInfo {
public:
    int dpiNearest(QPoint) const override { return 96; }
    qreal devicePixelRatioNearest(QPoint) const override { return 1; }
    platform::Display primaryDisplay() const override
    {
        platform::Display d;
        d.id = QStringLiteral("main");
        d.size = QSizeF(1920, 1080);
        d.visibleSize = QSizeF(1920, 1032);
        d.visiblePosition = QPointF(0, 48);
        return d;
    }
};

// A database whose opening can be held back to see what waits for it.
class GatedDatabase final : public LocalDatabaseAccess {
public:
    explicit GatedDatabase(QStringList& log) : m_log(log) {}
    // The entry is logged before the wait, so it marks the request and not the finished opening;
    // isOpen turns true only once the gate is completed. With no gate set, the coroutine runs
    // through without suspending.
    QCoro::Task<> init() override
    {
        m_log << QStringLiteral("did:openDatabase");
        if (gate)
            co_await gate->future();
        open = true;
    }
    bool isOpen() const override { return open; }
    QCoro::Task<> clearAll() override
    {
        m_log << QStringLiteral("did:clearDatabase");
        co_return;
    }
    std::optional<Completer<bool>> gate;
    bool open = false;

private:
    QStringList& m_log;
};

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.open(dir.path()));
        // Unlike any size the tests expect, so a matching size later must come from the startup.
        window.resize(640, 480);
        services.store = &store;
        services.container = &container;
        services.packageInfo = &package;
        services.windowManager = &windows;
        services.screenInfo = &screens;
        services.database = &database;
        // Keeps only the pointer, which is enough because the names passed in are string literals
        // that live as long as the program.
        auto did = [this](const char* what) {
            return [this, what] { log << QStringLiteral("did:") + QLatin1String(what); };
        };
        // A coroutine lambda reads its captures through the closure object, so the closure held by
        // the services must stay alive while the step is suspended.
        auto didAsync = [this](const char* what) {
            return [this, what]() -> QCoro::Task<> {
                log << QStringLiteral("did:") + QLatin1String(what);
                // Of all the steps made here, only the notifications step can be held back, and
                // only if the gate was set beforehand.
                if (what == QLatin1String("desktopNotifications") && notificationsGate)
                    co_await notificationsGate->future();
            };
        };
        services.openAppStorage = didAsync("openAppStorage");
        services.installLogCapture = did("installLogCapture");
        services.initCloudCore = didAsync("initCloudCore");
        services.registerAuthenticationRepository = did("registerAuthenticationRepository");
        services.registerTaskManagerBadge = did("registerTaskManagerBadge");
        services.registerExportQueue = did("registerExportQueue");
        services.registerDesktopNotifications = didAsync("desktopNotifications");
        services.initNativeUpdater = didAsync("initNativeUpdater");
        services.startLoadingMessages = did("startLoadingMessages");
        // Logs before it throws, so for "klingon" the log shows the failed attempt as well as the
        // English fallback.
        services.setLocaleRaw = [this](const QString& tag) {
            log << QStringLiteral("did:setLocaleRaw ") + tag;
            if (tag == QLatin1String("klingon"))
                throw std::runtime_error("unknown language");
        };
        services.setLocaleEnglish = did("setLocaleEnglish");
        services.setCompactLock = [this](bool locked) { compactLocked = locked; };
        services.trace = [this](const QString& step) { log << step; };
    }
    // waitFor returns when the awaited sequence ends, which can be before the window is shown; the
    // extra event round lets that step run.
    void runToEnd()
    {
        QCoro::waitFor(AppBootstrap::initialize(services));
        QCoreApplication::processEvents(); // the window-ready step
    }
    // Drops the "did:" entries and keeps the traced names, so last() gives the step the sequence
    // has reached.
    QStringList steps() const
    {
        QStringList only;
        for (const QString& entry : log)
            if (!entry.startsWith(QLatin1String("did:")))
                only << entry;
        return only;
    }

    test::TempDir dir;
    KeyValueStore store;
    ServiceContainer container;
    platform::linux_impl::LinuxPackageInfo package;
    QWidget window;
    platform::linux_impl::LinuxWindowManager windows{[this] { return &window; }};
    Display1920 screens;
    QStringList log;
    // Declared after the log because it holds a reference to it.
    GatedDatabase database{log};
    std::optional<Completer<bool>> notificationsGate;
    bool compactLocked = false;
    StartupServices services;
};

} // namespace

TEST_F(Startup, StepsRunInTheirOrder)
{
    runToEnd();
    // A traced name comes before the work it announces. The database is cleared because the empty
    // store has no recorded version, and English is applied because no language is stored. The
    // window steps come last, as nothing suspends the sequence long enough for the event loop to
    // reach them earlier.
    const QStringList expected{"uiBinding",
                               "previewAssets",
                               "imageCache",
                               "windowManager",
                               "localDatabase",
                               "did:openDatabase",
                               "appStorage",
                               "did:openAppStorage",
                               "packageInfo",
                               "appVersion",
                               "versionLine",
                               "logCapture",
                               "did:installLogCapture",
                               "versionCheck",
                               "did:clearDatabase",
                               "currentUser",
                               "windowSizes",
                               "windowOptions",
                               "configLine",
                               "cloudCore",
                               "did:initCloudCore",
                               "authenticationRepository",
                               "did:registerAuthenticationRepository",
                               "taskManagerBadge",
                               "did:registerTaskManagerBadge",
                               "exportQueue",
                               "did:registerExportQueue",
                               "desktopNotifications",
                               "did:desktopNotifications",
                               "nativeUpdater",
                               "did:initNativeUpdater",
                               "maintenance",
                               "loadingMessages",
                               "did:startLoadingMessages",
                               "locale",
                               "did:setLocaleEnglish",
                               "windowReady",
                               "windowShown"};
    EXPECT_EQ(log, expected);
}

TEST_F(Startup, AwaitedStepsHoldBackTheRestButNotTheWindow)
{
    database.gate = Completer<bool>();
    notificationsGate = Completer<bool>();
    bool finished = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await AppBootstrap::initialize(services);
        finished = true;
    };
    // The coroutine starts at once and runs to its first suspension. Both body and run stay in
    // scope because the suspended coroutine still uses the closure's captures.
    auto run = body();
    // The asset list is read off the UI thread first.
    ASSERT_TRUE(test::waitUntil([&] { return steps().contains(QStringLiteral("localDatabase")); }));
    // Gives the sequence a chance to move on, so the next check proves that it is held by the gate
    // and not merely slow.
    QCoreApplication::processEvents();
    EXPECT_EQ(steps().last(), QStringLiteral("localDatabase")) << "the store opens only after the database";

    database.gate->complete(true);
    // No events were processed in between: completing the gate resumes the sequence inside the
    // call, and it runs on to the next gate.
    EXPECT_EQ(steps().last(), QStringLiteral("desktopNotifications"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(steps().contains(QStringLiteral("windowShown"))) << "the window does not wait for the later steps";
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(steps().contains(QStringLiteral("nativeUpdater")));
    EXPECT_FALSE(finished);

    notificationsGate->complete(true);
    EXPECT_TRUE(finished);
    // The last entry is "locale" and not "windowShown", because the window steps already ran while
    // the notifications were held.
    EXPECT_EQ(steps().last(), QStringLiteral("locale"));
}

TEST_F(Startup, SignedOutWindowIsCompactAndFixed)
{
    runToEnd();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(windows.isMaximized());
    EXPECT_FALSE(windows.isResizable());
    EXPECT_EQ(window.size(), QSize(1200, 800)) << "the sign-in size of a 1920 x 1032 work area";
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(compactLocked);
}

TEST_F(Startup, SignedInWindowIsMaximisedAndResizable)
{
    store.write(QStringLiteral("currentUser"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}});
    // Starts as true, so the false expected below must have been set by the startup and is not
    // just the default.
    compactLocked = true;
    runToEnd();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(windows.isMaximized());
    EXPECT_TRUE(windows.isResizable());
    EXPECT_FALSE(compactLocked);
    EXPECT_EQ(window.minimumSize(), QSize(1024, 650));
    EXPECT_EQ(window.normalGeometry().size(), QSize(1400, 900)) << "restored, it has the initial size";
}

TEST_F(Startup, LanguageAndVersionRecords)
{
    runToEnd();
    EXPECT_TRUE(log.contains(QStringLiteral("did:setLocaleEnglish")));
    EXPECT_FALSE(store.contains(QStringLiteral("APP_LOCALE"))) << "English is applied, not stored";
    EXPECT_EQ(store.readString(QStringLiteral("appVersion")), package.version());

    // Second start, same version: "appVersion" is written again, no wipe.
    store.write(QStringLiteral("appVersion"), QStringLiteral("stale"));
    store.write(QStringLiteral("APP_LOCALE"), QStringLiteral("zh"));
    log.clear();
    runToEnd();
    EXPECT_EQ(store.readString(QStringLiteral("appVersion")), package.version());
    EXPECT_FALSE(log.contains(QStringLiteral("did:clearDatabase")));
    EXPECT_TRUE(log.contains(QStringLiteral("did:setLocaleRaw zh")));
    EXPECT_FALSE(log.contains(QStringLiteral("did:setLocaleEnglish")));

    // The language is refused at runtime, not when it is stored: the start goes on in English and
    // leaves the user's record untouched.
    store.write(QStringLiteral("APP_LOCALE"), QStringLiteral("klingon"));
    log.clear();
    runToEnd();
    EXPECT_TRUE(log.contains(QStringLiteral("did:setLocaleEnglish")));
    EXPECT_EQ(store.readString(QStringLiteral("APP_LOCALE")), QStringLiteral("klingon")) << "the stored tag stays";
}

TEST_F(Startup, FailedStepEndsTheSequence)
{
    services.initCloudCore = []() -> QCoro::Task<> {
        throw std::runtime_error("cloud core unavailable");
        // Makes the lambda a coroutine although it is not reached. The exception is then kept in
        // the task and thrown where it is awaited, not at the call.
        co_return;
    };
    QString failure;
    bool ended = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await AppBootstrap::initialize(services);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // Set on success and on failure, so the wait below ends either way.
        ended = true;
    };
    auto run = body();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_EQ(failure, QStringLiteral("cloud core unavailable"));
    // The failed step still appears, since its name is traced before its work is called.
    EXPECT_TRUE(steps().contains(QStringLiteral("cloudCore")));
    EXPECT_FALSE(steps().contains(QStringLiteral("authenticationRepository")));
    EXPECT_FALSE(log.contains(QStringLiteral("did:registerAuthenticationRepository")));
}
