// Update prompts: the release from the local photo service, the start-up
// prompt, the manual check and the hand-over to the native updater.
#include "common/widgets/layout/z_frame_services.h"
#include "core/service_container.h"
#include "features/services/update/app_controller.h"
#include "features/services/update/app_update_service.h"
#include "features/services/update/native_auto_update_service.h"
#include "platform/package_info.h"
#include "platform/updater.h"
#include "tests/lifecycle/lifecycle_support.h"
#include "tests/support/log_lines.h"
#include "utils/version/app_repository.h"

#include <QUrlQuery>

using namespace zarvi;
using namespace zarvi::test;
using local_service::LifecycleRoutes;

namespace {

// The installed side of each version comparison: against 1.21.1, a served 1.22.0 or 1.21.2 is
// newer and leads to a prompt, while a served 1.21.1 counts as up to date.
class InstalledPackage final : public platform::PackageInfo {
public:
    QString productName() const override { return QStringLiteral("Zarvi"); }
    QString version() const override { return QStringLiteral("1.21.1"); }
    QString buildNumber() const override { return QStringLiteral("0"); }
};

// The native updater's calls as the application makes them.
class CalledUpdater final : public platform::Updater {
public:
    QString feed;
    int interval = 0;
    QList<bool> checks; // inBackground of each check
    void setFeedUrl(const QString& url) override { feed = url; }
    QString feedUrl() const override { return feed; }
    void setScheduledCheckInterval(int seconds) override { interval = seconds; }
    int scheduledCheckInterval() const override { return interval; }
    void checkForUpdates(bool inBackground) override { checks.append(inBackground); }
};

// Adapts the fixture's HTTP client to the function type the repository takes. The returned
// coroutine holds the bare client pointer, so the client has to outlive the repository that uses
// it. The request is taken by value and therefore lives in the coroutine frame across the wait for
// the answer.
JsonGetTransport transportOf(HttpClient* client)
{
    return [client](JsonGetRequest request) -> QCoro::Task<QJsonValue> {
        QUrlQuery query;
        for (const auto& [name, value] : request.query)
            query.addQueryItem(name, value);
        RequestOptions options;
        options.authorize = false;
        options.headers = request.headers;
        // The parameters travel in the path itself, which is how the service's request log can
        // show platform and channel later. With no parameters the path still ends in a question
        // mark.
        const HttpResponse response = co_await client->get(request.path + QLatin1Char('?') + query.toString(), options);
        co_return response.data;
    };
}

// Runs the real update service, repository and controller against the local photo service and
// swaps the edges for recorders: prompts receives the dialogs, updater the native calls and opened
// the addresses sent to the browser. A test first sets the release the service announces, then
// registers the controller, because that step already starts a fetch.
class UpdateTest : public LifecycleTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the repository on the next line takes its store and
        // client.
        LifecycleTest::SetUp();
        repository = new AppRepository(&store, transportOf(client.get()));
        container.put<AppRepository>(repository, true);
        container.lazyPutShared<LifecyclePrompts>([this] { return &prompts; });
        updates = std::make_unique<AppUpdateService>(container);
        updates->setPackageInfo(&package);
        updates->setDownloadPageSource([] { return QStringLiteral("https://zarvi.invalid/en/download"); });
        // The address is recorded before the launcher throws or reports failure, so opened also
        // shows attempts that did not succeed.
        updates->setUrlLauncher([this](const QUrl& url) {
            opened.append(url);
            if (launcherThrows)
                throw std::runtime_error("no handler for https");
            return launcherWorks;
        });
        // Both native hooks are static and outlive a single test. The source reads the feed member
        // when it is called, so a test may change the feed after set-up.
        NativeAutoUpdateService::setFeedSource([this] { return feed; });
        NativeAutoUpdateService::setUpdater(&updater);
    }
    void TearDown() override
    {
        // The controller in the container was given a bare pointer to the update service, so the
        // container is emptied before that service is destroyed. A test that has already reset the
        // service is fine here, as resetting an empty pointer does nothing.
        container.clear();
        updates.reset();
        // The feed source captures this fixture and the updater is one of its members, so neither
        // may stay behind in the static hooks.
        NativeAutoUpdateService::setFeedSource({});
        NativeAutoUpdateService::setUpdater(nullptr);
        LifecycleTest::TearDown();
    }
    // Registers AppController as the bootstrap does, reading the release
    // through the repository of its container (the program's holds none);
    // its init hook fetches and prompts.
    AppController& registerController()
    {
        return *container.put<AppController>(new AppController(container, updates.get()), true);
    }
    // The count runs from the start of the test; to see whether a step sent a request, compare the
    // values before and after it.
    int releaseRequests() { return int(service().requestsTo(QStringLiteral("app/releases/latest")).size()); }
    // Runs the start-up prompt through its 2 s wait (the controller's init
    // hook may run one beside it).
    void promptOnStartup()
    {
        auto prompt = launch(updates->maybePromptOnStartup());
        // One clock step may wake the controller's prompt instead of this one, so the wait and the
        // step are repeated, five times at most. The loop ends early once this prompt is done,
        // which may happen without a timer when nothing is to be shown.
        for (int round = 0; round < 5 && !prompt->done; ++round) {
            // A failed assertion here leaves this helper but not the calling test, which goes on
            // to its own checks.
            ASSERT_TRUE(waitUntil([&] {
                // A negative value means that no timer is pending. Timers due later than the
                // prompt delay are not stepped to; the loop keeps waiting until a short one
                // appears.
                const qint64 due = clock.nextDueInMs();
                return prompt->done || (due >= 0 && due <= AppUpdateService::kPromptDelayMs);
            }));
            if (!prompt->done)
                clock.advance(clock.nextDueInMs());
        }
        ASSERT_TRUE(prompt->done);
    }

    ServiceContainer container;
    AppRepository* repository = nullptr;
    // Held by pointer so that a test can destroy the service while a prompt is still waiting.
    std::unique_ptr<AppUpdateService> updates;
    InstalledPackage package;
    CalledUpdater updater;
    QString feed;
    QList<QUrl> opened;
    bool launcherWorks = true;
    bool launcherThrows = false;
};

TEST_F(UpdateTest, MandatoryUpdateOffersNoDismiss)
{
    // Set before the controller is registered, because its init hook already asks for the release.
    routes().setLatestRelease(LifecycleRoutes::releaseObject(
        QStringLiteral("1.22.0"), {}, QJsonObject{{QStringLiteral("force_update"), true}},
        QJsonObject{{QStringLiteral("en"), QStringLiteral("Faster uploads")}}));
    AppController& controller = registerController();
    promptOnStartup();

    // The init hook's prompt and the explicit one may both run, yet a single dialog opens.
    ASSERT_EQ(prompts.updateOpened, 1);
    const UpdateDialogContent& dialog = *prompts.update;
    EXPECT_EQ(dialog.title, QStringLiteral("Update available"));
    EXPECT_EQ(dialog.subText, QStringLiteral("You are on version 1.21.1. The latest version is 1.22.0."));
    EXPECT_FALSE(dialog.secondaryText) << "no cancel button";
    EXPECT_FALSE(dialog.barrierDismissible) << "a click outside does not close it";
    ASSERT_TRUE(dialog.notes);
    EXPECT_EQ(*dialog.notes, QStringLiteral("Faster uploads"));
    EXPECT_EQ(controller.latestRelease().value().version, QStringLiteral("1.22.0"));
    const auto requests = service().requestsTo(QStringLiteral("app/releases/latest"));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("platform")), QStringLiteral("windows"));
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("channel")), QStringLiteral("stable"));

    // The launch is finished asynchronously, hence the wait for the recorded address before the
    // dialog's state is judged.
    dialog.onPrimary();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://zarvi.invalid/en/download")));
    EXPECT_EQ(prompts.updateClosed, 0) << "the mandatory dialog stays open";
    EXPECT_TRUE(updates->hasPromptedThisSession());
}

TEST_F(UpdateTest, OptionalUpdateCanBeDismissedAndClosesBeforeTheBrowser)
{
    // No force_update flag makes the update optional, and the notes consist of two spaces to show
    // that blank text is treated like missing notes.
    routes().setLatestRelease(LifecycleRoutes::releaseObject(
        QStringLiteral("1.21.2"), {}, {}, QJsonObject{{QStringLiteral("en"), QStringLiteral("  ")}}));
    registerController();
    promptOnStartup();
    ASSERT_EQ(prompts.updateOpened, 1);
    EXPECT_EQ(prompts.update->secondaryText, QStringLiteral("Cancel"));
    EXPECT_TRUE(prompts.update->barrierDismissible);
    EXPECT_FALSE(prompts.update->notes) << "blank notes give no section";

    launcherWorks = false;
    prompts.update->onPrimary();
    // Checked straight after the click without a wait: the dialog closes within the click itself,
    // whereas the warning about the failed launch arrives later.
    EXPECT_EQ(prompts.updateClosed, 1);
    ASSERT_TRUE(waitUntil([&] { return prompts.count(QStringLiteral("warning")) == 1; }));
    EXPECT_EQ(prompts.notes.last().message,
              QStringLiteral("Could not open the download link. Please try again later."));
}

TEST_F(UpdateTest, ALauncherThatThrowsIsToldAndLogged)
{
    routes().setLatestRelease(LifecycleRoutes::releaseObject(QStringLiteral("1.21.2"), {}, {}, {}));
    registerController();
    promptOnStartup();
    ASSERT_EQ(prompts.updateOpened, 1);

    launcherThrows = true;
    // Earlier lines are dropped first, so the count of one below covers just this click.
    log_lines::clear();
    const QtMessageHandler previous = log_lines::install();
    prompts.update->onPrimary();
    const bool warned = waitUntil([&] { return prompts.count(QStringLiteral("warning")) == 1; });
    const QStringList lines = log_lines::all();
    // The previous handler goes back before any assertion, because a failed ASSERT returns from
    // the test at once and would leave the recording handler installed for later tests. That is
    // why the wait's result is kept in a variable.
    qInstallMessageHandler(previous);

    ASSERT_TRUE(warned);
    EXPECT_EQ(prompts.notes.last().message,
              QStringLiteral("Could not open the download link. Please try again later."));
    EXPECT_EQ(lines.filter(QStringLiteral("opening the download page: no handler for https")).size(), 1)
        << lines.join('\n').toStdString();
}

TEST_F(UpdateTest, UpToDateAtStartIsRememberedUntilSignOut)
{
    registerController(); // the service announces 1.21.1
    promptOnStartup();
    EXPECT_EQ(prompts.updateOpened, 0);
    // Finding nothing newer also counts as having prompted, which is what stops the next start-up
    // prompt before it sends a request.
    EXPECT_TRUE(updates->hasPromptedThisSession());
    const int requests = releaseRequests();

    promptOnStartup();
    EXPECT_EQ(releaseRequests(), requests) << "a later sign-in redirect does not check again";

    // Sign-out is played by this reset; it clears the remembered prompt, so the next call asks the
    // service again.
    updates->resetSessionPromptState();
    promptOnStartup();
    EXPECT_GT(releaseRequests(), requests);
}

TEST_F(UpdateTest, MissingOverlayAfterTheWaitShowsNothingAndTriesAgainLater)
{
    routes().setLatestRelease(LifecycleRoutes::releaseObject(QStringLiteral("1.22.0")));
    registerController();
    // Changed after registration but still in time, since the overlay is looked for after the
    // delay and the clock has not been moved yet.
    prompts.overlay = false;
    promptOnStartup();
    EXPECT_EQ(prompts.updateOpened, 0);
    // The session is not marked as prompted when nothing could be shown; otherwise the second
    // attempt below would stop early.
    EXPECT_FALSE(updates->hasPromptedThisSession());

    prompts.overlay = true;
    promptOnStartup();
    EXPECT_EQ(prompts.updateOpened, 1);
}

TEST_F(UpdateTest, ServiceGoneDuringThePromptWaitShowsNothing)
{
    routes().setLatestRelease(LifecycleRoutes::releaseObject(QStringLiteral("1.22.0")));
    AppController& controller = registerController(); // its start-up prompt
    ASSERT_TRUE(waitUntil([&] {
        const qint64 due = clock.nextDueInMs();
        return due >= 0 && due <= AppUpdateService::kPromptDelayMs;
    })) << "the prompt waits";
    // Destroys the service while the controller's prompt is suspended in its delay. Advancing the
    // clock then wakes that prompt, which has to notice that its service is gone.
    updates.reset();
    clock.advance(AppUpdateService::kPromptDelayMs);
    // Lets the controller's running work end first, so that the zero below is not read too early.
    ASSERT_TRUE(waitUntil([&] { return controller.runningRequests() == 0; }));
    EXPECT_EQ(prompts.updateOpened, 0);
}

TEST_F(UpdateTest, ManualCheckGoesThroughTheServiceUnlessAFeedIsSet)
{
    feed = QStringLiteral("   ");
    registerController();
    // The service announces 1.21.1, the installed version. Unlike the start-up prompt, a manual
    // check opens a dialog for that result too.
    run(updates->checkForUpdatesManually());
    EXPECT_TRUE(updater.checks.isEmpty()) << "a feed of spaces is no feed";
    EXPECT_EQ(prompts.loadingShown, 1);
    EXPECT_EQ(prompts.loadingStopped, 1);
    ASSERT_EQ(prompts.updateOpened, 1);
    EXPECT_EQ(prompts.update->title, QStringLiteral("You are up to date"));
    EXPECT_EQ(prompts.update->subText, QStringLiteral("Zarvi 1.21.1 is the latest version available."));
    EXPECT_FALSE(updates->isManualCheckRunning());

    feed = QStringLiteral(" https://updates.zarvi.invalid/appcast.xml ");
    run(updates->checkForUpdatesManually());
    // False means a check in the foreground. The dialog count stays at one because the application
    // opens no dialog of its own on this path.
    EXPECT_EQ(updater.checks, (QList<bool>{false})) << "the updater's own window";
    EXPECT_EQ(prompts.updateOpened, 1);
}

TEST_F(UpdateTest, ManualCheckWhileOneRunsDoesNothing)
{
    // Stalled before registration, so the controller's own fetch is held as well as the one from
    // the manual check.
    service().setStalled(QStringLiteral("app/releases/latest"));
    registerController();
    auto first = launch(updates->checkForUpdatesManually());
    // True as soon as the launch returns: the flag is set before the check first suspends, and so
    // the second call can see it and finish at once.
    EXPECT_TRUE(updates->isManualCheckRunning());
    auto second = launch(updates->checkForUpdatesManually());
    EXPECT_TRUE(second->done);
    EXPECT_EQ(prompts.loadingShown, 1);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 2; })) << "the controller's fetch and the check's";
    // Stalling is switched off before the held requests are answered, so a request sent afterwards
    // would not get stuck.
    service().setStalled(QStringLiteral("app/releases/latest"), false);
    service().releaseStalled(503);
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    ASSERT_EQ(prompts.count(QStringLiteral("warning")), 1) << "a failed lookup is unavailable";
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("Could not check for updates. Please try again later."));
    EXPECT_EQ(prompts.notes.last().title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.loadingStopped, 1);
}

TEST_F(UpdateTest, NativeUpdaterIsSetUpOnlyWithAFeed)
{
    // Without a feed, init leaves the updater untouched.
    run(NativeAutoUpdateService::init());
    EXPECT_TRUE(updater.feed.isEmpty());
    EXPECT_TRUE(updater.checks.isEmpty());

    feed = QStringLiteral(" https://updates.zarvi.invalid/appcast.xml ");
    run(NativeAutoUpdateService::init());
    // The spaces around the configured address are trimmed before the updater gets it. Init then
    // sets an interval of 3600 seconds, which is one hour, and starts one check in the background.
    EXPECT_EQ(updater.feed, QStringLiteral("https://updates.zarvi.invalid/appcast.xml"));
    EXPECT_EQ(updater.interval, 3600);
    EXPECT_EQ(updater.checks, (QList<bool>{true}));
    EXPECT_TRUE(
        log.has(QStringLiteral("NativeAutoUpdateService: init OK — https://updates.zarvi.invalid/appcast.xml")));
}

TEST_F(UpdateTest, TheFrameGoesThroughTheControllerItsContainerHolds)
{
    // The frame's source may be unset, in which case this gives null instead of calling an empty
    // function.
    const auto latestRelease = [] {
        const auto& source = FrameServices::defaults().latestRelease;
        return source ? source() : nullptr;
    };
    EXPECT_EQ(ServiceContainer::instance().findOrNull<AppController>(), nullptr);
    AppController& controller = registerController();
    // Compares addresses: the frame sees the controller's own release object, not a copy, although
    // the global container holds no controller.
    EXPECT_EQ(latestRelease(), &controller.latestRelease()) << "a container of the test's own";

    // The version label's manual check runs the controller's update service.
    ASSERT_TRUE(FrameServices::defaults().checkForUpdatesManually);
    FrameServices::defaults().checkForUpdatesManually();
    ASSERT_TRUE(waitUntil([&] { return prompts.updateOpened == 1; }));
    EXPECT_EQ(prompts.update->title, QStringLiteral("You are up to date"));
}

TEST(ReleaseNotesHeightTest, FollowsTheWindow)
{
    // The four values fit one rule: the window height less 400, but at least 120, and at most 45%
    // of the height. For 700 that is 300 (below 315), for 1200 it is 540 (below 800), for 500 the
    // floor of 120 applies, and for 200 the 45% limit gives 90.
    EXPECT_EQ(AppUpdateService::releaseNotesMaxHeight(700), 300);
    EXPECT_EQ(AppUpdateService::releaseNotesMaxHeight(1200), 540);
    EXPECT_EQ(AppUpdateService::releaseNotesMaxHeight(500), 120);
    EXPECT_EQ(AppUpdateService::releaseNotesMaxHeight(200), 90) << "a tiny window keeps the notes inside it";
}

} // namespace
