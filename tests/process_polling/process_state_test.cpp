// ProcessState: the display phase, the in-flight test, the shown end time
// and the three updates, at the fake clock's time.
#include "core/clock.h"
#include "features/services/process_management/process_state.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

using Phase = AddonProgressDisplayPhase;

// Checks how ProcessState turns its stored fields and the current time into a display phase, an
// in-flight answer and a shown end time. The fixture installs a fake clock as the shared Clock
// instance, so a test moves time by advancing that clock and asking the state again. Two tests run
// rule tables with a fresh state for each row; others walk a state through a sequence of calls or
// probe a boundary. Server estimates arrive through recordFirstServerEstimatedEndAt or a list of
// process rows, while other inputs are set directly on the fields.
class ProcessStateTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    // The shared pointer is cleared because the clock it points to is a member that dies with the
    // fixture.
    void TearDown() override { Clock::setInstance(nullptr); }
    // Counts from the clock's time at the moment of the call, so the same argument means a later
    // time once a test has advanced the clock.
    QDateTime at(qint64 seconds) const { return clock.now().addSecs(seconds); }

    FakeClock clock;
};

// The rows of the phase rule: ended, progress above 0, window (none, open,
// passed), server end.
enum class Window { none, open, passed };
// One row of the phase table. The window is stored as a kind, which the loop turns into times:
// open and passed both end at 30 s, and only the clock used for the question tells them apart.
struct PhaseCase {
    bool ended;
    double progress;
    Window window;
    bool serverEnd;
    Phase expected;
};

TEST_F(ProcessStateTest, PhaseFollowsTheRuleTable)
{
    const PhaseCase cases[] = {
        {true, 50, Window::open, true, Phase::hidden},
        {true, 0, Window::none, false, Phase::hidden},
        {false, 10, Window::none, false, Phase::processing},
        {false, 100, Window::passed, false, Phase::processing},
        {false, 0, Window::open, true, Phase::processing},
        {false, 0, Window::open, false, Phase::queueWait},
        {false, 0, Window::passed, true, Phase::waitingServerCompletion},
        {false, 0, Window::passed, false, Phase::queueWait},
        {false, 0, Window::none, true, Phase::processing},
        {false, 0, Window::none, false, Phase::hidden},
    };
    // A fresh state for each row keeps a terminal status or an estimate from leaking into the next
    // one.
    for (const PhaseCase& c : cases) {
        ProcessState state;
        state.queueWaitStartAt.set(at(0));
        if (c.window != Window::none)
            state.queueWaitEndAt.set(at(30));
        if (c.ended)
            state.terminalStatus.set(QStringLiteral("success"));
        state.progress.set(c.progress);
        if (c.serverEnd)
            state.recordFirstServerEstimatedEndAt(at(60));
        // A second clock starts at the fixture's time, and only this one moves. For a passed
        // window it stands at 31 s, beyond the window's end at 30 s but before the server end at
        // 60 s, while at() keeps the same base for the next row.
        FakeClock later(clock.now());
        if (c.window == Window::passed)
            later.advance(31000);
        Clock::setInstance(&later);
        EXPECT_EQ(state.addonProgressDisplayPhase(), c.expected)
            << "ended " << c.ended << " progress " << c.progress << " window " << int(c.window) << " server end "
            << c.serverEnd;
        // Must come before the end of the row: the later clock is local to the loop body, and the
        // shared pointer would otherwise outlive it.
        Clock::setInstance(&clock);
    }
}

TEST_F(ProcessStateTest, AWindowOfOneSecondOrLessCountsAsNone)
{
    // The limit itself is on the "none" side: 1000 ms is still no window, and 1001 ms below is the
    // first length that counts.
    for (const qint64 ms : {0, 500, 1000}) {
        ProcessState state;
        state.queueWaitStartAt.set(at(0));
        state.queueWaitEndAt.set(at(0).addMSecs(ms));
        EXPECT_FALSE(state.addonHasQueueWaitWindow()) << ms;
        EXPECT_EQ(state.addonProgressDisplayPhase(), Phase::hidden) << ms;
        // Hidden does not mean finished. The start time alone keeps the state in flight, although
        // there is no phase to show.
        EXPECT_TRUE(state.addonStillInFlight()) << "tracked since registration: " << ms;
    }
    ProcessState state;
    state.queueWaitStartAt.set(at(0));
    state.queueWaitEndAt.set(at(0).addMSecs(1001));
    EXPECT_TRUE(state.addonHasQueueWaitWindow());
    EXPECT_EQ(state.addonProgressDisplayPhase(), Phase::queueWait);
}

struct InFlightCase {
    const char* name;
    bool isError;
    bool ended;
    bool processing;
    double progress;
    bool tracked; // queueWaitStartAt set
    bool serverEnd;
    bool expected;
};

// The first two rows carry the processing flag, progress 50 and tracking, yet expect false: an
// error or an ending outweighs them. The rows after them give one reason at a time, so each is
// shown to be enough by itself.
TEST_F(ProcessStateTest, InFlightFollowsTheRuleTable)
{
    const InFlightCase cases[] = {
        {"a failure, still flagged processing", true, false, true, 50, true, true, false},
        {"ended", false, true, true, 50, true, true, false},
        {"flagged processing", false, false, true, 0, false, false, true},
        {"progress between 0 and 100", false, false, false, 40, false, false, true},
        {"progress 100 without an ending", false, false, false, 100, false, false, true},
        {"a phase to show", false, false, false, 0, false, true, true},
        {"nothing, but tracked", false, false, false, 0, true, false, true},
        {"nothing at all", false, false, false, 0, false, false, false},
    };
    for (const InFlightCase& c : cases) {
        ProcessState state;
        state.isError.set(c.isError);
        if (c.ended)
            state.terminalStatus.set(QStringLiteral("failed"));
        state.isProcessing.set(c.processing);
        state.progress.set(c.progress);
        if (c.tracked)
            state.queueWaitStartAt.set(at(0));
        // Without a queue window or progress, a server end is enough for the processing phase,
        // which is what the row "a phase to show" relies on.
        if (c.serverEnd)
            state.recordFirstServerEstimatedEndAt(at(20));
        EXPECT_EQ(state.addonStillInFlight(), c.expected) << c.name;
    }
}

TEST_F(ProcessStateTest, ASecondEstimateKeepsTheStartOfTheProcessingBar)
{
    ProcessState state;
    QSignalSpy changes(&state, &ProcessState::changed);
    state.recordFirstServerEstimatedEndAt(at(60));
    const QDateTime firstArrival = clock.now();
    clock.advance(5000);
    // The clock has moved 5 s, so this end lies 95 s after the first arrival. The end is replaced,
    // but the start stays, or the bar would jump back with each new estimate.
    state.recordFirstServerEstimatedEndAt(at(90));
    EXPECT_EQ(state.serverEstimatedEndAt.value(), at(90));
    EXPECT_EQ(state.processingStartedAt.value(), firstArrival);
    EXPECT_EQ(state.addonProcessingProgressStartAt(), firstArrival);
    // Two values of the end and one of the start make three changes; the lower bound leaves room
    // for more signals.
    EXPECT_GE(changes.count(), 3);
}

TEST_F(ProcessStateTest, TheProcessingStartIsShownOnlyWhileProcessing)
{
    ProcessState state;
    state.queueWaitStartAt.set(at(0));
    state.queueWaitEndAt.set(at(10));
    state.recordFirstServerEstimatedEndAt(at(60));
    EXPECT_TRUE(state.addonProcessingProgressStartAt().has_value());
    // At 11 s the 10 s window has passed and the server end at 60 s is known, with progress still
    // 0: the state waits for the server.
    clock.advance(11000);
    ASSERT_EQ(state.addonProgressDisplayPhase(), Phase::waitingServerCompletion);
    // The stored start survives the change of phase; only the getter holds it back, and progress
    // above 0 brings the processing phase back.
    EXPECT_TRUE(state.processingStartedAt.hasValue());
    EXPECT_FALSE(state.addonProcessingProgressStartAt().has_value());
    state.progress.set(5);
    EXPECT_EQ(state.addonProgressDisplayPhase(), Phase::processing);
}

TEST_F(ProcessStateTest, TheShownEndIsTheEarlierWhileTheWindowRuns)
{
    ProcessState state;
    EXPECT_FALSE(state.addonUiEstimatedEndAt().has_value());
    state.queueWaitStartAt.set(at(0));
    state.queueWaitEndAt.set(at(30));
    EXPECT_EQ(state.addonUiEstimatedEndAt(), at(30));

    // With the window ending at 30 s, the estimates 20, 60 and 30 must show 20, 30 and 30: the
    // earlier of the two ends, with a tie giving the same time.
    state.recordFirstServerEstimatedEndAt(at(20));
    EXPECT_EQ(state.addonUiEstimatedEndAt(), at(20));
    state.recordFirstServerEstimatedEndAt(at(60));
    EXPECT_EQ(state.addonUiEstimatedEndAt(), at(30));
    state.recordFirstServerEstimatedEndAt(at(30));
    EXPECT_EQ(state.addonUiEstimatedEndAt(), at(30));
    state.recordFirstServerEstimatedEndAt(at(60));
    // Taken before the clock moves, since at(60) afterwards would mean 90 s. The advance lands
    // exactly on the window's end, and there the window already counts as over, so the server end
    // is shown although it is later.
    const QDateTime serverEnd = at(60);
    clock.advance(30000);
    EXPECT_EQ(state.addonUiEstimatedEndAt(), serverEnd);

    ProcessState serverOnly;
    serverOnly.recordFirstServerEstimatedEndAt(at(45));
    EXPECT_EQ(serverOnly.addonUiEstimatedEndAt(), at(45));
}

TEST_F(ProcessStateTest, UpdateFromProcessesTakesTheNewestRowAndAnEmptyListResets)
{
    ProcessState state;
    state.isError.set(true);
    state.queueWaitStartAt.set(at(0));
    ProcessEntity newest;
    newest.processId = QStringLiteral("p-2");
    newest.isActive = true;
    newest.textProcess = QStringLiteral("working");
    newest.progress = 30.0;
    newest.estimationTime = at(50);
    ProcessEntity older;
    older.processId = QStringLiteral("p-1");
    older.isActive = false;
    // The newest row comes first in the list and supplies the shown values; the older, inactive
    // row adds only its id.
    state.updateFromProcesses({newest, older});
    EXPECT_EQ(state.processIds.value(), (QStringList{"p-2", "p-1"}));
    EXPECT_TRUE(state.isProcessing.value());
    EXPECT_EQ(state.message.value(), QStringLiteral("working"));
    EXPECT_DOUBLE_EQ(state.progress.value(), 30.0);
    EXPECT_EQ(state.serverEstimatedEndAt.value(), at(50));
    EXPECT_TRUE(state.isError.value()) << "the other fields keep their values";

    ProcessEntity bare;
    bare.processId = QStringLiteral("p-3");
    // A row without text, progress or estimate clears what the previous row had set, instead of
    // leaving stale values on show.
    state.updateFromProcesses({bare});
    EXPECT_EQ(state.message.value(), QString());
    EXPECT_DOUBLE_EQ(state.progress.value(), 0.0);
    EXPECT_FALSE(state.serverEstimatedEndAt.hasValue());

    // Unlike an update with rows, an empty list also clears the error and the queue start, which
    // the updates above left alone.
    state.updateFromProcesses({});
    EXPECT_TRUE(state.processIds.value().isEmpty());
    EXPECT_FALSE(state.isError.value());
    EXPECT_FALSE(state.queueWaitStartAt.hasValue());
    EXPECT_FALSE(state.isProcessing.value());
}

TEST_F(ProcessStateTest, StatusesAreComparedWithoutLetterCase)
{
    for (const char* running : {"pending", "Processing", "NEW"})
        EXPECT_TRUE(ProcessState::isRunningStatus(QString::fromLatin1(running))) << running;
    for (const char* terminal : {"success", "FAILED", "Cancelled"})
        EXPECT_TRUE(ProcessState::isTerminalStatus(QString::fromLatin1(terminal))) << terminal;
    // Neither set includes these words, nor the empty string, so a status can be neither running
    // nor terminal; code that takes "not running" for "ended" would be wrong.
    for (const char* other : {"completed", "done", ""}) {
        EXPECT_FALSE(ProcessState::isRunningStatus(QString::fromLatin1(other))) << other;
        EXPECT_FALSE(ProcessState::isTerminalStatus(QString::fromLatin1(other))) << other;
    }
}

} // namespace
