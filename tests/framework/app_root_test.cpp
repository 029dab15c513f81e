#include "bindings/app_dependencies.h"
#include "bindings/general_bindings.h"
#include "bootstrap/app.h"
#include "core/clock.h"
#include "core/completer.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/file_repository.h"
#include "platform/linux/window_manager_linux.h"
#include "platform/process_signals.h"
#include "tests/framework/framework_support.h"
#include "tests/support/temp_dir.h"
#include "utils/network/http_client.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

class RecordingShutdown final : public ShutdownSequence {
public:
    QCoro::Task<> performGracefulShutdown() override
    {
        calls << QStringLiteral("graceful");
        if (hang)
            co_await hang->future();
    }
    QCoro::Task<> performLightShutdown() override
    {
        calls << QStringLiteral("light");
        co_return;
    }
    QStringList calls;
    std::optional<Completer<bool>> hang;
};

class RecordingLeave final : public LeaveConfirmation {
public:
    void stopLoading() override { ++loaderStops; }
    bool shouldWarnBeforeLeave(bool includeExport) override { return includeExport ? exporting || aiWork : aiWork; }
    void confirmLeaveAiProcessing(bool cancelExportQueue, std::function<void()> leave) override
    {
        asked << (cancelExportQueue ? QStringLiteral("ai+exports") : QStringLiteral("ai"));
        pending = std::move(leave);
    }
    void confirmLeaveExport(std::function<void()> leave) override
    {
        asked << QStringLiteral("export");
        pending = std::move(leave);
    }
    bool aiWork = false;
    bool exporting = false;
    int loaderStops = 0;
    QStringList asked;
    std::function<void()> pending;
};

class AppRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ASSERT_TRUE(store.open(dir.path()));
        auto& c = ServiceContainer::instance();
        c.lazyPutShared<SessionState>([this] { return &session; });
        c.lazyPutShared<ShutdownSequence>([this] { return &shutdown; });
        c.lazyPutShared<LeaveConfirmation>([this] { return &leave; });
        App::setExitHandler([this](int code) { exitCodes << code; });
        window.resize(1200, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        app = new App(&windows, &c, nullptr, &processSignals);
        layout->addWidget(app);
        window.show();
    }
    void TearDown() override
    {
        delete app;
        ServiceContainer::instance().clear();
        App::setExitHandler({});
        Clock::setInstance(nullptr);
    }
    void signIn()
    {
        store.write(QStringLiteral("currentUser"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}});
    }
    // A new root over a new run: nothing recorded, signed in or not.
    void restart(bool signedIn)
    {
        delete app;
        shutdown.calls.clear();
        leave = RecordingLeave();
        exitCodes.clear();
        store.remove(QStringLiteral("currentUser"));
        if (signedIn)
            signIn();
        app = new App(&windows, &ServiceContainer::instance(), nullptr, &processSignals);
        window.layout()->addWidget(app);
    }

    FakeClock clock;
    test::TempDir dir;
    KeyValueStore store;
    test::TestSession session{store};
    RecordingShutdown shutdown;
    RecordingLeave leave;
    QList<int> exitCodes;
    QWidget window;
    platform::linux_impl::LinuxWindowManager windows{[this] { return &window; }};
    platform::ProcessSignals processSignals;
    App* app = nullptr;
};

} // namespace

TEST_F(AppRoot, StartsOnTheLoadingPageWithTheGuardedCatalogueAbove)
{
    QStringList names;
    for (const RouteInfo& route : app->navigator()->routes())
        names << route.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("/"), QStringLiteral("/selectLanguage")}));
    EXPECT_TRUE(windows.isPreventClose());
    // The root's registrations: the REST client is the one process-wide client,
    // also after a disposal.
    auto& container = ServiceContainer::instance();
    GeneralBindings().dependencies(); // (the root ran them once per run, maybe in an earlier test)
    ASSERT_TRUE(container.isRegistered<HttpClient>());
    EXPECT_EQ(&container.find<HttpClient>(), &HttpClient::instance());
    container.remove<HttpClient>();
    EXPECT_EQ(&container.find<HttpClient>(), &HttpClient::instance());
}

TEST_F(AppRoot, CloseWithoutUserRunsTheLightShutdownWithoutAsking)
{
    leave.aiWork = true; // queued work does not matter without a user
    window.close();
    EXPECT_EQ(leave.asked, QStringList());
    EXPECT_EQ(shutdown.calls, QStringList{QStringLiteral("light")});
    EXPECT_EQ(leave.loaderStops, 1);
    EXPECT_EQ(exitCodes, QList<int>{0});
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible()) << "the window is destroyed at the end";
}

TEST_F(AppRoot, CloseIsInterceptedAndWorkInFlightIsConfirmed)
{
    signIn();
    leave.aiWork = true;
    window.close();
    EXPECT_TRUE(window.isVisible()) << "the close request is intercepted";
    EXPECT_EQ(leave.asked, QStringList{QStringLiteral("ai+exports")});
    EXPECT_TRUE(shutdown.calls.isEmpty()) << "nothing happens while the user decides";

    leave.aiWork = false;
    leave.exporting = true;
    window.close();
    EXPECT_EQ(leave.asked.last(), QStringLiteral("export"));

    leave.pending(); // "leave"
    EXPECT_EQ(shutdown.calls, QStringList{QStringLiteral("graceful")});
    EXPECT_EQ(exitCodes, QList<int>{0});
}

TEST_F(AppRoot, HangingShutdownStillEndsTheProcessAtItsBound)
{
    signIn();
    shutdown.hang = Completer<bool>();
    test::DebugLines lines;
    window.close();
    EXPECT_EQ(shutdown.calls, QStringList{QStringLiteral("graceful")});
    window.close(); // a second request during the shutdown
    EXPECT_EQ(shutdown.calls.size(), 1);
    clock.advance(App::kGracefulShutdownBoundMs - 1);
    EXPECT_TRUE(exitCodes.isEmpty());
    clock.advance(1);
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_TRUE(lines.contains(QStringLiteral("[Exit] Graceful shutdown timed out after 15s")));
    shutdown.hang->complete(true); // finishing late changes nothing
    EXPECT_EQ(exitCodes.size(), 1);
}

TEST_F(AppRoot, ATerminationRequestRunsTheShutdownWithoutAsking)
{
    const struct {
        const char* name;
        bool signedIn;
        const char* shutdown;
    } cases[] = {{"SIGTERM", true, "graceful"}, {"SIGINT", false, "light"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.signedIn);
        leave.aiWork = true; // nobody may be there to answer
        test::DebugLines lines;
        emit processSignals.terminationRequested(QString::fromLatin1(c.name));
        EXPECT_EQ(leave.asked, QStringList());
        EXPECT_EQ(leave.loaderStops, 1);
        EXPECT_EQ(shutdown.calls, QStringList{QString::fromLatin1(c.shutdown)});
        EXPECT_EQ(exitCodes, QList<int>{0});
        EXPECT_TRUE(lines.contains(QStringLiteral("[Exit] ") + QString::fromLatin1(c.name) +
                                   QStringLiteral(" received: ") + QString::fromLatin1(c.shutdown) +
                                   QStringLiteral(" shutdown")));
    }
}

TEST_F(AppRoot, ATerminationRequestEndsTheRunWhileAConfirmationIsOpen)
{
    signIn();
    leave.aiWork = true;
    window.close();
    ASSERT_EQ(leave.asked, QStringList{QStringLiteral("ai+exports")});
    emit processSignals.terminationRequested(QStringLiteral("SIGTERM"));
    EXPECT_EQ(shutdown.calls, QStringList{QStringLiteral("graceful")});
    EXPECT_EQ(exitCodes, QList<int>{0});
    leave.pending(); // the dialog's "leave", pressed late, changes nothing
    EXPECT_EQ(shutdown.calls.size(), 1);
    EXPECT_EQ(exitCodes.size(), 1);
}

TEST_F(AppRoot, RepeatedTerminationRequestsKeepOneBoundedShutdown)
{
    signIn();
    shutdown.hang = Completer<bool>();
    emit processSignals.terminationRequested(QStringLiteral("SIGTERM"));
    emit processSignals.terminationRequested(QStringLiteral("SIGTERM"));
    emit processSignals.terminationRequested(QStringLiteral("SIGINT"));
    EXPECT_EQ(shutdown.calls, QStringList{QStringLiteral("graceful")});
    clock.advance(App::kGracefulShutdownBoundMs - 1);
    EXPECT_TRUE(exitCodes.isEmpty()) << "the shutdown keeps its bound";
    clock.advance(1);
    EXPECT_EQ(exitCodes, QList<int>{0});
    shutdown.hang->complete(true);
}

TEST_F(AppRoot, FocusStartsTheSessionCheck)
{
    emit windows.windowFocus();
    EXPECT_EQ(session.sessionChecks, 1);
}

TEST(RootRegistrations, DataLayerWarmsUpAfterRemovalsAndFromNothing)
{
    auto& container = ServiceContainer::instance();
    container.clear();
    AppDependencies::warmDataLayer(); // nothing registered yet
    EXPECT_TRUE(container.hasInstance<AiRepository>());
    EXPECT_TRUE(container.hasInstance<FileRepository>());
    EXPECT_TRUE(container.hasInstance<AddonRepository>());

    // A sign-out drops the instances; the factories survive.
    container.remove<AiRepository>();
    container.remove<FileRepository>();
    EXPECT_FALSE(container.hasInstance<AiRepository>());
    AppDependencies::warmDataLayer();
    EXPECT_TRUE(container.hasInstance<AiRepository>());
    EXPECT_TRUE(container.hasInstance<FileRepository>());
    container.clear();
}
