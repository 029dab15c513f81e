// The processing overlay: the phase, message and interval rules as tables,
// the message sequence over a job's life on the fake clock, the typing,
// the shared tickers, and the sweep.
#include "core/clock.h"
#include "core/service_container.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "features/workspace/canvas/overlay_motion.h"
#include "features/workspace/canvas/processing_message_overlay.h"
#include "features/workspace/canvas/radar_scan_overlay.h"
#include "localization/locale_settings.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

// Checks the processing overlay from its rules up to its painting. Tables drive the manager's
// choice of phase, interval and message with a scripted generator. Whole overlays then run on a
// fake clock, where a wait ends in a fade, a new message and the next wait, with the count kept in
// a ticker shared by key. The last tests cover the sweep's position over time and the pixels it
// paints. Nothing moves unless a test advances the clock, so a test first steps to the state it
// wants and then reads it.
LoadingMessageItem message(const QString& id, const QString& phase, const QString& text = {})
{
    LoadingMessageItem item;
    item.id = id;
    item.phase = phase;
    const QString shown = text.isEmpty() ? QStringLiteral("Text of ") + id : text;
    item.content = QJsonObject{{QStringLiteral("en"), shown}, {QStringLiteral("vi"), shown}};
    return item;
}

// Always the lowest value, and a record of every range asked for.
struct ScriptedRandom {
    // Both values sit behind shared pointers because the manager keeps a copy of the function: a
    // test can still change the pick and read the record after the manager has been built.
    std::shared_ptr<QList<QPair<int, int>>> asked = std::make_shared<QList<QPair<int, int>>>();
    std::shared_ptr<int> pick = std::make_shared<int>(-1); // -1: the lowest, else that value clamped
    LoadingRandom function() const
    {
        return [asked = asked, pick = pick](int lo, int hi) {
            asked->append({lo, hi});
            // The clamp keeps a scripted answer inside the range asked for, so 9999 for 8000..9000
            // gives 9000 and index 2 for 0..1 gives 1.
            return *pick < 0 ? lo : std::clamp(*pick, lo, hi);
        };
    }
};

// Gives each test its own service and ticker store instead of the singleton, so keys and counts
// start fresh. The fake clock is installed before the body creates an overlay and removed after
// the body's overlays are gone.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        LocaleSettings::instance().setLocale(AppLocale::en);
    }
    void TearDown() override { Clock::setInstance(nullptr); }

    // Goes through the service's observable data, so an overlay that is already open reacts to the
    // call as well. Passing no timing is a case of its own and differs from a timing full of
    // zeros.
    void setData(QList<LoadingMessageItem> messages, std::optional<LoadingMessagesTiming> timing)
    {
        LoadingMessagesData data;
        data.version = QStringLiteral("t");
        data.messages = std::move(messages);
        data.timing = timing;
        service.messagesData().set(data);
    }
    // Advances in small steps until `done` or `limitMs` passed.
    bool advanceUntil(const std::function<bool()>& done, qint64 limitMs)
    {
        // The condition is tested before each step, so a state that already holds costs no time.
        // Steps of 4 ms are short enough to catch passing states such as a fade at 0, and they
        // mean that a state is seen up to 4 ms after it began. A limit of 400 moves the clock by
        // 404 ms at most.
        for (qint64 spent = 0; spent <= limitMs; spent += 4) {
            if (done())
                return true;
            clock.advance(4);
        }
        return done();
    }

    FakeClock clock;
    ServiceContainer container; // no store is read here
    LoadingMessageService service{container};
};

// ---- resolvePhase

struct PhaseCase {
    const char* name;
    qint64 elapsed;
    // How many changes the ticker has already counted; the long wait depends on its multiples.
    int count;
    LoadingMessagesTiming timing;
    bool longWaitLoaded;
    const char* phase;
};

// The long wait is left out by default: 0 for either of its values stands for "not given".
LoadingMessagesTiming phases(int p1, int p2, int longAfter = 0, int everyN = 0)
{
    LoadingMessagesTiming t;
    t.phase1EndMs = p1;
    t.phase2EndMs = p2;
    t.longWaitAfterMs = longAfter;
    t.longWaitEveryN = everyN;
    return t;
}

class ResolvePhase : public OverlayTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(ResolvePhase, FollowsTheElapsedTimeAndTheCount)
{
    const PhaseCase& c = GetParam();
    // No phase_1 or phase_2 message is ever loaded, yet the table expects those phases. They
    // follow from the time alone, while long_wait also needs a message of its own to be loaded.
    QList<LoadingMessageItem> loaded{message(QStringLiteral("a"), QStringLiteral("phase_3"))};
    if (c.longWaitLoaded)
        loaded.append(message(QStringLiteral("l"), QStringLiteral("long_wait")));
    setData(loaded, c.timing);
    ProcessingLoadingMessageManager manager(service);
    // A ticker made by hand, outside the service's store, so the count can be set directly instead
    // of running through that many changes.
    LoadingTicker ticker;
    ticker.shownMessageCount = c.count;
    EXPECT_EQ(manager.resolvePhase(c.elapsed, ticker, c.timing), QString::fromLatin1(c.phase)) << c.name;
}

// A phase end belongs to the next phase: 3999 is still phase_1, 4000 is phase_2. A long wait needs
// all of its conditions at once: 60000 ms reached, a count above 0 that divides by 3, both values
// given and a message loaded. The last rows each drop one of these and fall back to phase_3.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePhase,
    ::testing::Values(PhaseCase{"inside phase 1", 3999, 0, phases(4000, 12000), false, "phase_1"},
                      PhaseCase{"phase 1 ends at its end", 4000, 0, phases(4000, 12000), false, "phase_2"},
                      PhaseCase{"phase 2 ends at its end", 12000, 0, phases(4000, 12000), false, "phase_3"},
                      PhaseCase{"no phase 1", 10, 0, phases(0, 12000), false, "phase_2"},
                      PhaseCase{"no timing at all", 10, 0, phases(0, 0), false, "phase_3"},
                      PhaseCase{"before the long wait", 59999, 3, phases(0, 0, 60000, 3), true, "phase_3"},
                      PhaseCase{"long wait at a multiple", 60000, 3, phases(0, 0, 60000, 3), true, "long_wait"},
                      PhaseCase{"long wait at 6", 90000, 6, phases(0, 0, 60000, 3), true, "long_wait"},
                      PhaseCase{"not a multiple", 90000, 4, phases(0, 0, 60000, 3), true, "phase_3"},
                      PhaseCase{"count 0", 90000, 0, phases(0, 0, 60000, 3), true, "phase_3"},
                      PhaseCase{"no long-wait message", 90000, 3, phases(0, 0, 60000, 3), false, "phase_3"},
                      PhaseCase{"every n not given", 90000, 3, phases(0, 0, 60000, 0), true, "phase_3"},
                      PhaseCase{"after not given", 90000, 3, phases(0, 0, 0, 3), true, "phase_3"}));

// ---- getNextInterval

struct IntervalCase {
    const char* name;
    qint64 elapsed;
    std::optional<LoadingMessagesTiming> timing;
    int pick; // what the generator answers (clamped into its range); -1 the lowest
    qint64 expected;
    std::optional<QPair<int, int>> range; // the range asked for, none when none
};

LoadingMessagesTiming rotation(int p1, int p2, int min3, int max3, int slowAfter, int minSlow, int maxSlow)
{
    LoadingMessagesTiming t;
    t.phase1EndMs = p1;
    t.phase2EndMs = p2;
    t.phase3RotateMinMs = min3;
    t.phase3RotateMaxMs = max3;
    t.slowAfterMs = slowAfter;
    t.slowRotateMinMs = minSlow;
    t.slowRotateMaxMs = maxSlow;
    return t;
}

// The cases come in two kinds: in phases 1 and 2 the wait is the time left and no random number is
// drawn; after that one is drawn from the bounds.
class NextInterval : public OverlayTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(NextInterval, WaitsForThePhaseEndThenRotatesWithinItsBounds)
{
    const IntervalCase& c = GetParam();
    ScriptedRandom random;
    *random.pick = c.pick;
    ProcessingLoadingMessageManager manager(service, random.function());
    EXPECT_EQ(manager.getNextInterval(c.elapsed, c.timing), c.expected) << c.name;
    if (c.range) {
        // Exactly one draw per interval. A second one would shift the sequence of a scripted or
        // seeded generator.
        ASSERT_EQ(random.asked->size(), 1) << c.name;
        EXPECT_EQ(random.asked->first(), *c.range) << c.name;
    } else {
        EXPECT_TRUE(random.asked->isEmpty()) << c.name;
    }
}

// Worked rows: 4000 - 1000 = 3000 and 12000 - 4350 = 7650 are times left, while 4000 - 3990 = 10
// is raised to 50. The slow bounds apply from exactly 30000. A maximum of 100 under a minimum of
// 2000 is lifted to 2000 before the draw, so the range is never reversed. A draw of 0 means no
// bounds and becomes 5000, whereas a draw of 10 is a real bound and becomes 50.
INSTANTIATE_TEST_SUITE_P(
    Table, NextInterval,
    ::testing::Values(
        IntervalCase{"to the end of phase 1", 1000, rotation(4000, 12000, 2000, 3000, 30000, 8000, 9000), -1, 3000, {}},
        IntervalCase{"at least 50 before phase 1 ends", 3990, rotation(4000, 12000, 0, 0, 0, 0, 0), -1, 50, {}},
        IntervalCase{"to the end of phase 2", 4350, rotation(4000, 12000, 0, 0, 0, 0, 0), -1, 7650, {}},
        IntervalCase{"phase 3 bounds", 13000, rotation(4000, 12000, 2000, 3000, 30000, 8000, 9000), 2500, 2500,
                     QPair<int, int>(2000, 3000)},
        IntervalCase{"slow bounds", 30000, rotation(4000, 12000, 2000, 3000, 30000, 8000, 9000), 9999, 9000,
                     QPair<int, int>(8000, 9000)},
        IntervalCase{"a maximum below the minimum", 13000, rotation(0, 0, 2000, 100, 30000, 0, 0), 5000, 2000,
                     QPair<int, int>(2000, 2000)},
        IntervalCase{"no bounds give 5000", 13000, rotation(0, 0, 0, 0, 30000, 0, 0), -1, 5000, QPair<int, int>(0, 0)},
        IntervalCase{"no timing gives 5000", 0, std::nullopt, -1, 5000, QPair<int, int>(0, 0)},
        IntervalCase{"a short bound is at least 50", 13000, rotation(0, 0, 10, 20, 30000, 0, 0), -1, 50,
                     QPair<int, int>(10, 20)}));

// ---- pickMessage

TEST_F(OverlayTest, PickMessageTakesThePhaseElseAllAndNeverRepeatsAmongSeveral)
{
    const QString p1 = QStringLiteral("phase_1");
    const QString p2 = QStringLiteral("phase_2");
    ScriptedRandom random;
    ProcessingLoadingMessageManager manager(service, random.function());
    LoadingTicker ticker;

    // Nothing loaded: the ticker's current message, unchanged.
    EXPECT_FALSE(manager.pickMessage(p1, ticker).has_value());
    ticker.currentMessage = message(QStringLiteral("kept"), p1);
    ASSERT_TRUE(manager.pickMessage(p1, ticker).has_value());
    EXPECT_EQ(manager.pickMessage(p1, ticker)->id, QStringLiteral("kept"));
    // Falling back to the ticker's own message doesn't count as showing one, so the first real
    // pick has nothing to avoid.
    EXPECT_FALSE(ticker.lastShownMessageId.has_value());

    setData({message(QStringLiteral("a"), p1), message(QStringLiteral("b"), p1), message(QStringLiteral("c"), p2)},
            std::nullopt);
    struct Step {
        QString phase;
        int pick;
        QString expected;
    };
    // The steps build on each other: one ticker runs through all of them, and the message last
    // shown is left out of the next candidates unless it is the only one. In the last step c was
    // shown last, so a and b remain, and index 2 is clamped to 1, which is b.
    const Step steps[] = {
        {p1, 0, QStringLiteral("a")}, // of a, b
        {p1, 0, QStringLiteral("b")}, // a was last: only b
        {p1, 1, QStringLiteral("a")}, // b was last: only a (index clamped)
        {p2, 0, QStringLiteral("c")}, // one candidate
        {p2, 0, QStringLiteral("c")}, // may repeat
        {QStringLiteral("long_wait"), 2, QStringLiteral("b")}, // none of the phase: all but c
    };
    for (const Step& s : steps) {
        *random.pick = s.pick;
        const std::optional<LoadingMessageItem> picked = manager.pickMessage(s.phase, ticker);
        ASSERT_TRUE(picked.has_value());
        EXPECT_EQ(picked->id, s.expected) << s.phase.toStdString();
        // Both fields must move together: the id steers the next pick, and the message is what a
        // reopened overlay shows.
        EXPECT_EQ(ticker.lastShownMessageId, s.expected);
        EXPECT_EQ(ticker.currentMessage->id, s.expected);
    }
}

// ---- typing

TEST(LoadingTyping, DurationIsSpeedTimesLengthWithinItsBounds)
{
    struct Case {
        int speed;
        int length;
        std::optional<qint64> expected;
    };
    // 30 * 20 = 600 lies within the bounds, 30 * 200 = 6000 is cut to 4500 and 30 * 5 = 150 is
    // raised to 300. A speed of zero or less gives no duration at all, which means the text
    // appears at once.
    const Case cases[] = {{30, 20, 600}, {30, 200, 4500}, {30, 5, 300}, {0, 20, std::nullopt}, {-5, 20, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(loadingTypingDurationMs(c.speed, c.length), c.expected) << c.speed << " " << c.length;
}

TEST_F(OverlayTest, TypesTheTextOverItsDurationWithACaretAndAtOnceWithoutASpeed)
{
    LoadingMessagesTiming timing;
    timing.typingSpeedMsPerChar = 30;
    // The rotation is put a minute away so that the message can't change while its typing is being
    // measured.
    timing.slowRotateMinMs = timing.slowRotateMaxMs = 60000;
    setData({message(QStringLiteral("a"), QStringLiteral("phase_3"), QStringLiteral("twenty characters!!!"))}, timing);
    ProcessingLoadingMessageOverlay overlay(QStringLiteral("typing"), std::nullopt, service);
    EXPECT_EQ(overlay.typingDurationMs(), 600);
    EXPECT_TRUE(overlay.visibleText().isEmpty());
    // 304 / 600 * 20 is 10.13, which rounds up to 11 characters. At 300 ms the result would be
    // exactly 10, and rounding up could not be told from rounding down.
    clock.advance(304);
    EXPECT_TRUE(overlay.isTyping());
    EXPECT_EQ(overlay.visibleText(), QStringLiteral("twenty char")) << "ceil(304 / 600 * 20) characters";
    clock.advance(400);
    EXPECT_FALSE(overlay.isTyping());
    EXPECT_EQ(overlay.visibleText(), overlay.text());

    timing.typingSpeedMsPerChar = 0;
    setData({message(QStringLiteral("b"), QStringLiteral("phase_3"), QStringLiteral("at once"))}, timing);
    // A new key gives a new ticker, so this overlay picks from the new catalogue instead of
    // continuing with message a.
    ProcessingLoadingMessageOverlay instant(QStringLiteral("instant"), std::nullopt, service);
    EXPECT_FALSE(instant.typingDurationMs().has_value());
    EXPECT_EQ(instant.visibleText(), QStringLiteral("at once"));
}

// ---- the sequence over a job's life

TEST_F(OverlayTest, PhaseOneThenTwoThenRotationWithinThePhaseThreeThenTheSlowBounds)
{
    const LoadingMessagesTiming timing = rotation(4000, 12000, 2000, 3000, 30000, 8000, 9000);
    setData({message(QStringLiteral("p1a"), QStringLiteral("phase_1")),
             message(QStringLiteral("p1b"), QStringLiteral("phase_1")),
             message(QStringLiteral("p2a"), QStringLiteral("phase_2")),
             message(QStringLiteral("p2b"), QStringLiteral("phase_2")),
             message(QStringLiteral("p3a"), QStringLiteral("phase_3")),
             message(QStringLiteral("p3b"), QStringLiteral("phase_3"))},
            timing);
    // The job's start is given to the overlay, so phases count from the job and not from the
    // opening: of the 4000 ms of phase 1 only 3000 are left.
    const QDateTime start = clock.now().addMSecs(-1000); // opened 1 s into the job
    ProcessingLoadingMessageOverlay overlay(QStringLiteral("job"), start, service);
    const auto elapsed = [&] { return start.msecsTo(clock.now()); };
    EXPECT_EQ(overlay.currentMessage().phase, QStringLiteral("phase_1"));
    ASSERT_EQ(overlay.nextChangeAtMs(), clock.monotonicMs() + 3000) << "the change comes when phase 1 ends";

    clock.advance(3000);
    // The wait ending only starts the fade, so the new phase shows a little later. The next wait
    // is not scheduled until the fade is over, which is why the phase and the pending change are
    // awaited one after the other.
    ASSERT_TRUE(advanceUntil([&] { return overlay.currentMessage().phase == QLatin1String("phase_2"); }, 400));
    ASSERT_TRUE(advanceUntil([&] { return overlay.hasPendingChange(); }, 400));
    // The first term is the elapsed time minus 12000, the second the wait still to come. With 4350
    // ms elapsed that is -7650 + 7650 = 0, so the sum holds however long the fade took.
    EXPECT_EQ(start.addMSecs(12000).msecsTo(clock.now()) + (*overlay.nextChangeAtMs() - clock.monotonicMs()), 0)
        << "the next change comes when phase 2 ends";

    clock.advance(*overlay.nextChangeAtMs() - clock.monotonicMs());
    ASSERT_TRUE(advanceUntil([&] { return overlay.currentMessage().phase == QLatin1String("phase_3"); }, 400));

    // Then random intervals: within 2000..3000 while under 30 s, within
    // 8000..9000 after.
    int fast = 0;
    int slow = 0;
    // This overlay is given no scripted generator, so intervals are checked against ranges and not
    // exact values. Each round waits for the fade to finish, measures the new wait and then jumps
    // to its end.
    while (elapsed() < 70000) {
        ASSERT_TRUE(advanceUntil([&] { return overlay.hasPendingChange(); }, 800));
        const qint64 interval = *overlay.nextChangeAtMs() - clock.monotonicMs();
        // The change was scheduled at most one 4 ms step ago.
        const qint64 scheduledAt = elapsed();
        // The wait may have been scheduled up to one step before it is seen. Within 4 ms of the 30
        // s mark either pair of bounds could be right, so such a round is checked against neither.
        if (scheduledAt < 30000 - 4) {
            EXPECT_GE(interval, 2000 - 4);
            EXPECT_LE(interval, 3000);
            ++fast;
        } else if (scheduledAt > 30000 + 4) {
            EXPECT_GE(interval, 8000 - 4);
            EXPECT_LE(interval, 9000);
            ++slow;
        }
        EXPECT_EQ(overlay.currentMessage().phase, QStringLiteral("phase_3"));
        clock.advance(interval);
    }
    // Guards against a loop that passes without having measured both speeds.
    EXPECT_GE(fast, 4);
    EXPECT_GE(slow, 3);
}

TEST_F(OverlayTest, AfterTheLongWaitEveryThirdChangeShowsALongWaitMessage)
{
    // Equal slow bounds and no phases make each wait exactly 10000, so the rounds below depend on
    // the count alone.
    LoadingMessagesTiming timing = rotation(0, 0, 0, 0, 0, 10000, 10000);
    timing.longWaitAfterMs = 60000;
    timing.longWaitEveryN = 3;
    setData({message(QStringLiteral("a"), QStringLiteral("phase_3")),
             message(QStringLiteral("b"), QStringLiteral("phase_3")),
             message(QStringLiteral("l1"), QStringLiteral("long_wait")),
             message(QStringLiteral("l2"), QStringLiteral("long_wait"))},
            timing);
    // Opened right at the 60000 threshold: the time condition already holds, and only the count of
    // 0 keeps the long wait away.
    ProcessingLoadingMessageOverlay overlay(QStringLiteral("long"), clock.now().addMSecs(-60000), service);
    EXPECT_EQ(overlay.currentMessage().phase, QStringLiteral("phase_3")) << "count 0";
    for (int count = 1; count <= 9; ++count) {
        ASSERT_TRUE(overlay.nextChangeAtMs().has_value());
        clock.advance(*overlay.nextChangeAtMs() - clock.monotonicMs());
        // The count goes up during the change, while the pending change returns only after the
        // fade. Waiting for both leaves the overlay at rest before its message is read.
        ASSERT_TRUE(advanceUntil([&] { return overlay.ticker()->shownMessageCount == count; }, 400));
        ASSERT_TRUE(advanceUntil([&] { return overlay.hasPendingChange(); }, 800));
        // Counts 3, 6 and 9 show a long-wait message. The changes in between go back to phase_3,
        // so one long wait doesn't start a run of them.
        const bool longWait = count % 3 == 0;
        EXPECT_EQ(overlay.currentMessage().phase, longWait ? QStringLiteral("long_wait") : QStringLiteral("phase_3"))
            << "count " << count;
    }
}

TEST_F(OverlayTest, WithoutDataTheBuiltInTextReturnsEveryFiveSecondsUntilACatalogueArrives)
{
    // No catalogue has been set and no start time given: the overlay has to manage with its own
    // text and the default interval.
    ProcessingLoadingMessageOverlay overlay(QStringLiteral("empty"), std::nullopt, service);
    EXPECT_TRUE(overlay.showsBuiltInMessage());
    EXPECT_EQ(overlay.text(), QStringLiteral("Getting your photo ready..."));
    EXPECT_EQ(overlay.currentMessage().id, QStringLiteral("fallback_init"));
    EXPECT_EQ(overlay.currentMessage().phase, QStringLiteral("phase_3"));
    EXPECT_EQ(*overlay.nextChangeAtMs() - clock.monotonicMs(), 5000);

    // Faded out and in again, with the same text.
    clock.advance(5000);
    ASSERT_TRUE(advanceUntil([&] { return overlay.fade() == 0; }, 400));
    ASSERT_TRUE(advanceUntil([&] { return overlay.hasPendingChange(); }, 400));
    EXPECT_EQ(overlay.fade(), 1);
    EXPECT_TRUE(overlay.showsBuiltInMessage());
    // Showing the same built-in text again still counts as a change.
    EXPECT_EQ(overlay.ticker()->shownMessageCount, 1);
    EXPECT_EQ(*overlay.nextChangeAtMs() - clock.monotonicMs(), 5000);

    // A catalogue: the change starts at once.
    clock.advance(1000);
    setData({message(QStringLiteral("real"), QStringLiteral("phase_3"))}, std::nullopt);
    // The old wait is dropped as soon as the data is set, without the clock moving.
    EXPECT_FALSE(overlay.hasPendingChange());
    // One fade out plus a few steps is enough: the message is swapped at the bottom of the fade.
    ASSERT_TRUE(
        advanceUntil([&] { return !overlay.showsBuiltInMessage(); }, ProcessingLoadingMessageOverlay::kFadeMs + 20));
    EXPECT_EQ(overlay.currentMessage().id, QStringLiteral("real"));

    // In Vietnamese and Chinese the built-in text is the language's own.
    LocaleSettings::instance().setLocale(AppLocale::vi);
    EXPECT_EQ(
        ProcessingLoadingMessageManager::builtInMessage(QStringLiteral("phase_1")).resolveText(QStringLiteral("vi")),
        QStringLiteral("Đang chuẩn bị ảnh của bạn..."));
    // The locale is still Vietnamese here. The argument decides the language, so the built-in
    // message carries its translations with it.
    EXPECT_EQ(
        ProcessingLoadingMessageManager::builtInMessage(QStringLiteral("phase_1")).resolveText(QStringLiteral("zh")),
        QStringLiteral("正在准备您的照片..."));
    LocaleSettings::instance().setLocale(AppLocale::en);
}

TEST_F(OverlayTest, AReopenedOverlayContinuesItsTickerAndTwoOnOneKeyShareTheCount)
{
    LoadingMessagesTiming timing = rotation(0, 0, 0, 0, 0, 1000, 1000);
    setData({message(QStringLiteral("a"), QStringLiteral("phase_3")),
             message(QStringLiteral("b"), QStringLiteral("phase_3"))},
            timing);
    // Declared outside the block so that the ticker can still be read after its overlay is
    // destroyed.
    LoadingTickerPtr ticker;
    QString shown;
    {
        ProcessingLoadingMessageOverlay first(QStringLiteral("image-1"), std::nullopt, service);
        clock.advance(1000);
        ASSERT_TRUE(
            advanceUntil([&] { return first.ticker()->shownMessageCount == 1 && first.hasPendingChange(); }, 800));
        ticker = first.ticker();
        shown = first.currentMessage().id;
    }
    // Closed: its timer is gone, the ticker stays.
    clock.advance(5000);
    // With waits of 1000 ms, a timer that outlived its overlay would have raised the count several
    // times in these 5000 ms.
    EXPECT_EQ(ticker->shownMessageCount, 1);
    ProcessingLoadingMessageOverlay again(QStringLiteral("image-1"), std::nullopt, service);
    // The same object comes back for the same key. Reopening neither picks a new message nor
    // raises the count.
    EXPECT_EQ(again.ticker(), ticker);
    EXPECT_EQ(again.currentMessage().id, shown);
    EXPECT_EQ(again.ticker()->shownMessageCount, 1);

    ProcessingLoadingMessageOverlay second(QStringLiteral("image-1"), std::nullopt, service);
    // No time passes between opening the two overlays, so both waits end here and each adds one: 1
    // + 2 = 3. The next waits last another 1000 ms, longer than the 800 allowed below.
    clock.advance(1000);
    ASSERT_TRUE(advanceUntil([&] { return ticker->shownMessageCount == 3; }, 800));
    EXPECT_EQ(ticker->shownMessageCount, 3) << "both overlays changed once";
    EXPECT_TRUE(ticker->lastShownMessageId.has_value());
}

// ---- the sweep

TEST_F(OverlayTest, TheSweepRunsForthAndBackOnTheClock)
{
    RadarScanOverlay radar(QStringLiteral("sweep"), std::nullopt, service);
    EXPECT_EQ(radar.sweep(), 0);
    struct Point {
        qint64 at;
        qreal value;
    };
    // One way takes 1400 ms and a full round 2800. At 700 and 2100 the beam is at the same place,
    // once going and once coming back.
    const Point points[] = {{700, 0.5}, {1400, 1.0}, {2100, 0.5}, {2800, 0.0}};
    qint64 now = 0;
    for (const Point& p : points) {
        // The points are times since the start, while the clock takes a difference, so the time
        // already spent is subtracted.
        clock.advance(p.at - now);
        now = p.at;
        EXPECT_NEAR(radar.sweep(), p.value, 0.02) << p.at;
    }
}

TEST(RadarSweep, BeamGlowAndLeadingEdge)
{
    EXPECT_EQ(RadarSweepPainter::beamX(0.5, 0), 0);
    // 0.9999995 * 800 is 799.9996 and has to land on the edge itself, 800.
    EXPECT_EQ(RadarSweepPainter::beamX(0.9999995, 800), 800);
    EXPECT_EQ(RadarSweepPainter::beamX(0.25, 800), 200);
    // Gradient stops must be in order of position. Both ends of the sweep are included because
    // that is where stops would crowd together; only the last may coincide with the one before it.
    for (const qreal t : {0.0, 0.3, 0.5, 1.0}) {
        const QGradientStops stops = RadarSweepPainter::glowStops(t);
        ASSERT_EQ(stops.size(), 5);
        for (int i = 1; i < stops.size() - 1; ++i)
            EXPECT_GT(stops[i].first, stops[i - 1].first) << t;
        EXPECT_GE(stops.last().first, stops[stops.size() - 2].first) << t;
    }
    const QGradientStops half = RadarSweepPainter::glowStops(0.5);
    EXPECT_NEAR(half[1].first, 0.175, 1e-9);
    EXPECT_NEAR(half[2].first, 0.36, 1e-9);
    // The fourth stop sits on the beam itself, with the glow trailing to its left.
    EXPECT_NEAR(half[3].first, 0.5, 1e-9);

    QImage frame(400, 200, QImage::Format_ARGB32_Premultiplied);
    RadarSweepPainter sweep;
    {
        // The inner block ends the painter before the image is read; the blocks below do the same.
        QPainter p(&frame);
        sweep.paint(p, QRectF(0, 0, 400, 200), 0, 1);
    }
    EXPECT_FALSE(sweep.highlightDrawn()) << "no strip at p = 0";
    EXPECT_EQ(sweep.lastBeamX(), 0);
    // Opaque; at p = 0 the glow fades from the left edge to the navy base.
    EXPECT_EQ(frame.pixelColor(399, 100).alpha(), 255);
    EXPECT_GT(frame.pixelColor(1, 100).green(), frame.pixelColor(200, 100).green());
    EXPECT_GT(frame.pixelColor(200, 100).green(), frame.pixelColor(399, 100).green());
    EXPECT_NEAR(frame.pixelColor(399, 100).blue(), 40, 3);

    // Three positions at the same height reuse the edge made by the first paint, so moving the
    // beam costs no new blur.
    for (const qreal p : {0.3, 0.6, 0.9}) {
        QPainter painter(&frame);
        sweep.paint(painter, QRectF(0, 0, 400, 200), p, 1);
    }
    EXPECT_TRUE(sweep.highlightDrawn());
    EXPECT_EQ(sweep.edgeRenders(), 1) << "the blurred lines are made once per height";
    {
        QPainter painter(&frame);
        // Only the height changes, from 200 to 120, and that alone calls for a second render.
        sweep.paint(painter, QRectF(0, 0, 400, 120), 0.5, 1);
    }
    EXPECT_EQ(sweep.edgeRenders(), 2);
    // The brightest column is the beam's.
    int brightest = 0;
    for (int x = 0; x < 400; ++x)
        if (frame.pixelColor(x, 60).lightness() > frame.pixelColor(brightest, 60).lightness())
            brightest = x;
    // 0.5 * 400 puts the beam at 200. Row 60 is the middle of the 120 high area just painted.
    EXPECT_NEAR(brightest, 200, 3);

    // Width 0: the base and the edge at x = 0 only.
    QImage thin(40, 100, QImage::Format_ARGB32_Premultiplied);
    // Cleared first, so that any alpha found to the right of the empty area was put there by the
    // paint.
    thin.fill(Qt::transparent);
    {
        QPainter p(&thin);
        // A width of 0 must not break the painting: the beam lands at 0 whatever the position,
        // here 0.7, and the highlight strip is left out.
        sweep.paint(p, QRectF(0, 0, 0, 100), 0.7, 1);
    }
    EXPECT_EQ(sweep.lastBeamX(), 0);
    EXPECT_FALSE(sweep.highlightDrawn());
    EXPECT_GT(thin.pixelColor(2, 50).alpha(), 0) << "the edge's blur reaches right of x = 0";
}

} // namespace
} // namespace zarvi::test
