// Backup polling of add-on processes and editor jobs against the local
// photo service: the delay table, the limits, the "data" form, every
// ending, stops while a poll is under way, and the stored rows.
#include "bootstrap/app_bootstrap.h"
#include "bootstrap/app_wiring.h"
#include "core/service_container.h"
#include "data/local/merged_image_store.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/merged_image_repository.h"
#include "data/repositories/local/undo_repository.h"
#include "features/services/process_management/process_management_controller.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "tests/process_polling/polling_support.h"

#include <QCoreApplication>
#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;
using Script = local_service::ServiceState::StatusScript;
using Step = local_service::ServiceState::ScriptStep;

namespace {

class ProcessPolling : public PollingTest {
protected:
    // A process that stays "pending" for every lookup.
    void scriptPending(const QString& id, std::optional<QJsonValue> estimatedTime = {})
    {
        // Without an estimate the step carries none, which puts the poller on its delay for
        // unknown ends.
        state().scriptProcess(id, Script{.steps = {Step{.status = "pending", .estimatedTime = estimatedTime}}});
    }
    void storeRow(const QString& id, const QString& status = QStringLiteral("pending"))
    {
        // Runs the store coroutine to its end, so the row exists before polling starts. A failed
        // ASSERT leaves only this helper.
        ASSERT_TRUE(run(store(id, status))->value);
    }
    QList<qint64> gaps(const QString& path) const
    {
        const QList<qint64> times = requestTimes(path);
        QList<qint64> result;
        // Starts at the second request: n requests give n - 1 gaps, and none or one gives an empty
        // list.
        for (int i = 1; i < times.size(); ++i)
            result.append(times[i] - times[i - 1]);
        return result;
    }
};

TEST_F(ProcessPolling, TheDelayFollowsTheEstimateWhileTheBrokerIsConnected)
{
    // Taken once and used for both the estimate and the call, so the differences are exact to the
    // millisecond.
    const QDateTime now = clock.now();
    struct Case {
        bool connected;
        std::optional<qint64> etaSeconds;
        int attempts;
        qint64 expectedMs;
    };
    // With the broker, the delay is the time left plus 5 s, held between 15 s and 120 s: 40 s left
    // gives 45 s, 114 gives 119, 600 is cut to 120, and 0 or an estimate already past is raised to
    // 15. No estimate gives 30 s. Without the broker the estimate is ignored and attempts decide:
    // up to 2 gives 20 s, 3 to 5 gives 40 s, from 6 on 60 s.
    const Case cases[] = {
        {true, 40, 1, 45000},
        {true, 600, 1, 120000},
        {true, 115, 1, 120000},
        {true, 114, 1, 119000},
        {true, 0, 1, 15000},
        {true, -30, 9, 15000},
        {true, std::nullopt, 1, 30000},
        {false, 40, 0, 20000},
        {false, 40, 2, 20000},
        {false, std::nullopt, 3, 40000},
        {false, 600, 5, 40000},
        {false, 40, 6, 60000},
        {false, std::nullopt, 30, 60000},
    };
    for (const Case& c : cases) {
        // An absent number of seconds stays an absent estimate. Zero is a real one, an end due
        // right now.
        const std::optional<QDateTime> eta =
            c.etaSeconds ? std::optional<QDateTime>(now.addSecs(*c.etaSeconds)) : std::nullopt;
        EXPECT_EQ(ProcessPollingService::nextAddonDelayMs(c.connected, eta, c.attempts, now), c.expectedMs)
            << "connected " << c.connected << " eta " << c.etaSeconds.value_or(-999) << " attempts " << c.attempts;
    }
}

TEST_F(ProcessPolling, WithoutTheBrokerPollsBackOffByAttempt)
{
    scriptPending("p-off");
    storeRow("p-off");
    polling->startPollingAddon("p-off");
    // Each round first lets the current poll finish, then jumps to the next timer. With the
    // immediate first poll, eight rounds make nine requests and so eight gaps.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(settle());
    // After the 1st and 2nd polls 20 s, after the 3rd to 5th 40 s, then 60 s.
    EXPECT_EQ(gaps(processPath("p-off")), (QList<qint64>{20000, 20000, 40000, 40000, 40000, 60000, 60000, 60000}));
    EXPECT_EQ(requestTimes(processPath("p-off")).first(), 0) << "the first poll goes out at once";
}

TEST_F(ProcessPolling, WithTheBrokerAndAnEstimateTenMinutesAheadAtMostSixRequests)
{
    brokerConnected = true;
    // With 600 s to go the delay is capped at 120 s, giving requests at 0, 120, 240, 360, 480 and
    // 600 s. Without an estimate, 30 s steps would make 21 requests in the same time.
    const QDateTime end = clock.now().addSecs(600);
    scriptPending("p-eta", QJsonValue(end.toUTC().toString(Qt::ISODateWithMs)));
    storeRow("p-eta");
    polling->startPollingAddon("p-eta");
    while (clock.monotonicMs() < 600000)
        ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(settle());
    int within = 0;
    // The request at exactly 600 s counts as within. The lower bound of five keeps a poller that
    // simply stopped asking from passing.
    for (const qint64 at : requestTimes(processPath("p-eta")))
        within += at <= 600000 ? 1 : 0;
    EXPECT_LE(within, 6);
    EXPECT_GE(within, 5);
    EXPECT_EQ(gaps(processPath("p-eta")).first(), 120000) << "capped at two minutes";
}

TEST_F(ProcessPolling, TheDataMapIsReadWithItsProgressAsAPercentage)
{
    // The progress is sent as a fraction inside the data map. The tracker's reply and the stored
    // row must both hold 40 again.
    state().scriptProcess(
        "p-data",
        Script{.steps = {Step{.status = "processing", .progress = 40.0}}, .inData = true, .progressAsFraction = true});
    storeRow("p-data");
    polling->startPollingAddon("p-data");
    ASSERT_TRUE(settle());
    ASSERT_EQ(addonTracker.handled.size(), 1);
    const AddonResponse& reply = addonTracker.handled.first().second;
    EXPECT_EQ(reply.processId, QStringLiteral("p-data"));
    EXPECT_EQ(reply.status, QStringLiteral("processing"));
    ASSERT_TRUE(reply.progress);
    EXPECT_DOUBLE_EQ(*reply.progress, 40.0);
    // The success flag lies beside the data map, not in it, so unwrapping must carry it over.
    EXPECT_EQ(reply.success, std::optional<bool>(true)) << "the outer success is taken";
    const std::optional<ProcessEntity> stored = row("p-data");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, std::optional<QString>("processing"));
    EXPECT_EQ(stored->progress, std::optional<double>(40.0));
    EXPECT_TRUE(polling->hasActiveTimer("p-data"));
}

TEST_F(ProcessPolling, AReplyWithoutStatusIsPendingAndOneThatIsNoMapOnlyPollsAgain)
{
    // Three lookups in turn: a map without a usable status, a list, then plain pending answers. No
    // row is stored for this id, and polling must go on all the same.
    state().scriptProcess("p-bare",
                          Script{.steps = {Step{.status = "", .polls = 1},
                                           Step{.status = "x", .polls = 1, .notAMap = true}, Step{.status = "pending"}},
                                 .inData = false});
    polling->startPollingAddon("p-bare");
    ASSERT_TRUE(settle());
    ASSERT_EQ(addonTracker.handled.size(), 1);
    EXPECT_EQ(addonTracker.handled[0].second.status, QStringLiteral("pending"));
    ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(settle());
    // The count still stands at one from the first reply. The list only costs an attempt and arms
    // the next timer.
    EXPECT_EQ(addonTracker.handled.size(), 1) << "a list is handed to nobody";
    EXPECT_EQ(polling->addonPollErrors("p-bare"), 0) << "and is no error";
    EXPECT_TRUE(polling->hasActiveTimer("p-bare"));
}

TEST_F(ProcessPolling, AnswersGoToTheTrackerOfTheContainerThePollerIsBuiltWith)
{
    // The recorder is declared first and the poller last, so that they are destroyed in reverse:
    // the poller before its container, and the container before the recorder it points to.
    RecordingAddonTracker own;
    ServiceContainer local;
    local.lazyPutShared<AddonProcessPollingTarget>([&own] { return &own; });
    ProcessPollingService poller(local, *processes, ai.get());
    poller.setBrokerConnectedSource([] { return false; });
    state().scriptProcess("p-own", local_service::ServiceState::pendingThenEnd(0, 1, QStringLiteral("success")));
    storeRow("p-own");
    poller.startPollingAddon("p-own");
    // The fixture's settle watches only the fixture's own pollers, so the loop waits on this one
    // directly. It stops once the job is over, after four rounds at most.
    for (int i = 0; i < 4 && poller.isPolling("p-own"); ++i) {
        ASSERT_TRUE(waitUntil([&] { return poller.pollsUnderway() == 0; }, 10000));
        if (clock.nextDueInMs() >= 0)
            clock.advance(clock.nextDueInMs());
    }
    // Waits for the hand-over as well as for the poll, since the last advance may have just sent
    // the request.
    ASSERT_TRUE(waitUntil([&] { return !own.handled.isEmpty() && poller.pollsUnderway() == 0; }, 10000));
    EXPECT_EQ(own.handled.last().first, QStringLiteral("p-own"));
    EXPECT_TRUE(addonTracker.handled.isEmpty()) << "the application's container is not asked";
    poller.stopAllPolling();
    local.clear();
}

TEST_F(ProcessPolling, TheEditorTrackerPollsItsJobsThroughThePollerOfItsContainer)
{
    ServiceContainer local;
    // The container owns the poller, so it is a bare pointer here and must not be used after the
    // clear at the end.
    auto* poller = local.put(new ProcessPollingService(local, *processes, ai.get()), true);
    poller->setBrokerConnectedSource([] { return false; });
    scriptPending("e-own");
    // The tracker finds the job by this service name and its pending status, so the row has to be
    // stored before the tracker starts.
    ASSERT_TRUE(run(processes->createProcess(QStringLiteral("e-own"),
                                             ProcessRepository::NewProcess{
                                                 .serviceName = ProcessManagementController::kServiceName,
                                                 .status = QStringLiteral("pending"),
                                             }))
                    ->done);
    ImageRepository images(database);
    UndoRepository undo(database.database());
    MergedImageRepository mergedRows(database);
    MergedImageStore merged(mergedRows);
    // The tracker works on pointers to these locals. They were declared after the container and
    // would be destroyed before it, so the explicit clear at the end has to dispose the tracker
    // while they still live.
    ProcessManagementController::Stores stores{processes.get(), ai.get(), &images, &undo, &merged};
    auto* tracker = new ProcessManagementController(local, stores);
    // Set before the registration, because the start that follows it already reads the rows and
    // begins polling.
    tracker->setListensToBroker(false);
    tracker->setLogSink([](const QString&) {});
    local.put(tracker, true);
    // Its start reads the stored running job and polls it again.
    ASSERT_TRUE(waitUntil([&] { return poller->isPolling(QStringLiteral("e-own")); }, 10000));
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<ProcessPollingService>())
        << "the application's container is not asked";
    // The fixture's poller works on the same repository, so it is checked too: it must not have
    // picked up the job.
    EXPECT_FALSE(polling->isPolling(QStringLiteral("e-own")));
    // Stopped and settled before the clear, so that no poll is still under way when the container
    // disposes its objects.
    poller->stopAllPolling();
    ASSERT_TRUE(waitUntil([&] { return poller->pollsUnderway() == 0; }, 10000));
    local.clear();
}

TEST_F(ProcessPolling, EveryFinalStatusEndsPollingInAnyLetterCase)
{
    const QStringList endings{"success", "SUCCESS", "failed", "cancelled", "Cancelled"};
    for (const QString& ending : endings) {
        const QString id = QStringLiteral("p-end-") + ending;
        // One pending and one processing answer come before the ending, so each job takes three
        // requests, whatever the letter case of its last status.
        state().scriptProcess(id, local_service::ServiceState::pendingThenEnd(1, 1, ending));
        storeRow(id);
        polling->startPollingAddon(id);
    }
    // The results are ignored on purpose: the jobs are over long before twelve rounds, and after
    // that advancing finds no timer.
    for (int i = 0; i < 12; ++i)
        advanceToNextPoll();
    ASSERT_TRUE(settle());
    for (const QString& ending : endings) {
        const QString id = QStringLiteral("p-end-") + ending;
        EXPECT_EQ(requestCount(processPath(id)), 3) << ending.toStdString();
        EXPECT_FALSE(polling->isPolling(id)) << ending.toStdString();
    }
    EXPECT_EQ(polling->activeTimerCount(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
    // The row ends at 100 although the job finished in capitals, so the check for success must
    // ignore case as well.
    EXPECT_EQ(row("p-end-SUCCESS")->progress, std::optional<double>(100.0));
}

TEST_F(ProcessPolling, AnUnknownStatusPollsAgain)
{
    // The word completed is not among the final statuses, so the job counts as still running and
    // is asked again.
    state().scriptProcess("p-odd", Script{.steps = {Step{.status = "completed"}}});
    storeRow("p-odd");
    polling->startPollingAddon("p-odd");
    ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(processPath("p-odd")), 2);
    EXPECT_TRUE(polling->hasActiveTimer("p-odd"));
    // Attempts count polls begun: the immediate one and the one after the first timer.
    EXPECT_EQ(polling->addonPollAttempts("p-odd"), 2);
}

TEST_F(ProcessPolling, AnUnreadableAnswerEndsOnlyOnItsFinalStatus)
{
    struct Case {
        const char* id;
        const char* status;
        bool pollsOn;
        const char* storedStatus;
    };
    const Case cases[] = {
        {"u-success", "success", false, "pending"}, // stops without recording the success
        {"u-failed", "FAILED", false, "failed"}, // the failure read from the raw answer
        {"u-running", "processing", true, "pending"},
    };
    for (const Case& c : cases) {
        storeRow(c.id);
        // The photo member has the wrong type, so the reply cannot be parsed as a whole. The
        // status and error can still be read from the raw map, and they decide what happens.
        const QJsonObject data{{"status", c.status},
                               {"photo", "not a list"},
                               {"error", QJsonObject{{"code", "507"}, {"message", "disk full"}}}};
        service().script(processPath(c.id), 200, QJsonObject{{"success", true}, {"data", data}});
        polling->startPollingAddon(c.id);
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(addonTracker.handled.isEmpty()) << "nothing readable reached the tracker";
    for (const Case& c : cases) {
        EXPECT_EQ(polling->hasActiveTimer(c.id), c.pollsOn) << c.id;
        EXPECT_EQ(row(c.id)->status, std::optional<QString>(c.storedStatus)) << c.id;
    }
    const std::optional<ProcessEntity> failed = row("u-failed");
    // The code came as the text 507 and is stored as a number.
    EXPECT_EQ(failed->errorCode, std::optional<qint64>(507));
    EXPECT_EQ(failed->errorMessage, std::optional<QString>("disk full"));
    // A failed row is also taken out of the active ones. The status alone would leave it marked as
    // running.
    EXPECT_FALSE(failed->isActive);
    EXPECT_TRUE(logLine("[Polling Addon] Error parsing AddonResponse: "));
}

// The code of an unreadable failed answer is kept when a 64-bit integer
// holds it (its fraction cut off), and left out otherwise.
TEST_F(ProcessPolling, AFailedAnswersCodeIsKeptOnlyWhenItFits)
{
    // 404.9 loses its fraction and becomes 404. A signed 64-bit integer ends near 9.22e18, so 1e19
    // and -1e300 do not fit, and converting such a double is undefined in C++. The range has to be
    // checked first.
    const struct {
        const char* id;
        double code;
        std::optional<qint64> stored;
    } cases[] = {
        {"c-fraction", 404.9, 404},
        {"c-beyond", 1e19, std::nullopt},
        {"c-far", -1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        storeRow(c.id);
        const QJsonObject data{
            {"status", "failed"}, {"photo", "not a list"}, {"error", QJsonObject{{"code", c.code}, {"message", "m"}}}};
        service().script(processPath(c.id), 200, QJsonObject{{"success", true}, {"data", data}});
        polling->startPollingAddon(c.id);
    }
    ASSERT_TRUE(settle());
    for (const auto& c : cases) {
        // Names the case in every failure below, also in that of the ASSERT, which ends the whole
        // test.
        SCOPED_TRACE(c.id);
        const std::optional<ProcessEntity> failed = row(c.id);
        ASSERT_TRUE(failed);
        // A code that does not fit is only left out: the failure itself must still be recorded.
        EXPECT_EQ(failed->status, std::optional<QString>("failed"));
        EXPECT_EQ(failed->errorCode, c.stored);
    }
}

TEST_F(ProcessPolling, FiftyPollsThenTheProcessFailsAndItsSlotIsFree)
{
    brokerConnected = true; // 30 s apart without an estimate
    scriptPending("p-long");
    storeRow("p-long");
    polling->startPollingAddon("p-long");
    // The bound lies above the limit of 50, so a poller that ignored the limit would fail the
    // count below instead of looping for ever.
    for (int i = 0; i < 60 && advanceToNextPoll(); ++i) {
    }
    ASSERT_TRUE(settle());
    // At 30 s apart the fiftieth request goes out at 49 × 30 = 1470 s.
    EXPECT_EQ(requestCount(processPath("p-long")), 50);
    EXPECT_FALSE(polling->isPolling("p-long"));
    EXPECT_EQ(clock.pendingTimers(), 0);
    const std::optional<ProcessEntity> stored = row("p-long");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, std::optional<QString>("failed"));
    EXPECT_EQ(stored->errorMessage, std::optional<QString>("Polling timeout"));
    EXPECT_FALSE(stored->isActive);
    ASSERT_FALSE(addonTracker.handled.isEmpty());
    // The service said pending to the end, so this last reply is one the poller made itself.
    // Without it only the row would know that the process is over.
    const AddonResponse& last = addonTracker.handled.last().second;
    EXPECT_EQ(last.status, QStringLiteral("failed")) << "the tracker ends the state and frees the slot";
    ASSERT_TRUE(last.error);
    EXPECT_EQ(last.error->message, QStringLiteral("Polling timeout"));
}

TEST_F(ProcessPolling, ThreeErrorsThenAnAnswerResetTheCountAndFourInARowGiveUp)
{
    scriptPending("p-err");
    storeRow("p-err");
    service().failNext(processPath("p-err"), 500, 500, "boom", {}, 3);
    polling->startPollingAddon("p-err");
    // The first poll goes out at once and takes the first of the three failures.
    ASSERT_TRUE(settle());
    EXPECT_EQ(polling->addonPollErrors("p-err"), 1);
    // Each advance settles the poll before it, so two advances and a settle take the second and
    // third failures. The count of three is still within the limit.
    ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(settle());
    EXPECT_EQ(polling->addonPollErrors("p-err"), 3);
    ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(settle());
    EXPECT_EQ(polling->addonPollErrors("p-err"), 0) << "an answer resets the count";
    EXPECT_EQ(addonTracker.handled.size(), 1);

    // The count starts from 0 again, so it takes four new failures to end the job. Had the answer
    // not reset it, the first of them would have been the fourth and the total would be 5
    // requests, not 8.
    service().failNext(processPath("p-err"), 500, 500, "boom", {}, 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(advanceToNextPoll());
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(processPath("p-err")), 8);
    EXPECT_FALSE(polling->isPolling("p-err"));
    EXPECT_FALSE(advanceToNextPoll()) << "nothing is armed after the 4th error";
    const std::optional<ProcessEntity> stored = row("p-err");
    EXPECT_EQ(stored->status, std::optional<QString>("failed"));
    EXPECT_FALSE(stored->isActive);
    ASSERT_TRUE(stored->errorMessage);
    // Only the beginning is compared, because the message goes on after it.
    EXPECT_TRUE(stored->errorMessage->startsWith("Status checks failed 4 times in a row"))
        << stored->errorMessage->toStdString();
    EXPECT_EQ(addonTracker.handled.last().second.status, QStringLiteral("failed"));
}

TEST_F(ProcessPolling, AStopDuringAStalledPollHoldsAfterItsRelease)
{
    scriptPending("p-stall");
    storeRow("p-stall");
    service().setStalled(processPath("p-stall"));
    polling->startPollingAddon("p-stall");
    // The request must have reached the service before the second start and the stop, otherwise
    // the case of a poll under way would not be met.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // A start while the poll waits keeps its counters.
    polling->startPollingAddon("p-stall");
    EXPECT_TRUE(logLine("[Polling Addon] Already polling for process: p-stall"));
    // The attempt is counted when the poll begins, not when it is answered, and the refused second
    // start neither adds one nor sets it back.
    EXPECT_EQ(polling->addonPollAttempts("p-stall"), 1);

    polling->stopPolling("p-stall");
    service().setStalled(processPath("p-stall"), false);
    service().releaseStalled(200);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 0; }));
    ASSERT_TRUE(settle());
    // Ten minutes is well above the longest delay of two minutes, so a timer armed by the released
    // poll would fire here and show as a second request.
    clock.advance(600000);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(processPath("p-stall")), 1) << "the released poll arms nothing";
    EXPECT_TRUE(addonTracker.handled.isEmpty());
    EXPECT_EQ(polling->activeTimerCount(), 0);
    // The released answer is dropped before it can reach the tracker or be written to the row.
    EXPECT_EQ(row("p-stall")->status, std::optional<QString>("pending"));
}

TEST_F(ProcessPolling, AServiceThatGoesDuringAStalledPollEndsThePollAndItsRequest)
{
    scriptPending("p-gone");
    storeRow("p-gone");
    service().setStalled(processPath("p-gone"));
    polling->startPollingAddon("p-gone");
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // Destroys the poller while its coroutine waits for the reply. What comes back afterwards must
    // not touch the object that is gone, and TearDown copes with the empty pointer.
    polling.reset();
    service().setStalled(processPath("p-gone"), false);
    service().releaseStalled(200);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 0; }));
    // With the poller gone, settle has nothing to watch for it, so pending events are run by hand
    // to let a late answer show itself.
    QCoreApplication::processEvents();
    EXPECT_TRUE(addonTracker.handled.isEmpty()) << "the answer reaches nobody";
    EXPECT_EQ(row("p-gone")->status, std::optional<QString>("pending"));
}

TEST_F(ProcessPolling, APollNeverOverwritesAFinalStoredStatus)
{
    scriptPending("p-done");
    // The row is already final while the service still says pending, as with an answer older than
    // the row.
    storeRow("p-done", "success");
    polling->startPollingAddon("p-done");
    ASSERT_TRUE(settle());
    // The reply is still handed to the tracker. Only the write to the row is held back.
    ASSERT_EQ(addonTracker.handled.size(), 1);
    const std::optional<ProcessEntity> stored = row("p-done");
    EXPECT_EQ(stored->status, std::optional<QString>("success"));
}

TEST_F(ProcessPolling, ADisabledProcessIsNotPolled)
{
    // The flag sits in the shared recorder, and the next SetUp clears it. The poller asks for it
    // before its first request, so the count stays at zero.
    addonTracker.disabled.insert("p-quiet");
    scriptPending("p-quiet");
    polling->startPollingAddon("p-quiet");
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(processPath("p-quiet")), 0);
    EXPECT_TRUE(logLine("Skipped (polling disabled for process): p-quiet"));
}

TEST_F(ProcessPolling, EditorJobsArePolledEvery15SecondsFrom15Seconds)
{
    // Three pending answers and then success make four requests. The interval is fixed, so they
    // fall at 15, 30, 45 and 60 s with none at time 0.
    state().scriptProcess("e-1", local_service::ServiceState::pendingThenEnd(3, 0, "success"));
    storeRow("e-1");
    polling->startPolling("e-1");
    // The second start is refused. A second timer would double the requests checked below.
    polling->startPolling("e-1");
    EXPECT_TRUE(logLine("[Polling] Already polling for process: e-1"));
    // Two rounds more than the four requests need, so a timer left after success would show as a
    // fifth.
    for (int i = 0; i < 6; ++i)
        advanceToNextPoll();
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestTimes(processPath("e-1")), (QList<qint64>{15000, 30000, 45000, 60000}));
    ASSERT_EQ(editorTracker.handled.size(), 4);
    EXPECT_EQ(editorTracker.handled[2].second.status, QStringLiteral("pending"));
    EXPECT_EQ(editorTracker.handled[3].second.status, QStringLiteral("success"));
    EXPECT_FALSE(polling->isPolling("e-1"));
    EXPECT_EQ(row("e-1")->progress, std::optional<double>(100.0));
}

TEST_F(ProcessPolling, AnEditorTickWhileTheLastPollWaitsIsSkipped)
{
    scriptPending("e-slow");
    service().setStalled(processPath("e-slow"));
    polling->startPolling("e-slow");
    // The clock is moved directly here: advanceToNextPoll would first wait for the held poll to
    // end, which it cannot.
    clock.advance(15000);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // The timer keeps ticking while the request is held. The ticks at 30 and 45 s find it under
    // way and send nothing, so requests do not pile up at a slow service.
    clock.advance(15000);
    clock.advance(15000);
    EXPECT_TRUE(logLine("[Polling] Skipped overlapping tick for process: e-slow"));
    EXPECT_EQ(requestCount(processPath("e-slow")), 1);
    service().setStalled(processPath("e-slow"), false);
    service().releaseStalled(200);
    ASSERT_TRUE(settle());
    // The skipped ticks are not made up for: only the tick at 60 s sends the second request.
    clock.advance(15000);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(processPath("e-slow")), 2) << "the next tick asks again";
}

TEST_F(ProcessPolling, AnEditorJobTheServiceDoesNotKnowEndsFailed)
{
    storeRow("e-gone");
    polling->startPolling("e-gone");
    // No script exists for this id, so the first lookup, at 15 s, finds no such process.
    clock.advance(15000);
    ASSERT_TRUE(settle());
    // Room for four more ticks. An unknown process is final at once and is not retried up to the
    // error limit as a failed request is.
    clock.advance(60000);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(processPath("e-gone")), 1);
    EXPECT_FALSE(polling->isPolling("e-gone"));
    const std::optional<ProcessEntity> stored = row("e-gone");
    EXPECT_EQ(stored->status, std::optional<QString>("failed"));
    EXPECT_EQ(stored->errorMessage, std::optional<QString>("Process not found"));
    EXPECT_EQ(stored->errorCode, std::optional<qint64>(404));
    EXPECT_FALSE(stored->isActive);
    // The tracker gets a made-up failed reply, so the job ends there as well as in the row.
    ASSERT_EQ(editorTracker.handled.size(), 1);
    EXPECT_EQ(editorTracker.handled[0].second.status, QStringLiteral("failed"));
}

TEST_F(ProcessPolling, StopAllPollingLeavesNoTimer)
{
    for (const QString& id : {QStringLiteral("a-1"), QStringLiteral("a-2"), QStringLiteral("a-3")}) {
        scriptPending(id);
        polling->startPollingAddon(id);
    }
    polling->startPolling("e-1");
    polling->startPolling("e-2");
    // Add-on processes arm their next timer only after the first answer, while editor jobs have
    // one from the start. Settling first therefore gives 3 + 2 = 5.
    ASSERT_TRUE(settle());
    EXPECT_EQ(polling->activeTimerCount(), 5);
    polling->stopAllPolling();
    EXPECT_EQ(polling->activeTimerCount(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
    // A later start begins afresh.
    polling->startPolling("e-1");
    EXPECT_TRUE(polling->hasActiveTimer("e-1"));
    // Stopping an id that was never polled does nothing, and the timer of e-1 stays.
    polling->stopPolling("never-polled");
    EXPECT_EQ(polling->activeTimerCount(), 1);
}

} // namespace

namespace {

// The running application's sign-out and shutdown reach the registered
// pollers through the wiring.
TEST_F(ProcessPolling, SignOutAndShutdownStopEveryPollThroughTheWiring)
{
    // The install fills the sign-out hooks and the shutdown steps. They look up the pollers in the
    // container when called, so registering the pollers afterwards is enough.
    StartupServices services;
    AppWiring::install(services);
    ServiceContainer& container = ServiceContainer::instance();
    // The container's own pollers (it disposes them at their removal).
    ProcessPollingService* processPolling =
        container.put<ProcessPollingService>(new ProcessPollingService(container, *processes, ai.get()), true);
    FaceDetectPollingService* facePolling =
        container.put<FaceDetectPollingService>(new FaceDetectPollingService(container, files.get()), true);

    const auto startAll = [&] {
        processPolling->startPolling("w-1");
        facePolling->startPolling("j-w", [](QJsonObject) -> QCoro::Task<> { co_return; });
        // A total of two also shows, on the second round, that a stopped job can be started again.
        // The ASSERT leaves only the lambda, so the test goes on after a failure.
        ASSERT_EQ(processPolling->activeTimerCount() + facePolling->activeTimerCount(), 2);
    };
    startAll();
    Session::hooks().stopPolling();
    Session::hooks().stopFaceDetectPolling();
    // The pollers share the fixture's clock, so an empty clock proves both stopped. Neither hook
    // is enough alone, as each stops one of them.
    EXPECT_EQ(clock.pendingTimers(), 0) << "sign-out";
    startAll();
    AppShutdownService::steps().stopProcessPolling();
    AppShutdownService::steps().stopFaceDetectPolling();
    EXPECT_EQ(clock.pendingTimers(), 0) << "shutdown";

    // Removed here because both work on objects of the fixture that TearDown destroys, while the
    // container lives on.
    container.remove<ProcessPollingService>();
    container.remove<FaceDetectPollingService>();
    // Without registered pollers the stops have nothing to do and create nothing.
    Session::hooks().stopPolling();
    AppShutdownService::steps().stopFaceDetectPolling();
    // A stop that fetched its poller by creating it on demand would leave one registered here.
    EXPECT_FALSE(container.isRegistered<ProcessPollingService>());
}

} // namespace
