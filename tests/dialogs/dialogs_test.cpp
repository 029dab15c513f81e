/*
 * Checks the rules of the loaders and dialogs by opening them on a real navigator, pressing their
 * buttons and comparing the names on the route stack. The Leaving tests add a store, a session and
 * one FakeWork that plays every work tracker and logs the cancellations in the order they arrive.
 * Trackers are found through a ServiceContainer, so a test registers them before it asks whether
 * leaving needs a warning. Steps that run as coroutines after a button press get their time from
 * clock.advance(), so the log is read after that call.
 */
#include "common/widgets/z_text_form_field.h"
#include "core/shell_services.h"
#include "dialog_test_support.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "tests/support/temp_dir.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/popup_bindings.h"
#include "utils/popups/work_activity.h"
#include "utils/popups/z_popup_dialog.h"
#include "utils/storage/key_value_store.h"

#include <QJsonObject>

using namespace zarvi;

namespace {

class Dialogs : public test::PopupFixture {};

// ---- Loading indicator ------------------------------------------------------

TEST_F(Dialogs, OneLoadingIndicatorAtATime)
{
    ZFullScreenLoader::popUpCircular();
    // While one loader is open, further requests of either kind are dropped. The stack therefore
    // holds the first ZCircularLoader and no ZLoadingDialog.
    ZFullScreenLoader::popUpCircular();
    ZFullScreenLoader::openLoadingDialog(QStringLiteral("never shown"));
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZCircularLoader"}));
    EXPECT_TRUE(ZFullScreenLoader::isLoaderOpen());
    ZFullScreenLoader::stopLoading();
    EXPECT_EQ(routeNames(), QStringList{"/"});
    EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
    // A stop with nothing open leaves the screen as it is.
    ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("OK"), QString(), QStringLiteral("d"));
    // A stop that simply popped the top route would take this dialog away.
    ZFullScreenLoader::stopLoading();
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZPopupDialog"}));
}

// The loader is taken out from the middle of the stack: three routes become two, and the dialog
// above keeps its place and its open state.
TEST_F(Dialogs, StoppingTheLoaderUnderADialogClosesTheLoaderAndKeepsTheDialog)
{
    ZFullScreenLoader::openLoadingDialog(QStringLiteral("Logging you in..."));
    const ZDialogRef dialog =
        ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("OK"), QString(), QStringLiteral("above"));
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZLoadingDialog", "ZPopupDialog"}));
    ZFullScreenLoader::stopLoading();
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZPopupDialog"}));
    EXPECT_TRUE(dialog.isOpen());
    // And a loader opened again works.
    ZFullScreenLoader::popUpCircular();
    // Shows that the stop also cleared the flag; with a stale flag this second loader would be
    // dropped.
    EXPECT_TRUE(ZFullScreenLoader::isLoaderOpen());
}

// back() removes the loader without stopLoading(). The open flag has to follow the route, or no
// loader could be shown again.
TEST_F(Dialogs, ALoaderThatLeftTheStackOtherwiseFreesTheFlag)
{
    ZFullScreenLoader::popUpCircular();
    ASSERT_TRUE(navigator->back());
    EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
    ZFullScreenLoader::popUpCircular();
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZCircularLoader"}));
}

TEST_F(Dialogs, TheLoaderRefusesEscapeAndClicksOutside)
{
    ZFullScreenLoader::popUpCircular();
    escape();
    clickOutside();
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZCircularLoader"}));
}

// ---- Common dialog -------------------------------------------------------------

TEST_F(Dialogs, BarrierDismissibleDecidesClickOutsideAndEscape)
{
    // With true, Escape alone must close the dialog. With false, Escape and the click outside are
    // both refused, and the button's handler has to close it.
    for (bool dismissible : {true, false}) {
        SCOPED_TRACE(dismissible);
        ZPopupDialogOptions options;
        options.barrierDismissible = dismissible;
        // The handler gets the dialog's reference and closes it itself, since a press alone does
        // not.
        const ZDialogRef dialog = ZFullScreenLoader::openPopupDialog(
            nullptr, [](const ZDialogRef& d) { d.close(QStringLiteral("pressed")); }, QStringLiteral("OK"),
            QStringLiteral("sub"), QStringLiteral("t"), options);
        escape();
        EXPECT_EQ(dialog.isOpen(), !dismissible);
        if (dialog.isOpen()) {
            clickOutside();
            EXPECT_TRUE(dialog.isOpen());
            press(QStringLiteral("primaryButton"));
        }
        EXPECT_FALSE(dialog.isOpen());
    }
}

TEST_F(Dialogs, ButtonsDoNotCloseByThemselvesAndTheResultIsTheClosingValue)
{
    int presses = 0;
    ZPopupDialogOptions options{.onPressSecondaryButton = [&](const ZDialogRef&) { ++presses; },
                                .secondaryText = QStringLiteral("Cancel")};
    // The task starts at once, so the dialog is already open for the presses below. It finishes
    // with the value handed to close(), here 7.
    auto task = ZFullScreenLoader::basePopupDialog(
        nullptr, [](const ZDialogRef& d) { d.close(7); }, QStringLiteral("OK"), QString(), QStringLiteral("t"),
        options);
    press(QStringLiteral("secondaryButton"));
    EXPECT_EQ(presses, 1);
    // Home page and dialog: the secondary handler only counted the press, so the dialog is still
    // there.
    EXPECT_EQ(routeNames().size(), 2);
    press(QStringLiteral("primaryButton"));
    EXPECT_EQ(routeNames(), QStringList{"/"});
    // Waited for after the closing press. Waiting earlier would block, with nobody left to press
    // the button.
    QVariant result = QCoro::waitFor(std::move(task));
    EXPECT_EQ(result.toInt(), 7);
}

// The secondary button is not merely hidden without its text; it is not built at all, so the
// lookup finds nothing.
TEST_F(Dialogs, PrimaryStandsAloneWithoutSecondaryText)
{
    ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("OK"), QString(), QStringLiteral("t"));
    EXPECT_NE(button(QStringLiteral("primaryButton")), nullptr);
    EXPECT_EQ(button(QStringLiteral("secondaryButton")), nullptr);
}

TEST_F(Dialogs, ClosingADialogUnderAnotherClosesThatOne)
{
    const ZDialogRef lower = ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("A"), QString(), "lower");
    ZPopupDialogOptions options;
    // A name of its own, since both dialogs would otherwise carry the same default route name.
    options.routeName = QStringLiteral("upper");
    const ZDialogRef upper =
        ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("B"), QString(), "upper", options);
    // The reference decides which dialog closes, not the position on the stack.
    ZFullScreenLoader::closeDialog(lower);
    EXPECT_FALSE(lower.isOpen());
    EXPECT_TRUE(upper.isOpen());
    EXPECT_FALSE(lower.close()); // already gone
}

// Needs no navigator, so it runs without the fixture. segments() cuts a text into runs, flagged
// true for an address, and build() turns such a text into a label.
TEST(DialogSubText, MaskedAddressesStandOut)
{
    using S = ZDialogSubText;
    struct Case {
        QString text;
        QList<ZSubTextSegment> expected;
    };
    // The first case leaves the comma outside the address. The second starts and ends with an
    // address and must give no empty runs. The last two are not addresses: one has spaces around
    // the @, the other no dot after it.
    const QList<Case> cases = {
        {QStringLiteral("We sent a code to jo***n@mail.com, check it."),
         {{QStringLiteral("We sent a code to "), false},
          {QStringLiteral("jo***n@mail.com"), true},
          {QStringLiteral(", check it."), false}}},
        {QStringLiteral("a@b.io and c.d+e@x.org"),
         {{QStringLiteral("a@b.io"), true}, {QStringLiteral(" and "), false}, {QStringLiteral("c.d+e@x.org"), true}}},
        {QStringLiteral("no address @ here"), {{QStringLiteral("no address @ here"), false}}},
        {QStringLiteral("name@host"), {{QStringLiteral("name@host"), false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::segments(c.text), c.expected) << c.text.toStdString();

    // Parent of the widgets built below; it deletes the label when the test ends.
    QWidget parent;
    auto* label = qobject_cast<QLabel*>(S::build(QStringLiteral("Sent to **@x.com <b>"), &parent));
    ASSERT_NE(label, nullptr);
    // The colour needs rich text, which is why the rest of the text has to be escaped: an
    // unescaped <b> would be taken as a tag and vanish from the label.
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("color:#FFFFFF\">**@x.com</span>")));
    EXPECT_TRUE(label->text().contains(QStringLiteral("&lt;b&gt;"))); // the rest stays text
    // Numbers, nothing and empty texts show nothing.
    EXPECT_EQ(S::build(QVariant(3), &parent), nullptr);
    EXPECT_EQ(S::build(QVariant(), &parent), nullptr);
    EXPECT_EQ(S::build(QString(), &parent), nullptr);
    // A ready-made widget is handed back as it is, the same pointer and not a copy or a wrapper.
    auto* element = new QLabel;
    EXPECT_EQ(S::build(QVariant::fromValue<QWidget*>(element), &parent), element);
}

// ---- Leaving while work runs ------------------------------------------------------

struct FakeWork final : EditorJobActivity, ApplyQueueActivity, AddonJobActivity, ExportQueueActivity, QuotaRefresh {
    // The tests set these numbers directly; the interface methods below just report them.
    int editor = 0, waiting = 0, addon = 0;
    bool exporting = false;
    // One log for all the interfaces, so the order between different trackers can be compared.
    QStringList calls;
    bool failCancel = false;
    int editorJobsInFlight() const override { return editor; }
    int waitingCount() const override { return waiting; }
    int addonJobsInFlight() const override { return addon; }
    bool hasActiveWork() const override { return exporting; }
    QCoro::Task<> cancelQueueAndActiveProcesses() override
    {
        // Logged before the failure, so a cancellation that throws still leaves its trace.
        calls << QStringLiteral("queue");
        // Thrown inside a coroutine, so the exception is kept in the task and comes out where the
        // caller awaits it.
        if (failCancel)
            throw std::runtime_error("broker gone");
        // Reached only on success; after a failure the items are still waiting.
        waiting = 0;
        co_return;
    }
    QCoro::Task<> cancelAllActiveProcesses() override
    {
        calls << QStringLiteral("addon");
        co_return;
    }
    QCoro::Task<> cancelAllActive() override
    {
        calls << QStringLiteral("exports");
        exporting = false;
        co_return;
    }
    QCoro::Task<> fetchQuota(bool force) override
    {
        // The mark tells a forced refresh from a plain one. The leave tests expect \"quota\", the
        // plain one.
        calls << (force ? QStringLiteral("quota!") : QStringLiteral("quota"));
        co_return;
    }
};

// Refers to a store it does not own, so the store has to outlive it.
struct FakeSession final : SessionState {
    explicit FakeSession(KeyValueStore& s) : store(s) {}
    KeyValueStore& store;
    bool isSigningOut() const override { return false; }
    KeyValueStore& sessionStore() const override { return store; }
    QCoro::Task<> checkSession() override { co_return; }
};

// Fixture for the warnings before leaving. Nothing is registered by SetUp, so each test chooses
// which trackers and whether a session exist.
class Leaving : public test::PopupFixture {
protected:
    void SetUp() override
    {
        PopupFixture::SetUp();
        // An ASSERT here stops the test before its body, since nothing can sign in without an open
        // store.
        ASSERT_TRUE(store.open(dir.path()));
    }
    // Registers the shared FakeWork under one interface. The find() that follows is needed: an
    // entry that is registered but not yet created counts as idle, so without it the work would go
    // unseen.
    template <class I>
    void registerAs()
    {
        ServiceContainer::instance().lazyPutShared<I>([this] { return static_cast<I*>(&work); });
        (void)ServiceContainer::instance().find<I>();
    }
    void registerAll()
    {
        registerAs<EditorJobActivity>();
        registerAs<ApplyQueueActivity>();
        registerAs<AddonJobActivity>();
        registerAs<ExportQueueActivity>();
        registerAs<QuotaRefresh>();
    }
    // The session counts as signed in by the \"currentUser\" record in its store, so the record is
    // written or removed here. The session is registered in both cases; a test for no session must
    // not call this.
    void signIn(bool signedIn)
    {
        ServiceContainer::instance().lazyPutShared<SessionState>([this] { return &session; });
        if (signedIn)
            store.write(QStringLiteral("currentUser"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u")}});
        else
            store.remove(QStringLiteral("currentUser"));
    }
    // The order of these members matters: the store closes before its folder goes, and the session
    // binds to a store that already exists.
    test::TempDir dir;
    KeyValueStore store;
    FakeSession session{store};
    FakeWork work;
};

// Each case asks twice about the same state, first without exports and then with them counted.
TEST_F(Leaving, ShouldWarnBeforeLeaveDecidesInOrder)
{
    struct Case {
        const char* name;
        std::optional<bool> signedIn; // none: no session registered
        int editor, waiting, addon;
        bool exporting;
        // The expected answers for the default call and for the call with true.
        bool withoutExport, withExport;
    };
    // A signed-out user is not warned, even with one editor job, three waiting items, two add-on
    // jobs and an export. Without a session service the work decides alone, so one editor job is
    // enough. An export by itself warns just when the caller asks for exports too.
    const Case cases[] = {
        {"idle", true, 0, 0, 0, false, false, false},
        {"signed out with queued items", false, 1, 3, 2, true, false, false},
        {"no session service, editor job", std::nullopt, 1, 0, 0, false, true, true},
        {"waiting applies", true, 0, 2, 0, false, true, true},
        {"add-on job", true, 0, 0, 1, false, true, true},
        {"only a 4K or local export", true, 0, 0, 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the session of the case before; the third case needs a container that has none.
        ServiceContainer::instance().clear();
        registerAll();
        if (c.signedIn)
            signIn(*c.signedIn);
        work.editor = c.editor;
        work.waiting = c.waiting;
        work.addon = c.addon;
        work.exporting = c.exporting;
        EXPECT_EQ(ZFullScreenLoader::shouldWarnBeforeLeave(ServiceContainer::instance()), c.withoutExport);
        EXPECT_EQ(ZFullScreenLoader::shouldWarnBeforeLeave(ServiceContainer::instance(), true), c.withExport);
    }
}

// The question looks only at trackers that exist already. Running the factory just to learn that
// there is no work would create the service, which the flag would show.
TEST_F(Leaving, TrackersNeverCreatedCountAsIdleAndAreNotCreated)
{
    bool created = false;
    ServiceContainer::instance().lazyPut<ApplyQueueActivity>([&]() -> ApplyQueueActivity* {
        created = true;
        return nullptr;
    });
    EXPECT_FALSE(ZFullScreenLoader::shouldWarnBeforeLeave(ServiceContainer::instance(), true));
    EXPECT_FALSE(created);
}

// Guards against a lookup in the program's container where the caller handed in another one.
TEST_F(Leaving, TheWorkAskedAboutIsTheOneOfTheContainerHandedIn)
{
    // The program's container holds no work; the container handed in does.
    ServiceContainer own;
    own.lazyPutShared<ApplyQueueActivity>([this] { return static_cast<ApplyQueueActivity*>(&work); });
    own.lazyPutShared<QuotaRefresh>([this] { return static_cast<QuotaRefresh*>(&work); });
    (void)own.find<ApplyQueueActivity>();
    (void)own.find<QuotaRefresh>();
    // Puts a LeaveConfirmation into this container, bound to the work found there.
    installPopups(own);
    LeaveConfirmation& confirmation = own.find<LeaveConfirmation>();
    struct Case {
        int waiting;
        bool handedIn, program, installed;
    };
    // With three items waiting, the handed-in container and its confirmation say yes, while the
    // program's container still says no.
    for (const Case c : {Case{0, false, false, false}, Case{3, true, false, true}}) {
        SCOPED_TRACE(c.waiting);
        work.waiting = c.waiting;
        EXPECT_EQ(ZFullScreenLoader::shouldWarnBeforeLeave(own), c.handedIn);
        EXPECT_EQ(ZFullScreenLoader::shouldWarnBeforeLeave(ServiceContainer::instance()), c.program);
        EXPECT_EQ(confirmation.shouldWarnBeforeLeave(false), c.installed);
    }

    int left = 0;
    ZFullScreenLoader::confirmLeaveAiProcessing(own, [&] { ++left; });
    press(QStringLiteral("secondaryButton"));
    // The cancellation runs as a coroutine after the press; this gives it the time to finish.
    clock.advance(10);
    EXPECT_EQ(work.calls, (QStringList{"queue", "quota"})) << "the handed-in container's queue is cancelled";
    EXPECT_EQ(left, 1);
}

// Opens the warning three times: the button to stay, Escape, and the button to leave. The count of
// 1 at the end shows that just the last one ran the callback.
TEST_F(Leaving, StayClosesWithoutCancellingLeaveCancelsThenLeaves)
{
    registerAll();
    work.waiting = 2;
    int left = 0;
    ZFullScreenLoader::confirmLeaveAiProcessing(ServiceContainer::instance(), [&] { ++left; });
    // The buttons are the reverse of what one might expect: leaving is the secondary one and
    // staying the primary.
    EXPECT_EQ(button(QStringLiteral("secondaryButton"))->text(), QStringLiteral("Leave"));
    press(QStringLiteral("primaryButton")); // Stay
    EXPECT_EQ(routeNames(), QStringList{"/"});
    EXPECT_TRUE(work.calls.isEmpty());

    ZFullScreenLoader::confirmLeaveAiProcessing(ServiceContainer::instance(), [&] { ++left; });
    escape(); // stays as well
    EXPECT_EQ(routeNames(), QStringList{"/"});

    ZFullScreenLoader::confirmLeaveAiProcessing(ServiceContainer::instance(), [&] { ++left; });
    press(QStringLiteral("secondaryButton"));
    clock.advance(10);
    EXPECT_EQ(routeNames(), QStringList{"/"});
    // The queue is cancelled before the quota is fetched, so the quota is asked for once the
    // queued work is gone.
    EXPECT_EQ(work.calls, (QStringList{"queue", "quota"}));
    EXPECT_EQ(left, 1);
}

// The queue's cancellation throws. The dialog still closes, but the leave callback must not run,
// because the work may be going on.
TEST_F(Leaving, AFailedCancellationKeepsTheUserInPlace)
{
    registerAll();
    work.failCancel = true;
    int left = 0;
    ZFullScreenLoader::confirmLeaveAiProcessing(ServiceContainer::instance(), [&] { ++left; });
    press(QStringLiteral("secondaryButton"));
    clock.advance(10);
    EXPECT_EQ(routeNames(), QStringList{"/"});
    EXPECT_EQ(left, 0);
}

// A click outside closes the first popup without signing out. The second is confirmed, which runs
// the callback once and leaves no dialog behind.
TEST_F(Leaving, LogoutAsksAndSignsOutOnConfirmOnly)
{
    int signedOut = 0;
    ZFullScreenLoader::logoutPopup([&] { ++signedOut; });
    clickOutside();
    EXPECT_EQ(signedOut, 0);
    ZFullScreenLoader::logoutPopup([&] { ++signedOut; });
    EXPECT_EQ(button(QStringLiteral("secondaryButton"))->text(), QStringLiteral("Cancel"));
    press(QStringLiteral("primaryButton"));
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(routeNames(), QStringList{"/"});
}

TEST_F(Leaving, ExportWarningCarriesTheCallersLeaveText)
{
    // The last argument replaces the usual text of the leave button, here with the English word
    // for logging out.
    ZFullScreenLoader::confirmLeaveExport(
        ServiceContainer::instance(), [] {}, t().general().logout());
    EXPECT_EQ(button(QStringLiteral("secondaryButton"))->text(), QStringLiteral("Logout"));
}

TEST_F(Leaving, ExportLeaveCancelsTheExportsThenAllWorkThenLeaves)
{
    // The shutdown service keeps state for the whole process, so a run by an earlier test must not
    // count here.
    AppShutdownService::resetForTests();
    registerAll();
    work.exporting = true;
    int left = 0;
    ZFullScreenLoader::confirmLeaveExport(ServiceContainer::instance(), [&] {
        // The callback writes to the same log as the trackers, so its place in the order can be
        // checked.
        work.calls << QStringLiteral("left");
        ++left;
    });
    press(QStringLiteral("secondaryButton"));
    // Advances by the service's own bound, the longest the cancellation may take, instead of a
    // number copied here.
    clock.advance(AppShutdownService::kCancelWorkBoundMs);
    EXPECT_EQ(routeNames(), QStringList{"/"});
    ASSERT_FALSE(work.calls.isEmpty());
    // Only the first and last entries are fixed: exports go first and leaving comes last. The
    // order of the trackers between them is left open.
    EXPECT_EQ(work.calls.first(), QStringLiteral("exports"));
    EXPECT_EQ(work.calls.last(), QStringLiteral("left"));
    EXPECT_EQ(left, 1);
}

// installPopups connects three separate places to the popups: the lifecycle prompts, the shell
// helpers and the network hooks. Each is used once here.
TEST_F(Dialogs, InstalledPromptsDrawTheServicesDialogsAndSnackBars)
{
    installPopups(ServiceContainer::instance());
    LifecyclePrompts& prompts = LifecyclePrompts::instance();
    EXPECT_TRUE(prompts.hasOverlay());
    UpdateDialogContent content;
    content.iconPath = QStringLiteral(":/zarvi/icons/refresh.svg");
    content.title = QStringLiteral("Update available");
    content.subText = QStringLiteral("1.22.0 is out.");
    content.primaryText = QStringLiteral("Update");
    content.onPrimary = [] { LifecyclePrompts::instance().closeUpdateDialog(); };
    prompts.openUpdateDialog(content);
    // A dialog opened above it stays when the update dialog closes itself.
    const ZDialogRef above = ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("OK"), QString(), "above");
    // Takes out the update dialog by itself, although it is not on top any more.
    prompts.closeUpdateDialog();
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZPopupDialog"}));
    EXPECT_TRUE(above.isOpen());
    // The shell helpers' and the REST client's snack bars reach the overlay.
    ShellServices::errorSnackBar(QStringLiteral("e"), QStringLiteral("m"));
    Network::hooks().successSnackBar(QStringLiteral("s"), QString());
    clock.advance(100);
    // One from the shell helpers and one from the network hooks, listed after the clock has moved.
    EXPECT_EQ(ZLoaders::notifications().size(), 2);
    EXPECT_NE(ServiceContainer::instance().findOrNull<LeaveConfirmation>(), nullptr);
    // These three hooks are process-wide and outlive the fixture, so the test clears them itself.
    LifecyclePrompts::install(nullptr);
    ShellServices::reset();
    Network::reset();
}

// ---- Maintenance, storage, collections -------------------------------------------

TEST_F(Dialogs, MaintenanceTakesTheLoadersPlaceAndOnlyItsOwnerClosesIt)
{
    ZFullScreenLoader::openLoadingDialog(QStringLiteral("Logging you in..."));
    MaintenanceModel status;
    // A title of blanks counts as missing, so the dialog shows the translated default checked
    // below.
    status.title = QStringLiteral("   ");
    int checks = 0;
    auto task = ZFullScreenLoader::openMaintenanceDialog(status, {}, [&] { ++checks; });
    // The loader is gone from the stack and its flag is clear, so a late stopLoading() cannot
    // touch the maintenance dialog.
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZMaintenanceDialog"}));
    EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
    QWidget* top = topWidget();
    EXPECT_EQ(top->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("System Maintenance"));
    // Escape, a click outside and the check button all leave it open; the button just runs its
    // callback, once.
    escape();
    clickOutside();
    press(QStringLiteral("primaryButton"));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(routeNames().size(), 2);
    ZFullScreenLoader::stopLoading(); // the flag is clear: nothing happens
    EXPECT_EQ(routeNames().size(), 2);
    EXPECT_TRUE(ZFullScreenLoader::closeMaintenanceDialog());
    EXPECT_EQ(routeNames(), QStringList{"/"});
}

TEST_F(Dialogs, LaterClosesTheNewerVersionDialogWithoutUpdating)
{
    int updates = 0;
    auto task = ZFullScreenLoader::openAddonVersionUpdateDialog(
        QStringLiteral("1.20.0"), [&] { ++updates; }, QStringLiteral("1.21.1"));
    press(QStringLiteral("secondaryButton"));
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(routeNames(), QStringList{"/"});
    // Operators and blanks are stripped and empty entries dropped: \">= 1.21.0\" gives 1.21.0,
    // \"^2.0.0 \" gives 2.0.0, and the entry of blanks adds nothing, not even a comma.
    EXPECT_EQ(ZFullScreenLoader::supportedVersionsText(
                  {QStringLiteral(">= 1.21.0"), QStringLiteral("^2.0.0 "), QStringLiteral("  ")}),
              QStringLiteral("1.21.0, 2.0.0"));
    // Stripping would leave nothing here, so the text is shown as it came.
    EXPECT_EQ(ZFullScreenLoader::supportedVersionsText({QStringLiteral(">=")}), QStringLiteral(">="));
}

// A second request while the dialog is open adds no route, so repeated checks cannot pile up
// dialogs.
TEST_F(Dialogs, OneStorageDialogAndItsButtonClosesBeforeTheAction)
{
    QStringList order;
    auto first = ZFullScreenLoader::showStorageExceededDialog(
        QStringLiteral("5 GB"),
        [&] { order << (routeNames().size() == 1 ? QStringLiteral("closed first") : QStringLiteral("still open")); },
        QStringLiteral("5.2 GB"));
    auto second = ZFullScreenLoader::showStorageExceededDialog(QStringLiteral("5 GB"), {}, QStringLiteral("5.3 GB"));
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZStorageExceededDialog"}));
    // Escape does not close this dialog; the test goes on with its button.
    escape();
    EXPECT_EQ(routeNames().size(), 2);
    press(QStringLiteral("primaryButton"));
    EXPECT_EQ(order, QStringList{"closed first"});
    EXPECT_FALSE(ZFullScreenLoader::isStorageDialogOpen());
    // A later check may raise it again.
    auto third = ZFullScreenLoader::showStorageExceededDialog(QStringLiteral("5 GB"), {}, QStringLiteral("6 GB"));
    // Closing has to clear the open flag, or the storage dialog could be shown once per run at
    // most.
    EXPECT_TRUE(ZFullScreenLoader::isStorageDialogOpen());
}

// Opens the dialog twice with the same log. The close button leaves the log empty; the primary one
// cancels the exports, then the queue, and navigates last.
TEST_F(Dialogs, ContinueToSavedImagesCancelsExportsThenWorkThenNavigates)
{
    FakeWork work;
    auto& c = ServiceContainer::instance();
    c.lazyPutShared<ExportQueueActivity>([&] { return static_cast<ExportQueueActivity*>(&work); });
    c.lazyPutShared<ApplyQueueActivity>([&] { return static_cast<ApplyQueueActivity*>(&work); });
    (void)c.find<ExportQueueActivity>();
    (void)c.find<ApplyQueueActivity>();
    auto stay = ZFullScreenLoader::showManageSavedImagesDialog(ServiceContainer::instance(), nullptr,
                                                               [&] { work.calls << QStringLiteral("nav"); });
    press(QStringLiteral("closeButton"));
    EXPECT_EQ(routeNames(), QStringList{"/"});
    EXPECT_TRUE(work.calls.isEmpty());
    auto go = ZFullScreenLoader::showManageSavedImagesDialog(ServiceContainer::instance(), nullptr,
                                                             [&] { work.calls << QStringLiteral("nav"); });
    press(QStringLiteral("primaryButton"));
    // Navigation waits for the cancellations, which go on as the clock moves.
    clock.advance(10);
    EXPECT_EQ(work.calls, (QStringList{"exports", "queue", "nav"}));
}

TEST_F(Dialogs, DeleteConfirmationCountsTheImages)
{
    int deleted = 0;
    ZFullScreenLoader::confirmDeleteSavedImagesPopup(3, [&] { ++deleted; });
    // Compared with the translation for a count of 3, so a change of wording does not break the
    // test but a wrong count does.
    EXPECT_EQ(topWidget()->findChild<QLabel*>(QStringLiteral("subText"))->text(),
              t().previewSetting().deleteImagesConfirmSubText({.count = 3}));
    press(QStringLiteral("primaryButton"));
    EXPECT_EQ(deleted, 1);
}

TEST_F(Dialogs, RenamePassesTheNameAsTypedAndCancelDeletesNothing)
{
    // One name equals the old one and the other is all blanks. Both reach the callback untouched,
    // so checking or trimming a name is the caller's task.
    for (const QString& typed : {QStringLiteral("Trip"), QStringLiteral("   ")}) {
        QStringList names;
        ZFullScreenLoader::changeCollectionNamePopup(QStringLiteral("Trip"), [&](const QString& n) { names << n; });
        topWidget()->findChild<ZTextFormField*>(QStringLiteral("collectionName"))->setText(typed);
        press(QStringLiteral("primaryButton"));
        EXPECT_EQ(names, QStringList{typed});
        EXPECT_EQ(routeNames(), QStringList{"/"});
    }
    int deletes = 0;
    ZFullScreenLoader::deleteCollectionPopup([&](const ZDialogRef&) { ++deletes; });
    // Cancel closes the dialog without calling the handler.
    press(QStringLiteral("secondaryButton"));
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(routeNames(), QStringList{"/"});
    // The confirming handler receives the dialog's reference and closes it itself.
    ZFullScreenLoader::deleteCollectionPopup([&](const ZDialogRef& d) {
        ++deletes;
        d.close();
    });
    press(QStringLiteral("primaryButton"));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(routeNames(), QStringList{"/"});
}

TEST_F(Dialogs, MenuEntriesCloseTheMenuThenRun)
{
    int taps = 0;
    // Returns the button that opens the menu, here as a child of the home page. The menu itself
    // becomes a route of its own when that button is clicked.
    QWidget* dots = ZFullScreenLoader::customPopupMenu({{QStringLiteral("Rename"), {}, [&] { ++taps; }}},
                                                       navigator->widgetOf(navigator->top()->id));
    dots->move(100, 100);
    dots->show();
    static_cast<QAbstractButton*>(dots)->click();
    EXPECT_EQ(routeNames(), (QStringList{"/", "ZPopupMenu"}));
    // value(0) gives a null pointer for an empty list, so a menu without entries fails the check
    // below instead of crashing.
    QAbstractButton* entry = topWidget()->findChildren<QAbstractButton*>().value(0);
    ASSERT_NE(entry, nullptr);
    entry->click();
    // By now the entry has run once and the menu's route is gone, without a separate step to close
    // it.
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(routeNames(), QStringList{"/"});
}

} // namespace
