// The freedesktop notification client against a notification server of the
// test's own on a private session bus, and the notification service over it
// with a window that is focused or not and the fake clock.
#include "core/clock.h"
#include "features/services/notifications/desktop_notification_service.h"
#include "localization/locale_settings.h"
#include "platform/linux/desktop_notifications_linux.h"
#include "platform/window_manager.h"
#include "tests/desktop_notifications/notification_server.h"
#include "tests/personalization/finished_task.h"
#include "tests/support/desktop_session.h"
#include "tests/support/task_outcome.h"
#include "tests/support/wait.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>

using namespace zarvi;
using platform::linux_impl::LinuxDesktopNotifications;

namespace {

// The application window as the notifications see it.
class TestWindow final : public platform::WindowManager {
public:
    // The overrides with empty bodies or fixed answers are there because the interface asks for
    // them. The tests steer the service through focused, minimized and gone, and read back calls.
    void ensureInitialized() override {}
    // Runs the callback at once, so no test has to wait for a window to become ready.
    void waitUntilReadyToShow(const platform::WindowOptions&, std::function<void()> ready) override { ready(); }
    void setMinimumSize(QSizeF) override {}
    QSizeF minimumSize() const override { return {}; }
    void setSize(QSizeF) override {}
    QSizeF size() const override { return {1400, 900}; }
    void setPosition(QPointF) override {}
    QPointF position() const override { return {}; }
    void center() override {}
    bool isMaximized() const override { return false; }
    void maximize() override {}
    void unmaximize() override {}
    void setResizable(bool) override {}
    bool isResizable() const override { return true; }
    bool isMinimized() const override { return minimized; }
    // Clears minimized as a real restore would and leaves a trace in calls, so a test can check
    // both that it happened and where it came in the sequence.
    void restore() override
    {
        calls.append(QStringLiteral("restore"));
        minimized = false;
    }
    void show() override { calls.append(QStringLiteral("show")); }
    bool isVisible() const override { return true; }
    void focus() override
    {
        calls.append(QStringLiteral("focus"));
        focused = true;
    }
    // Throws once gone is set, whatever focused says. This lets a test tell a window that answers
    // "not focused" from one that cannot answer.
    bool isFocused() const override
    {
        if (gone)
            throw platform::WindowManagerError("window is gone");
        return focused;
    }
    void close() override {}
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void destroy() override {}

    // Starts unfocused, the state in which notifications are shown. A test about silence has to
    // set this itself.
    bool focused = false;
    bool minimized = false;
    bool gone = false;
    // The restore, show and focus calls in the order they arrived; other calls leave no entry.
    QStringList calls;
};

// Gives each test its own bus, fake clock, client and window. The server and the service are left
// to the test, because some need the service to exist before a server does, or a server with other
// capabilities.
class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_FAIL returns from SetUp, so without a bus no client is made and the test body does
        // not run.
        if (!bus.start())
            GTEST_FAIL() << "dbus-daemon could not be started (scripts/install-deps installs it)";
        LocaleSettings::instance().setLocale(AppLocale::en);
        // Installed before any service is made, so the spacing between notifications follows
        // clock.advance and not real time.
        Clock::setInstance(&clock);
        // Qt keeps bus connections by name and hands back the existing one for a name it knows.
        // The random part keeps a test from picking up a connection to the bus of an earlier test.
        connectionName = QStringLiteral("notifications-client-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        client =
            std::make_unique<LinuxDesktopNotifications>(QDBusConnection::connectToBus(bus.address(), connectionName));
    }
    void TearDown() override
    {
        // Users go before what they use: the service reaches the client through its options, and
        // the client talks over the named connection, which is dropped after both. The clock is
        // reset last because it is a member of this fixture and the global pointer must not
        // outlive it.
        service.reset();
        client.reset();
        server.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        Clock::setInstance(nullptr);
    }

    // Makes the server and takes the name on the bus. The default capabilities leave out
    // body-markup, so bodies arrive as they were written unless a test asks for markup.
    bool startServer(QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")})
    {
        server = std::make_unique<test::NotificationServer>(bus.address(), std::move(capabilities));
        return server->start();
    }
    // Replaces any earlier service and returns a reference that is valid until service is reset.
    // It does not need a running server.
    DesktopNotificationService& makeService()
    {
        DesktopNotificationService::Options options;
        options.notifications = [this] { return client.get(); };
        // Looked up at the time of the call, so a test can set noWindow after the service was made
        // and the next step already sees no window.
        options.window = [this] { return noWindow ? nullptr : &window; };
        options.log = [this](const QString& line) { logLines.append(line); };
        service = std::make_unique<DesktopNotificationService>(std::move(options));
        return *service;
    }
    // Runs a step to its end; the bus answers through the event loop.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        // Client and server live in the same thread, so the wait has to keep the event loop
        // turning: the same loop hands the call to the server's slot and brings the reply back. A
        // plain blocking wait would never see the answer.
        return QCoro::waitFor(std::move(task));
    }
    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
    // The bodies in order of arrival, replacements included: a progress shown three times gives
    // three entries. Needs a started server, since server is null before startServer.
    QStringList bodies() const
    {
        QStringList out;
        for (const test::ReceivedNotification& n : server->shown)
            out.append(n.body);
        return out;
    }

    test::PrivateSessionBus bus;
    FakeClock clock;
    QString connectionName;
    std::unique_ptr<LinuxDesktopNotifications> client;
    std::unique_ptr<test::NotificationServer> server;
    std::unique_ptr<DesktopNotificationService> service;
    TestWindow window;
    bool noWindow = false;
    QStringList logLines;
};

// ---- the freedesktop client

TEST_F(NotificationsTest, TheClientReplacesByIdentifierSilencesClosesAndReportsClicks)
{
    // The client is driven directly here, without the service, so focus, counts and spacing play
    // no part.
    ASSERT_TRUE(startServer());
    run(client->setUp());
    // The last field is the silent flag: true here leads to the suppress-sound hint checked below,
    // and the one-off with false carries no such hint.
    platform::DesktopNotification progress{QStringLiteral("zarvi.progress"), QStringLiteral("Zarvi"), QString(),
                                           QStringLiteral("Processing · 0/3 images"), true};
    run(client->show(progress));
    progress.body = QStringLiteral("Processing · 1/3 images");
    // The same identifier with a new body. The client has to remember the id the server gave for
    // the first show and send it as replacesId.
    run(client->show(progress));
    run(client->show(
        {QStringLiteral("one-off"), QStringLiteral("Zarvi"), QString(), QStringLiteral("Done: a.png"), false}));

    ASSERT_EQ(server->shown.size(), 3);
    // A copy, because shown grows later in the test and a reference into the list could be left
    // dangling.
    const test::ReceivedNotification first = server->shown.at(0);
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Zarvi"));
    EXPECT_EQ(first.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    // The server reports a click as an action of this name, so the client has to offer it for
    // clicks to come back.
    EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(server->shown.at(1).replacesId, first.id) << "the progress replaces itself";
    EXPECT_EQ(server->shown.at(2).replacesId, 0u);
    EXPECT_FALSE(server->shown.at(2).hints.contains(QStringLiteral("suppress-sound")));

    QSignalSpy clicks(client.get(), &platform::DesktopNotifications::clicked);
    server->click(server->shown.at(2).id);
    // Sent right after the real click. Messages from one sender arrive in order, so by the time
    // the later close and show calls have been answered this signal has arrived too, and the click
    // count at the end of the test proves it was ignored.
    server->click(server->shown.at(2).id, QStringLiteral("other-action"));
    ASSERT_TRUE(test::waitUntil([&] { return clicks.size() >= 1; }));
    // The signal carries the client's own identifier, translated back from the number the server
    // uses.
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("one-off"));

    run(client->close(QStringLiteral("zarvi.progress")));
    // The close names the first id: the replacement kept it, so one close takes the progress off
    // the screen.
    EXPECT_EQ(server->closed, QList<uint>{first.id});
    run(client->close(QStringLiteral("zarvi.progress"))); // nothing on screen: nothing asked
    EXPECT_EQ(server->closed.size(), 1);
    // Shown again after closing, it is a new notification.
    run(client->show(progress));
    // Closing made the client forget the old id. Had it kept it, this show would ask to replace a
    // notification that is no longer there.
    EXPECT_EQ(server->shown.last().replacesId, 0u);
    EXPECT_EQ(clicks.size(), 1) << "only the default action is a click";
}

TEST_F(NotificationsTest, BodiesAreEscapedOnlyForAServerThatReadsMarkup)
{
    // body-markup is what switches escaping on. The client learns it from the server in setUp, so
    // setUp has to run before show.
    ASSERT_TRUE(startServer({QStringLiteral("body"), QStringLiteral("body-markup")}));
    run(client->setUp());
    EXPECT_TRUE(client->serverTakesMarkup());
    run(client->show(
        {QStringLiteral("x"), QStringLiteral("Zarvi"), QString(), QStringLiteral("Done: <b>&me</b>.png"), false}));
    ASSERT_EQ(server->shown.size(), 1);
    // Angle brackets and the ampersand turn into entities, so a file name such as <b>&me</b>.png
    // is displayed as typed and not read as bold text.
    EXPECT_EQ(server->shown.at(0).body, QStringLiteral("Done: &lt;b&gt;&amp;me&lt;/b&gt;.png"));
    // The other half of the rule: with markup off the text passes unchanged, since such a server
    // would display the entities literally.
    EXPECT_EQ(LinuxDesktopNotifications::bodyFor(QStringLiteral("a<b"), false), QStringLiteral("a<b"));
}

TEST_F(NotificationsTest, WithoutAServerSetUpFailsAndIsTriedAgainAtTheNextUse)
{
    // No server is running yet, so the first use has to fail. The failure ends up in the log and
    // the step itself still finishes normally.
    DesktopNotificationService& notifications = makeService();
    run(notifications.trackJobsStarted(1));
    EXPECT_FALSE(notifications.notificationsAvailable());
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_TRUE(logLines.first().startsWith(QStringLiteral("DesktopNotificationService.init failed: ")));
    EXPECT_EQ(notifications.batchTotal(), 1) << "the counts go on without notifications";

    ASSERT_TRUE(startServer());
    // The failed set-up is not remembered as final. This step tries it again, finds the server,
    // and the batch counts both calls: 1 + 1 = 2 images, none done.
    run(notifications.trackJobsStarted(1));
    EXPECT_TRUE(notifications.notificationsAvailable());
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("Processing · 0/2 images")});
}

// ---- the service

TEST_F(NotificationsTest, ABatchOfThreeInTheBackground)
{
    ASSERT_TRUE(startServer());
    DesktopNotificationService& notifications = makeService();
    // Each call adds one job to the same batch and shows the progress again, so the bodies run
    // 0/1, 0/2, 0/3 and three notifications reach the server.
    for (int i = 0; i < 3; ++i)
        run(notifications.trackJobsStarted(1));
    ASSERT_EQ(server->shown.size(), 3);
    EXPECT_EQ(server->shown.last().body, QStringLiteral("Processing · 0/3 images"));
    EXPECT_TRUE(server->shown.last().hints.value(QStringLiteral("suppress-sound")).toBool());
    // Clears the record but not onScreen: for the server the progress is still displayed and can
    // go on being replaced.
    server->shown.clear();

    EXPECT_TRUE(run(notifications.onProcessSucceeded(1, QStringLiteral("beach.jpg"), false, QStringLiteral("p1"))));
    // The same process id again. The false result and the single beach.jpg entry in the list below
    // show that neither the count nor the screen changed.
    EXPECT_FALSE(run(notifications.onProcessSucceeded(1, QStringLiteral("beach.jpg"), false, QStringLiteral("p1"))))
        << "a process counts once";
    clock.advance(1500);
    EXPECT_TRUE(run(notifications.onProcessSucceeded(1, QStringLiteral("dog.jpg"), false, QStringLiteral("p2"))));
    // Now 1500 + 2000 = 3500 ms after the beach, the last "Done" that was shown, so the cat gets
    // one again.
    clock.advance(2000);
    EXPECT_TRUE(run(notifications.onProcessSucceeded(1, QStringLiteral("cat.png"), false, QStringLiteral("p3"))));

    // The dog came 1.5 s after the beach: dropped, not delayed.
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral("Done: beach.jpg"), QStringLiteral("Processing · 1/3 images"),
                                     QStringLiteral("Processing · 2/3 images"), QStringLiteral("Done: cat.png"),
                                     QStringLiteral("Processing · 3/3 images"), QStringLiteral("Completed 3 images")}));
    const test::ReceivedNotification done = server->shown.last();
    EXPECT_EQ(done.replacesId, 0u) << "the progress was closed before the batch-done one";
    EXPECT_FALSE(done.hints.contains(QStringLiteral("suppress-sound")));
    // One close for the whole batch, that of the progress. The one-off notifications are left on
    // screen.
    EXPECT_EQ(server->closed.size(), 1);
    // Both counts return to zero with the last image, so the next job starts a fresh batch and
    // does not continue as 3/4.
    EXPECT_EQ(notifications.batchTotal(), 0);
    EXPECT_EQ(notifications.batchDone(), 0);
}

TEST_F(NotificationsTest, StepsStartedTogetherRunInTheOrderAsked)
{
    ASSERT_TRUE(startServer());
    DesktopNotificationService& notifications = makeService();
    // Set up beforehand, so that the three steps below compete over their order alone and not over
    // who connects first.
    run(notifications.init());
    // The tracker starts these without waiting: the last success and a
    // progress asked right after must not end with a progress on screen.
    auto starting = notifications.trackJobsStarted(1);
    // No image name and true for the export: the text becomes "4K export complete" in place of
    // "Done: " with a name.
    auto succeeding = notifications.onProcessSucceeded(1, std::nullopt, true, QStringLiteral("p1"));
    auto progressing = notifications.notifyProgress();
    run(std::move(starting));
    run(std::move(succeeding));
    run(std::move(progressing));
    // The progress asked for last adds nothing after "Completed 1 images". Run out of turn, it
    // could have put a progress back on screen that no later step would close.
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral("Processing · 0/1 images"), QStringLiteral("4K export complete"),
                                     QStringLiteral("Processing · 1/1 images"), QStringLiteral("Completed 1 images")}));
}

TEST_F(NotificationsTest, AServiceThatGoesMidStepEndsItsWaitingSteps)
{
    ASSERT_TRUE(startServer());
    // The returned reference is not kept, because the service is destroyed in the middle of this
    // test.
    makeService();
    // The first step waits for the bus, the second for its turn.
    auto starting = test::launchInto<test::TaskOutcome<bool>>(test::finished(service->trackJobsStarted(1)));
    auto progressing = test::launchInto<test::TaskOutcome<bool>>(test::finished(service->notifyProgress()));
    // Makes sure the step really is suspended; if it had already finished, the reset below would
    // test nothing.
    ASSERT_FALSE(starting->done);
    service.reset();
    // Both steps have to end. One left waiting would keep its caller suspended for good.
    ASSERT_TRUE(test::waitUntil([&] { return starting->done && progressing->done; }));
    EXPECT_TRUE(starting->errorAs<CancelledError>()) << "ended where it waited, not resumed";
    EXPECT_TRUE(progressing->errorAs<CancelledError>());
    EXPECT_TRUE(server->shown.isEmpty());
}

TEST_F(NotificationsTest, NothingIsShownWhileTheWindowIsFocusedButTheCountsGoOn)
{
    ASSERT_TRUE(startServer());
    // Set before the first step, so even the first progress finds the window in front.
    window.focused = true;
    DesktopNotificationService& notifications = makeService();
    run(notifications.trackJobsStarted(2));
    run(notifications.onProcessSucceeded(1, QStringLiteral("a.png"), false, QStringLiteral("p1")));
    EXPECT_EQ(notifications.batchTotal(), 2);
    EXPECT_EQ(notifications.batchDone(), 1);
    EXPECT_TRUE(server->shown.isEmpty());

    // A window that cannot be asked counts as focused.
    window.focused = false;
    window.gone = true;
    run(notifications.notifyProgress());
    EXPECT_TRUE(server->shown.isEmpty());
    EXPECT_EQ(logLines.last(), QStringLiteral("DesktopNotificationService._shouldNotify: window is gone"));
    // So does no window at all.
    noWindow = true;
    // The getter now returns null, a separate path from the window that throws, with its own words
    // in the log.
    run(notifications.notifyProgress());
    EXPECT_TRUE(server->shown.isEmpty());
    EXPECT_EQ(logLines.last(), QStringLiteral("DesktopNotificationService._shouldNotify: no window"));
}

TEST_F(NotificationsTest, AClickBringsAMinimisedWindowBack)
{
    ASSERT_TRUE(startServer());
    DesktopNotificationService& notifications = makeService();
    run(notifications.trackJobsStarted(1));
    ASSERT_EQ(server->shown.size(), 1);
    // Minimised after the notification is up, as when the user puts the window away while jobs
    // run.
    window.minimized = true;
    server->click(server->shown.at(0).id);
    // The click travels over the bus as a signal, so the window calls come some time after click
    // returns.
    ASSERT_TRUE(test::waitUntil([&] { return window.calls.size() >= 3; }));
    // Restore comes first and focus last: focusing a window that is still minimised would not
    // bring it into view.
    EXPECT_EQ(window.calls, (QStringList{QStringLiteral("restore"), QStringLiteral("show"), QStringLiteral("focus")}));
}

TEST_F(NotificationsTest, AFailedLastJobClosesTheProgressAndTheBatchStaysOpen)
{
    ASSERT_TRUE(startServer());
    DesktopNotificationService& notifications = makeService();
    run(notifications.trackJobsStarted(1));
    // Takes the progress off the screen without touching the counts.
    run(notifications.closeProgress());
    EXPECT_EQ(server->closed.size(), 1);
    EXPECT_TRUE(server->onScreen.isEmpty());
    // The batch was never completed, so this job joins it: 1 + 1 = 2 in total and still none done.
    run(notifications.trackJobsStarted(1));
    EXPECT_EQ(server->shown.last().body, QStringLiteral("Processing · 0/2 images"));
}

// The limit is 24 characters, with the ellipsis counted in. A short extension is kept and the stem
// is cut; a name without a usable extension is cut at the end.
TEST(NotificationNames, AreCutAtWholeCharacters)
{
    const QString ellipsis = QString(QChar(0x2026));
    struct Case {
        QString name;
        QString shown;
    };
    // Worked through: ".jpeg" takes 5 and the ellipsis 1, which leaves 24 - 6 = 18 characters of
    // the stem.
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxy.jpeg"); // 30 characters
    // With no dot there is nothing to keep at the end, so 23 characters and the ellipsis make 24.
    // A name that starts with its one dot, or has a very long extension, is treated the same way.
    const QString noDot = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    // 22 letters, two smileys and 3 letters: 27 characters but 29 UTF-16 units. The expected
    // result is 23 characters and the ellipsis, which is 25 units, so counting units instead of
    // characters would fail here.
    const QString emoji = QStringLiteral("abcdefghijklmnopqrstuv") + smile + smile + QStringLiteral("xyz");
    const QList<Case> cases = {
        {QStringLiteral("short.png"), QStringLiteral("short.png")},
        {QStringLiteral("exactly-twenty-four.jpeg"), QStringLiteral("exactly-twenty-four.jpeg")},
        {thirty, thirty.left(18) + ellipsis + QStringLiteral(".jpeg")},
        {noDot, noDot.left(23) + ellipsis},
        {QStringLiteral(".abcdefghijklmnopqrstuvwxyz"), QStringLiteral(".abcdefghijklmnopqrstuv") + ellipsis},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz.toolongext"), QStringLiteral("abcdefghijklmnopqrstuvw") + ellipsis},
        // The cut falls inside the second smiley: it stays whole.
        {emoji, QStringLiteral("abcdefghijklmnopqrstuv") + smile + ellipsis},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopNotificationService::_truncateImageName(c.name), c.shown) << c.name.toStdString();
}

} // namespace
