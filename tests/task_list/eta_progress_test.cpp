// The server progress display: the time-based share, the merge with the
// server's own fraction, the 99 % cap, the shared ticks and the countdown.
#include "core/clock.h"
#include "features/workspace/screen/addon_server_eta_progress.h"
#include "localization/locale_settings.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace zarvi;

namespace {

// Runs the progress views, countdown texts and labels on a fake clock, so that each expected
// percentage, second and pixel follows from offsets the test chooses. The tests build inputs with
// at(), move the clock forward, which also fires the shared ticks, and then read the text or paint
// the widget. Clock and locale are process-wide, so the fixture installs both before a test body
// creates its first widget.
class EtaProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock goes in first because views and subtitles created later take their time
        // and ticks from it. English is set because the tests compare literal texts such as
        // "Waiting" and "10s left".
        Clock::setInstance(&clock);
        LocaleSettings::instance().setLocale(AppLocale::en);
    }
    // The clock is a member of the fixture and dies with it, so the global pointer has to be
    // dropped here. Widgets local to a test body are already destroyed by then.
    void TearDown() override { Clock::setInstance(nullptr); }
    QDateTime at(qint64 offsetMs) const { return start.addMSecs(offsetMs); }
    // Advances in 200 ms steps, giving the shown percent after each.
    std::vector<int> percentsOver(AddonServerEtaProgress& view, qint64 ms)
    {
        // Entry i holds the percentage after (i + 1) * 200 ms, so a run of 90000 ms gives 450
        // entries. chopped(1) takes off the percent sign before the conversion.
        std::vector<int> seen;
        for (qint64 done = 0; done < ms; done += 200) {
            clock.advance(200);
            seen.push_back(view.percentText().chopped(1).toInt());
        }
        return seen;
    }

    // The local time of 14:00 matters: the countdown tests expect clock texts such as "~14:05"
    // counted from it.
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(14, 0), Qt::LocalTime)};
    // Must stay declared below the clock, since members are initialized in declaration order and
    // this one reads it. It keeps the starting time while the clock moves on, so at() offsets do
    // not shift during a test.
    QDateTime start = clock.now();
};

// Counts the events of one type that the object it watches receives.
struct EventCount : QObject {
    explicit EventCount(QEvent::Type counted) : type(counted) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == type ? 1 : 0;
        // Returning false lets the event go on to the watched object, so counting does not keep a
        // layout or a paint from happening.
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

} // namespace

TEST_F(EtaProgressTest, TimeShareFollowsItsRulesInOrder)
{
    struct Case {
        const char* name;
        bool cap;
        std::optional<qint64> endMs;
        std::optional<qint64> startMs;
        double server;
        qint64 nowMs;
        double expected;
    };
    // The rows run in order of nowMs, because the loop moves one shared clock from row to row; a
    // new row belongs where its time fits. With either date absent the expected share is 0 even
    // though the server reports 0.2. The server's value, clamped to 1.0, counts only when the end
    // is not after the start.
    const Case cases[] = {
        {"no start", true, 60000, std::nullopt, 0.2, 0, 0},
        {"no end", true, std::nullopt, 0, 0.2, 0, 0},
        {"end not after start: the server's", true, 0, 0, 0.4, 0, 0.4},
        {"end not after start, clamped", false, -5, 0, 1.7, 0, 1.0},
        {"before the start", true, 60000, 10000, 0.3, 5000, 0},
        {"half way", true, 60000, 0, 0, 30000, 0.5},
        {"nearly there, capped", true, 60000, 0, 0, 59990, 0.99},
        {"nearly there, not capped", false, 60000, 0, 0, 59990, 59990.0 / 60000.0},
        {"past the end, capped", true, 60000, 0, 0, 61000, 0.99},
        {"past the end, not capped", false, 60000, 0, 0, 61000, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Advances by the difference between the wanted offset and the one already reached: from
        // the row at 5000 to the row at 30000 that is 25000 ms, and between rows of equal time it
        // is 0.
        clock.advance(start.msecsTo(at(c.nowMs)) - start.msecsTo(clock.now()));
        const std::optional<QDateTime> end = c.endMs ? std::optional(at(*c.endMs)) : std::nullopt;
        const std::optional<QDateTime> begin = c.startMs ? std::optional(at(*c.startMs)) : std::nullopt;
        EXPECT_NEAR(AddonServerEtaProgressInputs::timeProgressFraction(c.cap, end, begin, c.server), c.expected, 1e-9);
    }
}

TEST_F(EtaProgressTest, SixtySecondEstimateRisesToNinetyNineAndStaysUntilTheEnd)
{
    AddonServerEtaProgress view({.progressKey = QStringLiteral("p1"),
                                 .progressStartAt = at(0),
                                 .progressEndAt = at(60000),
                                 .capBelowComplete = true});
    view.show();
    EXPECT_TRUE(view.isMeasurable());
    EXPECT_EQ(view.percentText(), QStringLiteral("0%"));
    // The run goes 30 s beyond the 60 s estimate, so the last 150 entries show whether the cap
    // holds after the time is used up.
    const std::vector<int> seen = percentsOver(view, 90000);
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_GE(seen[i], seen[i - 1]) << "went back at step " << i;
    // Entry 149 is the reading after 150 steps of 200 ms, which is 30000 of 60000 ms.
    EXPECT_EQ(seen[149], 50); // 30 s
    EXPECT_EQ(seen.back(), 99);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 99) << "never 100 before the job ended";
}

TEST_F(EtaProgressTest, ServerFractionAndTimeShareTakeTheLarger)
{
    clock.advance(30000); // half of the estimate
    // The time share is 0.5 in both rounds. A server fraction of 0.3 loses to it and 50% shows;
    // 0.8 wins and 80% shows. The view is never shown here, so the percentage has to be right from
    // construction on.
    for (const auto& [server, shown] : {std::pair{0.3, QStringLiteral("50%")}, std::pair{0.8, QStringLiteral("80%")}}) {
        AddonServerEtaProgress view({.progressKey = QStringLiteral("p"),
                                     .serverProgressFraction = server,
                                     .progressStartAt = at(0),
                                     .progressEndAt = at(60000),
                                     .capBelowComplete = true});
        EXPECT_EQ(view.percentText(), shown) << server;
    }
}

TEST_F(EtaProgressTest, AnEstimateMovedLaterDoesNotTakeTheBarBack)
{
    AddonServerEtaProgress view({.progressKey = QStringLiteral("p"),
                                 .progressStartAt = at(0),
                                 .progressEndAt = at(60000),
                                 .capBelowComplete = true});
    view.show();
    clock.advance(30000);
    EXPECT_EQ(view.percentText(), QStringLiteral("50%"));
    // The key stays "p", so this is the same job with a longer estimate. At 31 s of 300 s the time
    // share alone would be about 10%, yet the 50% already reached must stay. Only the changed key
    // further down lets the bar fall, and its start at 31000 is exactly the current time, hence
    // 0%.
    view.setInputs({.progressKey = QStringLiteral("p"),
                    .progressStartAt = at(0),
                    .progressEndAt = at(300000),
                    .capBelowComplete = true});
    clock.advance(1000);
    EXPECT_EQ(view.percentText(), QStringLiteral("50%"));
    // A new job starts over.
    view.setInputs({.progressKey = QStringLiteral("q"),
                    .progressStartAt = at(31000),
                    .progressEndAt = at(91000),
                    .capBelowComplete = true});
    EXPECT_EQ(view.percentText(), QStringLiteral("0%"));
}

TEST_F(EtaProgressTest, WaitingForCompletionShowsNinetyNineAtOnceAndQueueWaitSpins)
{
    // The hold alone makes the view measurable, without dates or a server fraction. The view below
    // has none of the three and so has nothing to measure.
    AddonServerEtaProgress waiting({.progressKey = QStringLiteral("w"), .holdAtNearlyDone = true});
    EXPECT_EQ(waiting.percentText(), QStringLiteral("99%"));
    EXPECT_TRUE(waiting.isMeasurable());
    AddonServerEtaProgress queued({.progressKey = QStringLiteral("q")});
    EXPECT_FALSE(queued.isMeasurable());

    // One state is taken through three phases, and each step builds on the one before: queue wait,
    // then processing once a server end is recorded, then waiting for completion once the clock
    // has moved.
    ProcessState state;
    state.isProcessing.set(true);
    state.queueWaitStartAt.set(at(0));
    state.queueWaitEndAt.set(at(20000));
    ASSERT_EQ(state.addonProgressDisplayPhase(), AddonProgressDisplayPhase::queueWait);
    EXPECT_FALSE(AddonServerEtaProgressInputs::fromProcessState(QStringLiteral("s"), state).isMeasurable());
    // The builder returns a widget without a parent, so the test owns it. It is declared after the
    // state it was built from and is therefore destroyed before it. The cast relies on the widget
    // being an ElidedTextLabel.
    std::unique_ptr<QWidget> waitingText(AddonServerEtaProgressInputs::buildLiveSubtitle(state));
    EXPECT_EQ(static_cast<ElidedTextLabel*>(waitingText.get())->text(), QStringLiteral("Waiting"));

    // The server's estimate arrives: a processing bar towards it.
    state.recordFirstServerEstimatedEndAt(at(60000));
    ASSERT_EQ(state.addonProgressDisplayPhase(), AddonProgressDisplayPhase::processing);
    const auto processing = AddonServerEtaProgressInputs::fromProcessState(QStringLiteral("s"), state);
    EXPECT_TRUE(processing.capBelowComplete);
    EXPECT_EQ(processing.progressEndAt, at(60000));

    // The local window ran out with the server's end known and no progress.
    clock.advance(21000);
    ASSERT_EQ(state.addonProgressDisplayPhase(), AddonProgressDisplayPhase::waitingServerCompletion);
    const auto nearlyDone = AddonServerEtaProgressInputs::fromProcessState(QStringLiteral("s"), state);
    EXPECT_TRUE(nearlyDone.holdAtNearlyDone);
    AddonServerEtaProgress view(nearlyDone);
    EXPECT_EQ(view.percentText(), QStringLiteral("99%"));
    std::unique_ptr<QWidget> processingText(AddonServerEtaProgressInputs::buildLiveSubtitle(state));
    EXPECT_EQ(static_cast<ElidedTextLabel*>(processingText.get())->text(), QStringLiteral("Processing"));
}

TEST_F(EtaProgressTest, CountdownReadsEndClockAndSecondsCappedAtNineThousandNineHundredNinetyNine)
{
    const QDateTime end = at(5 * 60000); // 14:05
    // Moves to 14:02:55, which leaves 125 s. Another 400 ms leave 124.6 s, shown as 124, and 130 s
    // more put the clock 5.4 s past the end, where the text stays at 0 instead of going negative.
    clock.advance(5 * 60000 - 125000);
    EXPECT_EQ(etaCountdownText(end), QStringLiteral("~14:05 · 125s left"));
    clock.advance(400); // a part of a second is not one
    EXPECT_EQ(etaCountdownText(end), QStringLiteral("~14:05 · 124s left"));
    clock.advance(130000);
    EXPECT_EQ(etaCountdownText(end), QStringLiteral("~14:05 · 0s left"));
    // Three hours are 10800 s, above the cap. section() drops the clock time before the separator,
    // so only the seconds are compared.
    EXPECT_EQ(etaCountdownText(clock.now().addSecs(3 * 3600)).section(QStringLiteral(" · "), 1),
              QStringLiteral("9999s left"));
    LocaleSettings::instance().setLocale(AppLocale::vi);
    EXPECT_EQ(etaCountdownText(end), QString::fromUtf8("~14:05 · còn 0s"));
    LocaleSettings::instance().setLocale(AppLocale::en);
}

TEST_F(EtaProgressTest, SubtitleCountsDownOnTheSharedSecondTick)
{
    // The spaces around the title are trimmed before it is joined to the countdown. The end is
    // 14:00:10, and since the clock text has no seconds it reads 14:00.
    AddonEtaSubtitle subtitle(QStringLiteral("  Queued  "), at(10000), Qt::gray);
    subtitle.show();
    EXPECT_EQ(subtitle.text(), QStringLiteral("Queued · ~14:00 · 10s left"));
    clock.advance(3000);
    EXPECT_EQ(subtitle.text(), QStringLiteral("Queued · ~14:00 · 7s left"));
}

TEST_F(EtaProgressTest, HundredsOfViewsShareOneTimerPerTick)
{
    // Taken as a baseline so that the test counts only the timers its own views add.
    const int before = clock.pendingTimers();
    {
        std::vector<std::unique_ptr<AddonServerEtaProgress>> views;
        std::vector<std::unique_ptr<AddonEtaSubtitle>> subtitles;
        for (int i = 0; i < 300; ++i) {
            views.push_back(std::make_unique<AddonServerEtaProgress>(
                AddonServerEtaProgressInputs{.progressKey = i, .progressStartAt = at(0), .progressEndAt = at(60000)}));
            subtitles.push_back(std::make_unique<AddonEtaSubtitle>(QString(), at(60000), Qt::gray));
        }
        // One timer serves the progress views and a second one the subtitles, however many there
        // are. The progress ticker counts 300 listeners and not 600, as the subtitles listen
        // elsewhere. None of the widgets is shown, so listening starts at construction.
        EXPECT_EQ(clock.pendingTimers(), before + 2);
        EXPECT_EQ(SharedTicker::progress().listeners(), 300);
    }
    // Leaving the block destroyed both vectors, and each destroyed view or subtitle gave up its
    // place as a listener.
    EXPECT_EQ(clock.pendingTimers(), before) << "the ticks stop once nobody listens";
    EXPECT_FALSE(SharedTicker::progress().isRunning());
}

// A label in a column: a new text that takes as many lines at the widths
// its layout asked asks for no new layout; one that takes more or fewer
// lines does, and the label's height follows.
TEST_F(EtaProgressTest, ALabelAsksForANewLayoutOnlyWhenItsLinesChange)
{
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* label = new ElidedTextLabel(QStringLiteral("12s left"), 3);
    layout->addWidget(label);
    // The stretch takes the spare height of the column, so the label keeps just the height its
    // lines need and can be compared with a multiple of the line spacing.
    layout->addStretch(1);
    column.resize(160, 300);
    column.show();
    // Lets the first layout finish before the counter is installed, so that its requests are not
    // counted against the first step.
    QApplication::processEvents();
    const int line = QFontMetrics(label->font()).lineSpacing();
    ASSERT_EQ(label->height(), line);
    // Qt posts a LayoutRequest to the parent when a child's size hint may have changed, which is
    // why the column is watched and not the label.
    EventCount requests(QEvent::LayoutRequest);
    column.installEventFilter(&requests);

    struct Step {
        const char* text;
        int lines;
        bool relayout;
    };
    // Each step is judged against the one before it, the first against the "12s left" of the
    // constructor. The line counts go 1, 1, 1, 3, 3, 1, and a layout is due just where the number
    // changes, so reordering the steps changes the expected flags.
    const Step steps[] = {
        {"11s left", 1, false},
        {"10s left", 1, false},
        {"A text far too long for one line of a narrow column", 3, true},
        {"Another text far too long for one line of the column", 3, false},
        {"9s left", 1, true},
    };
    for (const Step& step : steps) {
        const int before = requests.count;
        label->setText(QString::fromLatin1(step.text));
        // Layout requests are posted, not sent, so they are counted and the new height applied
        // only once the event loop has run.
        QApplication::processEvents();
        EXPECT_EQ(requests.count > before, step.relayout) << step.text;
        EXPECT_EQ(label->height(), step.lines * line) << step.text;
        EXPECT_EQ(label->shownLines().size(), step.lines) << step.text;
    }
}

// The lines of a label, the short ones included: a text that fits is its
// own line; ends trimmed, forced breaks and eliding as laid out.
TEST_F(EtaProgressTest, ALabelShowsTheLinesItsTextTakes)
{
    struct Case {
        QString text;
        int maxLines;
        QStringList lines;
    };
    const QString tooLong = QStringLiteral("A text far too long for one line of a narrow column");
    // An empty text still takes one line, an empty one, and not zero lines. A line feed and the
    // Unicode line separator both force a break, and at most maxLines lines come out.
    const Case cases[] = {
        {QStringLiteral("~14:05 · 12s left"), 1, {QStringLiteral("~14:05 · 12s left")}},
        {QString(), 1, {QString()}},
        {QStringLiteral("  12s left "), 1, {QStringLiteral("12s left")}},
        {QStringLiteral("12s\u2028left"), 2, {QStringLiteral("12s"), QStringLiteral("left")}},
        {QStringLiteral("12s\nleft"), 2, {QStringLiteral("12s"), QStringLiteral("left")}},
    };
    for (const Case& c : cases) {
        ElidedTextLabel label(c.text, c.maxLines);
        // The lines depend on the width, so the label needs a size before they are read; it does
        // not have to be shown.
        label.resize(160, 100);
        EXPECT_EQ(label.shownLines(), c.lines) << c.text.toStdString();
    }
    ElidedTextLabel cut(tooLong, 1);
    cut.resize(160, 100);
    // With a single line allowed, the text that does not fit is cut and ends in the ellipsis
    // character U+2026.
    ASSERT_EQ(cut.shownLines().size(), 1);
    EXPECT_TRUE(cut.shownLines().first().endsWith(QChar(0x2026))) << cut.shownLines().first().toStdString();
}

// A label paints its kept lines where plain text drawing puts them, each on
// its baseline, and paints the new lines once its text changed.
TEST_F(EtaProgressTest, ALabelPaintsItsLinesAsPlainTextDrawingDoes)
{
    // Draws the label's own shownLines(), so the comparison checks position, font and colour, not
    // where the text breaks. The first baseline lies at the font's ascent and each further one a
    // line spacing below it.
    const auto plain = [](const ElidedTextLabel& label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(label.color());
        painter.setFont(label.font());
        const QFontMetrics metrics(label.font());
        int y = metrics.ascent();
        for (const QString& line : label.shownLines()) {
            painter.drawText(0, y, line);
            y += metrics.lineSpacing();
        }
        return image;
    };
    const auto painted = [](ElidedTextLabel& label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // DrawChildren without DrawWindowBackground leaves the black fill in place, so both images
        // have the same ground under the text.
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    ElidedTextLabel label(QStringLiteral("Upscale · ~14:05 · 125s left and a second line's words"), 2);
    label.setColor(Qt::white);
    label.resize(150, 40);
    // The null string stands for the text given to the constructor, which is painted first without
    // a setText(). The tagged text has to appear with its tags as plain characters, since the
    // reference drawing does not interpret them.
    for (const QString& text : {QString(), QStringLiteral("~14:05 · 124s left"), QStringLiteral("<b>12s</b> left")}) {
        if (!text.isNull())
            label.setText(text);
        const QImage expected = plain(label);
        EXPECT_EQ(painted(label), expected) << label.text().toStdString();
        // Two empty images would also be equal, so the reference is checked to hold some text.
        QImage blank(label.size(), QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::black);
        EXPECT_NE(expected, blank) << "some text shows";
    }
}

// A bar paints its percentage from a kept layout where text drawing in the
// label's box (right-aligned, centred) puts it, and follows its changes.
TEST_F(EtaProgressTest, ABarPaintsItsPercentageAsTextDrawingDoes)
{
    AddonServerEtaProgress bar({.progressKey = QStringLiteral("p"), .serverProgressFraction = 0.07});
    bar.resize(180, 22);
    const auto painted = [&bar] {
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QFont font = bar.font();
    font.setPointSizeF(10);
    // The box is as wide as the widest text, "100%", and sits at the right edge, so shorter
    // percentages end at the same place.
    const int labelWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("100%"));
    const QRect box(bar.width() - labelWidth, 0, labelWidth, bar.height());
    // The repeated 0.42 covers an update that leaves the text unchanged, where the kept layout is
    // still valid; the values around it need a new one.
    for (const double fraction : {0.07, 0.42, 0.42, 1.0}) {
        bar.setInputs({.progressKey = QStringLiteral("p"), .serverProgressFraction = fraction});
        SCOPED_TRACE(bar.percentText().toStdString());
        const QImage shown = painted();
        // Starts from the painted bar and redraws just the label's box, so the rest of the bar is
        // equal by construction and only the percentage is really compared.
        QImage expected = shown;
        QPainter p(&expected);
        p.fillRect(box, Qt::black);
        p.setFont(font);
        p.setPen(QColor::fromRgba(0xFFC8C8C8));
        p.drawText(box, Qt::AlignVCenter | Qt::AlignRight, bar.percentText());
        p.end();
        EXPECT_EQ(shown, expected);
        EXPECT_NE(shown.copy(box), QImage(box.size(), shown.format())) << "the percentage shows";
    }
}

// A view paints only what changes it: a server fraction behind the
// time-based share leaves it unpainted, one ahead paints it; scrolled out
// of its list it is not painted on the tick, and scrolled back it shows
// the share reached meanwhile.
TEST_F(EtaProgressTest, AViewIsPaintedOnlyWhenWhatItShowsChangesAndCanBeSeen)
{
    QWidget window;
    auto* content = new QWidget(&window);
    content->setGeometry(0, 0, 200, 40);
    auto* view = new AddonServerEtaProgress(
        AddonServerEtaProgressInputs{.progressKey = 1, .progressStartAt = at(0), .progressEndAt = at(10000)}, true,
        content);
    view->setGeometry(0, 10, 200, 20);
    window.resize(200, 40);
    window.show();
    clock.advance(5000); // half the time gone: 50 %
    // The first paints of the window must be over before the counter is attached, or they would be
    // counted below.
    QApplication::processEvents();
    EventCount paints(QEvent::Paint);
    view->installEventFilter(&paints);
    // The key and both dates stay the same, so a report changes nothing but the server fraction.
    // Events are processed inside because a repaint is only queued by the update and would
    // otherwise be counted later.
    const auto report = [&](double fraction) {
        view->setInputs(AddonServerEtaProgressInputs{.progressKey = 1,
                                                     .serverProgressFraction = fraction,
                                                     .progressStartAt = at(0),
                                                     .progressEndAt = at(10000)});
        QApplication::processEvents();
    };

    report(0.2);
    EXPECT_EQ(paints.count, 0) << "a fraction behind the time share changes nothing drawn";
    EXPECT_EQ(view->percentText(), QStringLiteral("50%"));
    report(0.7);
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(view->percentText(), QStringLiteral("70%"));
    // The ticks raise the time share behind the server's: nothing drawn
    // changes.
    clock.advance(1000);
    QApplication::processEvents();
    // 6 of 10 s are gone, so the time share is about 0.6: it has moved with the tick but is still
    // behind the 0.7 on display.
    EXPECT_GT(view->timeFraction(), 0.55);
    EXPECT_EQ(paints.count, 1) << "a time share behind the server fraction changes nothing drawn";
    EXPECT_EQ(view->percentText(), QStringLiteral("70%"));

    // Scrolled out: the content moved above the window's top.
    report(0);
    // The view sits 10 px down in the content and is 20 px high, so this puts it between -90 and
    // -70, wholly outside the window.
    content->move(0, -100);
    QApplication::processEvents();
    // Cleared only after the events of the report and the move have run, so that the count covers
    // the hidden ticks alone.
    paints.count = 0;
    clock.advance(2000);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0) << "no paint of a view nobody can see";
    // The percentage is kept up to date while hidden; only the painting is skipped.
    EXPECT_EQ(view->percentText(), QStringLiteral("80%"));
    clock.advance(1000); // 90 % of the time gone
    content->move(0, 0);
    QApplication::processEvents();
    // At least one paint is asked for and not exactly one, as the move itself may bring further
    // repaints.
    EXPECT_GE(paints.count, 1);
    EXPECT_EQ(view->percentText(), QStringLiteral("90%"));
}
