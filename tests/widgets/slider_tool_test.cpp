// The slider tool: wheel steps, value texts and the debounced drag end.
#include "common/widgets/slider_tool.h"
#include "core/clock.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {
// Runs the slider against a fake clock, so delays pass only when a test advances it. The tool
// writes into the shared observable and its callback appends to the list of reports, which lets a
// test tell a value written at once from a report sent later. The callback refers to the fixture,
// so a tool must be gone before the fixture is.
class SliderFixture : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    // The clock is a member of the fixture, so the global pointer to it has to be dropped before
    // it dies.
    void TearDown() override { Clock::setInstance(nullptr); }
    std::unique_ptr<SliderTool> make(double min, double max, std::optional<int> divisions, int digits, double start)
    {
        // The start value is in place before the tool is built on it.
        value.set(start);
        auto tool = std::make_unique<SliderTool>(SliderTool::Config{
            &value, QStringLiteral("Size"), [this](double v) { reports.append(v); }, min, max, divisions, digits});
        tool->resize(320, 90);
        return tool;
    }
    void wheel(QWidget* target, QPoint delta)
    {
        const QPointF pos = QPointF(target->rect().center());
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the caller can check the value on the next
        // line.
        QApplication::sendEvent(target, &event);
    }
    FakeClock clock;
    Observable<double> value{0.0};
    QList<double> reports;
};
} // namespace

TEST_F(SliderFixture, WheelStepsReportAtOnce)
{
    struct Case {
        const char* name;
        double min, max;
        std::optional<int> divisions;
        int digits;
        double start;
        int dy; // as the pointer's scroll offset: above 0 is down
        double expected;
        QString shown;
        bool reports;
    };
    // With divisions a step is the range divided by their number: (10 - 1) / 18 = 0.5, so 5 goes
    // down to 4.5. At a limit the value stays put and no report is sent.
    const Case cases[] = {
        {"no divisions steps by one", 8, 80, std::nullopt, 0, 20, -1, 21, "21", true},
        {"divisions step by a division", 1, 10, 18, 1, 5, 1, 4.5, "4.5", true},
        {"at the maximum going up", 0, 5, 10, 1, 5, -1, 5, "5.0", false},
        {"at the minimum going down", -100, 100, std::nullopt, 0, -100, 1, -100, "-100", false},
        {"down lowers", -100, 100, std::nullopt, 0, 0, 1, -1, "-1", true},
        {"no vertical scroll", 8, 80, std::nullopt, 0, 20, 0, 20, "20", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        auto tool = make(c.min, c.max, c.divisions, c.digits, c.start);
        tool->wheelStepBy(c.dy);
        EXPECT_DOUBLE_EQ(value.value(), c.expected);
        EXPECT_EQ(tool->valueBox()->text(), c.shown);
        if (c.reports) {
            ASSERT_EQ(reports.size(), 1);
            EXPECT_DOUBLE_EQ(reports.at(0), c.expected);
        } else {
            EXPECT_TRUE(reports.isEmpty());
        }
        // A wheel step reports directly and leaves no delayed report behind.
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

TEST_F(SliderFixture, RealWheelEventsOverTheSliderRow)
{
    auto tool = make(8, 80, std::nullopt, 0, 20);
    tool->show();
    // Qt's sign is the opposite of wheelStepBy's, where above 0 is down. So 120 here has to raise
    // 20 to 21.
    wheel(tool->track(), {0, 120}); // Qt: away from the user, i.e. scrolling up
    EXPECT_DOUBLE_EQ(value.value(), 21);
    wheel(tool->valueBox(), {0, -120});
    EXPECT_DOUBLE_EQ(value.value(), 20);
    wheel(tool->track(), {120, 0}); // sideways
    EXPECT_DOUBLE_EQ(value.value(), 20);
    EXPECT_EQ(reports, (QList<double>{21, 20}));
}

TEST_F(SliderFixture, DragWritesAtOnceAndReportsTheLastEndAfter500ms)
{
    auto tool = make(8, 80, std::nullopt, 0, 20);
    tool->dragTo(30);
    EXPECT_DOUBLE_EQ(value.value(), 30);
    EXPECT_EQ(tool->valueBox()->text(), QStringLiteral("30"));
    // Each drag end starts the 500 ms wait again. The ends fall at 0, 200 and 400 ms, so the
    // single report comes at 900 with the last value, 50, and at 899 there is still none.
    tool->dragEnd(30);
    clock.advance(200);
    tool->dragEnd(40);
    clock.advance(200);
    tool->dragEnd(50);
    clock.advance(499);
    EXPECT_TRUE(reports.isEmpty());
    clock.advance(1);
    EXPECT_EQ(reports, QList<double>{50});
    clock.advance(2000);
    EXPECT_EQ(reports.size(), 1);

    // A report still waiting when the slider goes away is delivered.
    tool->dragEnd(60);
    tool.reset();
    // Destroying the tool has already delivered 60. Passing the delay shows that it does not
    // arrive a second time.
    clock.advance(500);
    EXPECT_EQ(reports, (QList<double>{50, 60}));
}

TEST_F(SliderFixture, MouseDragSnapsToTheSteps)
{
    auto tool = make(8, 80, std::nullopt, 0, 20);
    tool->show();
    // Without divisions the track falls back to a hundred steps, although the wheel moves by one.
    EXPECT_EQ(tool->sliderDivisions(), 100);
    ZSliderTrack* track = tool->track();
    const QRectF r = track->trackRect();
    // A hundred steps of 0.72 between 8 and 80.
    EXPECT_NEAR(track->valueAt(r.left() + r.width() * 0.5 + 0.1), 44.0, 1e-9);
    // 1.3 % of the width is nearest to the first step, 8 + 0.72.
    EXPECT_NEAR(track->valueAt(r.left() + r.width() * 0.013), 8.72, 1e-9);
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(int(r.right()), track->height() / 2));
    EXPECT_DOUBLE_EQ(value.value(), 80);
    EXPECT_TRUE(tool->valueIndicator()->isVisible());
    EXPECT_EQ(tool->valueIndicator()->text(), QStringLiteral("80"));
    // No move comes between press and release, so the release position itself must set the value.
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(int(r.left()), track->height() / 2));
    EXPECT_DOUBLE_EQ(value.value(), 8);
    EXPECT_FALSE(tool->valueIndicator()->isVisible());
    clock.advance(500);
    // The 80 written by the press was not reported, since a report belongs to the end of a drag.
    EXPECT_EQ(reports, QList<double>{8});
}

TEST(SliderToolFormat, DigitsRoundTheShownValue)
{
    EXPECT_EQ(SliderTool::format(20.6, 0), QStringLiteral("21"));
    EXPECT_EQ(SliderTool::format(4.5, 1), QStringLiteral("4.5"));
    // A small negative value that rounds to zero must lose its sign and not show as "-0".
    EXPECT_EQ(SliderTool::format(-0.2, 0), QStringLiteral("0"));
    EXPECT_EQ(SliderTool::format(-0.4, 1), QStringLiteral("-0.4"));
}
