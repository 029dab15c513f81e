// The maintenance check against the local photo service over real HTTP.
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/services/maintenance/maintenance_service.h"
#include "tests/lifecycle/lifecycle_support.h"
#include "tests/support/refusing_port.h"
#include "utils/network/network_hooks.h"

#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPushButton>

using namespace zarvi;
using namespace zarvi::test;
using Maintenance = local_service::LocalPhotoService::Maintenance;

namespace {

// Each test drives a real MaintenanceService against the local HTTP service. A test first scripts
// the reply through routes() or service(), then triggers a check, then reads the service's state,
// what `prompts` recorded and the requests the local service logged. Time comes from the inherited
// fake clock while the traffic is real, so a test that advances the clock must still wait for the
// reply.
class MaintenanceTest : public LifecycleTest {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        // Gives the service the fixture's own prompts object, so a test can read what was shown
        // and call the callbacks the service handed over.
        container.lazyPutShared<LifecyclePrompts>([this] { return &prompts; });
        maintenance = std::make_unique<MaintenanceService>(container, client.get(), &store);
        maintenance->setRefreshAfterMaintenance([this] { ++refreshes; });
        // The co_return makes this lambda a coroutine, as the action's type demands. It counts the
        // exit and leaves the test process running.
        maintenance->setExitAction([this]() -> QCoro::Task<> {
            ++exits;
            co_return;
        });
    }
    void TearDown() override
    {
        // The service was built on the container, a raw client pointer and the store's address, so
        // it goes first, then the container, and last what the base fixture owns.
        maintenance.reset();
        container.clear();
        LifecycleTest::TearDown();
    }

    // Runs one check to its end and fails the test if it threw. The outcome holds an optional
    // inside an optional: the outer one is empty when the task gave no value, the inner one when
    // the service has no status. Both come back as nullopt.
    std::optional<MaintenanceModel> check(bool force = false)
    {
        auto outcome = run(maintenance->checkMaintenanceStatus(force));
        EXPECT_FALSE(outcome->error);
        return outcome->value ? *outcome->value : std::nullopt;
    }
    // Counts the requests that reached the local service, so a check that was throttled or
    // answered from the last status does not show up here.
    int checks() { return int(service().requestsTo(QStringLiteral("maintenance")).size()); }
    // Brings the service into maintenance with one forced check. A test that starts with this
    // already has one logged request and one opened dialog, so its next check makes checks() 2.
    // The ASSERT leaves only this helper; the calling test goes on.
    void enter()
    {
        routes().setMaintenanceOn(QStringLiteral("Upgrade"),
                                  QJsonObject{{QStringLiteral("en"), QStringLiteral("Back soon")}});
        check(true);
        ASSERT_TRUE(maintenance->isMaintenanceActive());
    }

    // The service's own: its prompts are `prompts`.
    ServiceContainer container;
    std::unique_ptr<MaintenanceService> maintenance;
    int refreshes = 0;
    int exits = 0;
};

// One scripted reply and the dialog texts it must lead to. The name becomes the test's suffix, so
// it has to be unique and made of letters, digits and underscores.
struct EnteringReply {
    const char* name;
    int status;
    QByteArray body;
    QString expectedTitle;
    QString expectedMessage;
};

class MaintenanceReplyTest : public MaintenanceTest, public ::testing::WithParamInterface<EnteringReply> {};

TEST_P(MaintenanceReplyTest, EntersMaintenanceAndShowsTheDialog)
{
    const EnteringReply& reply = GetParam();
    routes().setMaintenanceReply(reply.status, reply.body);

    // An unforced check is enough here: it is the first one, so no earlier check can throttle it.
    const std::optional<MaintenanceModel> result = check();

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->enabled);
    EXPECT_TRUE(maintenance->isMaintenanceActive());
    EXPECT_TRUE(maintenance->isPeriodicCheckRunning());
    EXPECT_TRUE(maintenance->isDialogShowing());
    // An ASSERT, because the next lines dereference prompts.maintenance, which needs an opened
    // dialog.
    ASSERT_EQ(prompts.maintenanceOpened, 1);
    EXPECT_EQ(prompts.maintenance->title, reply.expectedTitle);
    EXPECT_EQ(prompts.maintenance->message, reply.expectedMessage);
    EXPECT_FALSE(maintenance->isChecking());
}

// The dialog falls back to these texts when the reply has no usable title or message: an empty
// body, a body that is not JSON, or a title of blanks only.
const QString kDefaultTitle = QStringLiteral("System Maintenance");
const QString kDefaultMessage =
    QStringLiteral("The system is currently undergoing maintenance. Please try again later.");

// The rows cover how status and body combine. A 200 enters through `enabled` under `data`. The 403
// enters although its body says false, and its title of two spaces counts as missing. The 503 rows
// enter without a readable body. The 504 row takes its message from the error body, where a plain
// string works as well as an object keyed by language.
INSTANTIATE_TEST_SUITE_P(
    Replies, MaintenanceReplyTest,
    ::testing::Values(
        EnteringReply{
            "status200Enabled", 200,
            R"({"success":true,"data":{"enabled":true,"title":"Upgrade","message":{"en":"Back at noon","vi":"Trở lại"}}})",
            QStringLiteral("Upgrade"), QStringLiteral("Back at noon")},
        EnteringReply{"status503EmptyBody", 503, "", kDefaultTitle, kDefaultMessage},
        EnteringReply{"status403SaysDisabled", 403, R"({"enabled":false,"title":"  "})", kDefaultTitle,
                      kDefaultMessage},
        EnteringReply{"status503NotJson", 503, "<html>down</html>", kDefaultTitle, kDefaultMessage},
        EnteringReply{"status504ErrorBodyEnabled", 504, R"({"data":{"enabled":true,"message":"Plain text"}})",
                      kDefaultTitle, QStringLiteral("Plain text")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MaintenanceTest, RecheckEverySixtySecondsOnlyWhileActiveThenLeaveWithBackOnline)
{
    routes().setMaintenanceOn(QStringLiteral("Upgrade"), QStringLiteral("Back soon"));
    check();
    ASSERT_TRUE(maintenance->isMaintenanceActive());
    ASSERT_EQ(checks(), 1);

    // 59999 ms must send nothing and one more must send the second request, which pins the
    // interval at exactly 60000 ms.
    clock.advance(59999);
    EXPECT_EQ(checks(), 1);
    clock.advance(1);
    ASSERT_TRUE(waitForRequests(QStringLiteral("maintenance"), 2));
    // The request is logged before its reply is handled. Without this second wait the lines below
    // could still read the state from before the re-check.
    ASSERT_TRUE(waitUntil([&] { return !maintenance->isChecking(); }));
    EXPECT_TRUE(maintenance->isMaintenanceActive());
    EXPECT_EQ(prompts.maintenanceOpened, 1) << "the open dialog is not opened twice";

    routes().setMaintenanceOff();
    // A full interval after the re-check the timer fires again, so the periodic check goes on
    // after a reply that keeps maintenance active. This third request gets the disabled reply.
    clock.advance(60000);
    ASSERT_TRUE(waitForRequests(QStringLiteral("maintenance"), 3));
    ASSERT_TRUE(waitUntil([&] { return !maintenance->isMaintenanceActive() && !maintenance->isChecking(); }));

    EXPECT_FALSE(maintenance->isPeriodicCheckRunning());
    EXPECT_FALSE(maintenance->isDialogShowing());
    EXPECT_FALSE(prompts.isMaintenanceOpen());
    // Guards the notes.last() calls below, which need at least one note.
    ASSERT_EQ(prompts.count(QStringLiteral("success")), 1);
    EXPECT_EQ(prompts.notes.last().title, QStringLiteral("Success"));
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("System is now back online."));
    EXPECT_EQ(refreshes, 1);

    // Three intervals pass at once, so a timer left running would have had time to fire.
    clock.advance(180000);
    // A re-check would be under way from its timer on, until its reply came,
    // which is after the service logged it.
    ASSERT_TRUE(waitUntil([&] { return !maintenance->isChecking() && client->requestsInFlight() == 0; }));
    EXPECT_EQ(checks(), 3) << "no re-check once maintenance is over";
}

TEST_F(MaintenanceTest, DisabledReplyWhileNotActiveShowsNothing)
{
    routes().setMaintenanceOff();
    // The disabled status is still returned to the caller. There is no success note and no
    // refresh, because those belong to leaving maintenance and this service never entered it.
    const auto result = check();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->enabled);
    EXPECT_TRUE(prompts.notes.isEmpty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(maintenance->isPeriodicCheckRunning());
}

// With the clock at 0 the first check sends. At 5 s an unforced one is held, and a forced one
// sends the second request. At 15 s, exactly 10 s after the forced check, an unforced one passes
// again, so the limit itself no longer throttles.
TEST_F(MaintenanceTest, ThrottleHoldsUnforcedChecksForTenSecondsOnlyWhileNotActive)
{
    routes().setMaintenanceOff();
    check();
    clock.advance(5000);
    check();
    EXPECT_EQ(checks(), 1) << "the second unforced check within 10 s sends nothing";
    check(true);
    EXPECT_EQ(checks(), 2) << "forced checks are never throttled";
    clock.advance(10000);
    check();
    EXPECT_EQ(checks(), 3);

    // While active the throttle is off: every trigger reaches the service.
    routes().setMaintenanceOn();
    // Forced, because no time has passed since the check above and an unforced one would be held
    // before it could learn that maintenance began.
    check(true);
    ASSERT_TRUE(maintenance->isMaintenanceActive());
    clock.advance(1000);
    check();
    clock.advance(1000);
    check();
    // Three from before, the forced one that entered, and two unforced ones a second apart.
    EXPECT_EQ(checks(), 6);
}

TEST_F(MaintenanceTest, CheckWhileOneRunsReturnsThePreviousStatusAtOnce)
{
    // Entering first gives lastStatus() a value that the overlapping check can return.
    enter();
    const std::optional<MaintenanceModel> previous = maintenance->lastStatus();
    service().setStalled(QStringLiteral("maintenance"));
    // Started with launch() and not run(), since its reply is held back and waiting for its end
    // here would block. A stalled count of 1 shows the request has arrived.
    auto first = launch(maintenance->checkMaintenanceStatus(true));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_TRUE(maintenance->isChecking());

    auto second = launch(maintenance->checkMaintenanceStatus(true));
    ASSERT_TRUE(second->done) << "a check during a running one does not wait";
    // Tests both layers of the optional before the next line dereferences them.
    ASSERT_TRUE(second->value && *second->value);
    EXPECT_EQ(**second->value, *previous);
    // One request from enter() and one from the stalled check; the overlapping check sent none.
    EXPECT_EQ(checks(), 2);

    service().setStalled(QStringLiteral("maintenance"), false);
    // Answers the held request with 503 so the first check can finish and clear isChecking()
    // before the fixture is torn down.
    service().releaseStalled(503);
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_FALSE(maintenance->isChecking());
}

TEST_F(MaintenanceTest, ServiceGoneDuringACheckEndsTheCheck)
{
    service().setStalled(QStringLiteral("maintenance"));
    auto pending = launch(maintenance->checkMaintenanceStatus(true));
    // Waits until the request is held by the local service, so the check is suspended on its reply
    // when the service is destroyed.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // The coroutine outlives the object it was started on. It has to end with CancelledError at
    // its waiting point, because resuming its body would touch members that are gone.
    maintenance.reset();
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_TRUE(pending->errorAs<CancelledError>()) << "ended where it waited, not resumed";
    service().setStalled(QStringLiteral("maintenance"), false);
    service().releaseStalled(503);
    // A 503 handled by a live service would have opened the dialog, so a count of 0 shows the
    // check did not carry on.
    EXPECT_EQ(prompts.maintenanceOpened, 0);
}

TEST_F(MaintenanceTest, NoReplyChangesNothing)
{
    enter();
    // Kept in a local so that the port goes on refusing connections through the check. The client
    // then gets no HTTP reply at all, unlike a 503, which is a reply and has a meaning.
    const RefusingPort closed;
    client->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.port()))); // nothing listens there
    // check() also expects no error, so the failed connection has to be caught inside the service
    // and turned into the earlier status.
    const auto result = check(true);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->enabled) << "the previous status is returned";
    EXPECT_TRUE(maintenance->isMaintenanceActive());
    EXPECT_TRUE(log.has(QStringLiteral("[MAINTENANCE_DEBUG] Check error: ")));
}

// The returned model and the service's state may differ. The caller gets the 504 body's `enabled`
// as false, yet the service stays active, keeps its timer and shows no success note. In the reply
// table a 403 with the same flag came back as enabled.
TEST_F(MaintenanceTest, ErrorReplyThatSaysDisabledDoesNotLeave)
{
    enter();
    routes().setMaintenanceReply(504, R"({"enabled":false})");
    const auto result = check(true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->enabled);
    EXPECT_TRUE(maintenance->isMaintenanceActive()) << "only an accepted reply leaves maintenance";
    EXPECT_TRUE(maintenance->isPeriodicCheckRunning());
    EXPECT_EQ(prompts.count(QStringLiteral("success")), 0);
}

// The body has no `enabled` field, which reads as disabled. Since this reply is accepted, it ends
// maintenance and shows the success note, unlike the 504 above.
TEST_F(MaintenanceTest, NotFoundWithObjectBodyIsAnAcceptedDisabledReply)
{
    enter();
    routes().setMaintenanceReply(404, R"({"message":"no such thing"})");
    check(true);
    EXPECT_FALSE(maintenance->isMaintenanceActive());
    EXPECT_EQ(prompts.count(QStringLiteral("success")), 1);
}

TEST_F(MaintenanceTest, SendsTheStoredTokenOrTheIdentityTokenAndAcceptJson)
{
    routes().setMaintenanceOff();
    maintenance->setIdTokenSource(
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("id-token"); });
    // Nothing is stored yet, so this check falls back to the identity token. The next one finds a
    // stored token, which takes precedence although the source is still set.
    check(true);
    store.write(QStringLiteral("token"), QStringLiteral("stored-token"));
    check(true);
    const auto requests = service().requestsTo(QStringLiteral("maintenance"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer id-token"));
    EXPECT_EQ(requests[1].header("Authorization"), QByteArray("Bearer stored-token"));
    EXPECT_EQ(requests[1].header("Accept"), QByteArray("application/json"));
    EXPECT_FALSE(log.has(QStringLiteral("stored-token"))) << "the token never reaches the log";

    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception therefore comes out when the task is awaited and not from the call itself.
    maintenance->setIdTokenSource([]() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("identity client down");
        co_return std::nullopt;
    });
    // With a stored token present the failing source would not decide the header, so the token has
    // to go first.
    store.remove(QStringLiteral("token"));
    check(true);
    // A failing identity source costs the check only its header: the request still goes out, and
    // check() has seen no error.
    EXPECT_FALSE(service().requestsTo(QStringLiteral("maintenance")).last().hasHeader("Authorization"));
}

TEST_F(MaintenanceTest, WithoutAStoreOfItsOwnTheContainersStoreGivesTheToken)
{
    // The process-wide store holds no such token: only the container's can send it.
    ASSERT_NE(KeyValueStore::instance().read(QStringLiteral("token")).toString(), QStringLiteral("container-token"));
    container.lazyPutShared<KeyValueStore>([this] { return &store; });
    store.write(QStringLiteral("token"), QStringLiteral("container-token"));
    // Built without the store argument, so it has to look the store up in the container. The
    // fixture's own service sends nothing in this test, which is why one request is expected
    // below.
    MaintenanceService own(container, client.get());
    routes().setMaintenanceOff();
    auto outcome = run(own.checkMaintenanceStatus(true));
    EXPECT_FALSE(outcome->error);
    const auto requests = service().requestsTo(QStringLiteral("maintenance"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer container-token"));
}

TEST_F(MaintenanceTest, GateRefusesOtherCallsAndTheClientStartsAForcedCheck)
{
    // Connects the client to this service: from here on, failed calls can start a check and an
    // active maintenance can refuse calls.
    maintenance->installNetworkHooks();
    service().setMaintenance(Maintenance::Unavailable);

    // A call failing with 503 starts a forced check beside the caller.
    RequestOptions open;
    open.authorize = false;
    auto failed = run(client->get(QStringLiteral("ai-addons/list-addons"), open));
    ASSERT_TRUE(failed->error);
    // The call's failure does not wait for the check it starts, so both its result and its end
    // have to be awaited.
    ASSERT_TRUE(waitUntil([&] { return maintenance->isMaintenanceActive() && !maintenance->isChecking(); }));
    EXPECT_EQ(prompts.maintenanceOpened, 1);

    // While active, other calls are refused before any traffic and the
    // dialog, closed meanwhile by a route change, is shown again.
    const int before = int(service().requestLog().size());
    prompts.closeMaintenanceDialog();
    // The service may notice the close later than the prompts do. A call refused before that would
    // find the dialog still marked as showing, and the opened count would stay at 1.
    ASSERT_TRUE(waitUntil([&] { return !maintenance->isDialogShowing(); }));
    auto refused = run(client->get(QStringLiteral("ai-addons/quota"), open));
    ASSERT_TRUE(refused->error);
    // An unchanged log size shows that the call failed on the client's side and never reached the
    // local service.
    EXPECT_EQ(int(service().requestLog().size()), before);
    EXPECT_EQ(prompts.maintenanceOpened, 2);
    EXPECT_TRUE(maintenance->isDialogShowing());

    maintenance->ensureModalShownIfActive(false);
    EXPECT_EQ(prompts.maintenanceOpened, 2) << "an open dialog is not opened twice";
    maintenance->ensureModalShownIfActive(true);
    EXPECT_EQ(prompts.maintenanceOpened, 3) << "a forced reopen shows it again";

    service().setMaintenance(Maintenance::Off);
    // The service's own check must get past the gate while maintenance is active; if it were
    // refused too, maintenance could not end through a reply.
    check(true);
    EXPECT_FALSE(maintenance->isMaintenanceActive());
    auto allowed = run(client->get(QStringLiteral("health"), open));
    EXPECT_FALSE(allowed->error);
}

TEST_F(MaintenanceTest, CheckAgainWhileStillActiveKeepsTheDialogAndWarns)
{
    enter();
    ASSERT_TRUE(prompts.onCheckAgain);
    // The callback gives back nothing to wait for, so the error note is the sign that its check
    // has ended. The routes still report maintenance from enter().
    prompts.onCheckAgain();
    ASSERT_TRUE(waitUntil([&] { return prompts.count(QStringLiteral("error")) == 1; }));
    EXPECT_EQ(checks(), 2);
    EXPECT_EQ(prompts.notes.last().title, QStringLiteral("System Maintenance"));
    EXPECT_EQ(prompts.notes.last().message,
              QStringLiteral("The system is still under maintenance. Please try again later."));
    EXPECT_TRUE(prompts.isMaintenanceOpen());
    EXPECT_EQ(prompts.maintenanceOpened, 1);

    // Calls the exit action set in SetUp, which does not suspend, so the count is already up on
    // the next line.
    prompts.onExit();
    EXPECT_EQ(exits, 1);
}

TEST_F(MaintenanceTest, WithoutOverlayTheDialogWaitsForTheNextFrame)
{
    prompts.overlay = false;
    routes().setMaintenanceOn();
    check();
    // Maintenance has begun but there is nowhere to show the dialog, so opening is put off and not
    // dropped.
    EXPECT_EQ(prompts.maintenanceOpened, 0);
    prompts.overlay = true;
    // No second check is made: running the event loop is enough for the service to see the overlay
    // and open the dialog.
    ASSERT_TRUE(waitUntil([&] { return prompts.maintenanceOpened == 1; }));
}

TEST_F(MaintenanceTest, DialogShowsTheEndTimeOnlyWhenItParses)
{
    routes().setMaintenanceOn(QString(), QStringLiteral("Soon"), QStringLiteral("2026-03-01T10:30:00Z"));
    check();
    ASSERT_TRUE(prompts.maintenance);
    ASSERT_TRUE(prompts.maintenance->endText);
    // The end time is shown in the machine's own zone, so the expected text is built by the same
    // conversion. At UTC+7, for example, 10:30 UTC reads 01/03/2026 17:30.
    EXPECT_EQ(*prompts.maintenance->endText,
              QStringLiteral("Estimated completion: ") + QDateTime(QDate(2026, 3, 1), QTime(10, 30), Qt::UTC)
                                                             .toLocalTime()
                                                             .toString(QStringLiteral("dd/MM/yyyy HH:mm")));

    routes().setMaintenanceOn(QString(), QStringLiteral("Soon"), QStringLiteral("not a date"));
    // An open dialog is not opened again, so it has to be closed for the next check to build new
    // content without the unreadable end time.
    prompts.closeMaintenanceDialog();
    ASSERT_TRUE(waitUntil([&] { return !maintenance->isDialogShowing(); }));
    check(true);
    ASSERT_EQ(prompts.maintenanceOpened, 2);
    EXPECT_FALSE(prompts.maintenance->endText);
}

TEST(LifecyclePromptsFallbackTest, MaintenanceDialogOnlyClosesByItsOwner)
{
    LifecyclePrompts fallback;
    EXPECT_FALSE(fallback.hasOverlay()) << "no navigator yet";
    // Constructing the navigator is all it takes for hasOverlay() to turn true.
    Navigator navigator(ServiceContainer::instance());
    EXPECT_TRUE(fallback.hasOverlay());

    MaintenanceDialogContent content;
    content.title = QStringLiteral("System Maintenance");
    content.message = QStringLiteral("Back soon");
    content.exitText = QStringLiteral("Exit app");
    content.checkAgainText = QStringLiteral("Check again");
    int checksAgain = 0;
    // The task stays suspended for as long as the dialog is open, so it is launched and not run to
    // its end. The callbacks refer to locals of this test, which is why the task is awaited at the
    // bottom.
    auto open = launch(fallback.openMaintenanceDialog(
        content, [] {}, [&] { ++checksAgain; }));
    // The prompts do not hand out the dialog, so it is looked up as a visible top-level QDialog.
    QDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QDialog*>(widget); found && found->isVisible())
            dialog = found;
    ASSERT_NE(dialog, nullptr);

    // QDialog by default rejects itself on Escape and hides on close(), so both paths have to be
    // blocked. Handling the pending events brings out a close that was only queued.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    dialog->close();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible()) << "Escape and the close button leave it open";
    EXPECT_FALSE(open->done);

    // The button is found by the text set in `content`. If no button carried it, the count below
    // would stay 0 and the test would fail.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Check again"))
            button->click();
    EXPECT_EQ(checksAgain, 1);
    EXPECT_TRUE(dialog->isVisible()) << "its buttons do not close it";

    // Closing through the prompts is the one way out tried here that works, and it also lets the
    // waiting task finish.
    EXPECT_TRUE(fallback.closeMaintenanceDialog());
    ASSERT_TRUE(waitUntil([&] { return open->done; }));
}

TEST(MaintenanceModelTest, ParsesAndLocalizes)
{
    const MaintenanceModel utc = MaintenanceModel::fromJson(
        QJsonDocument::fromJson(
            R"({"enabled":true,"title":7,"message":{"en":"English","vi":""},"end_at":"2026-03-01T10:30:00Z"})")
            .object());
    EXPECT_TRUE(utc.enabled);
    // A title that is a JSON number is turned into text and not dropped.
    EXPECT_EQ(utc.title, QStringLiteral("7"));
    // Language codes match regardless of case: "EN" finds the entry "en".
    EXPECT_EQ(utc.getLocalizedMessage(QStringLiteral("EN")), QStringLiteral("English"));
    EXPECT_EQ(utc.getLocalizedMessage(QStringLiteral("vi")), QStringLiteral("English")) << "empty entries are skipped";
    ASSERT_TRUE(utc.endAt);
    // The parsed UTC time is already converted to local time in the model.
    EXPECT_EQ(utc.endAt->timeSpec(), Qt::LocalTime);

    const MaintenanceModel only = MaintenanceModel::fromJson(
        QJsonDocument::fromJson(R"({"enabled":"true","message":{"vi":"Tiếng Việt","en":"English"},"end_at":"soon"})")
            .object());
    EXPECT_FALSE(only.enabled) << "only the JSON value true enables";
    // There is no entry for this code, and the Vietnamese text wins although an English one
    // exists. QJsonObject keeps its keys sorted, with "en" before "vi", so the result is not
    // simply the first entry.
    EXPECT_EQ(only.getLocalizedMessage(QStringLiteral("ZH")), QStringLiteral("Tiếng Việt"));
    // An unreadable date leaves the field empty, and the formatted end time is then empty as well.
    EXPECT_FALSE(only.endAt);
    EXPECT_FALSE(only.getFormattedEndTime());

    const MaintenanceModel plain =
        MaintenanceModel::fromJson(QJsonDocument::fromJson(R"({"message":"For everyone"})").object());
    // A message given as a plain string serves each of these languages.
    for (const char* code : {"vi", "en", "zh"})
        EXPECT_EQ(plain.getLocalizedMessage(QString::fromLatin1(code)), QStringLiteral("For everyone"));

    EXPECT_EQ(MaintenanceModel{}.getLocalizedMessage(QStringLiteral("en")), QString());
}

} // namespace
