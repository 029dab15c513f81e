// The header's title from the page's section header, the count badge and
// its pulse, the usage chips and the avatar and logo taps.
#include "common/widgets/header/z_header.h"
#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_site_template.h"
#include "frame_fixture.h"
#include "utils/constants/z_routes.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The test writes the four readings directly. Writing alone tells nobody; changes.refresh() has to
// follow for listeners to read them again.
struct QuotaSource : HeaderQuotaReadings {
    ObservableBase changes;
    std::optional<int> dUsed, dLimit, eUsed, eLimit;
    const ObservableBase& quotaChanges() const override { return changes; }
    std::optional<int> dailyUsed() const override { return dUsed; }
    std::optional<int> dailyLimit() const override { return dLimit; }
    std::optional<int> exportUsed() const override { return eUsed; }
    std::optional<int> exportLimit() const override { return eLimit; }
};

// Starts at a count of 0, for which the button has no badge; a test that needs one must set a
// count first.
struct BadgeSource : TaskBadgeSource {
    Observable<int> count{0};
    Observable<int> pulse{0};
    Observable<int>& badgeCount() override { return count; }
    Observable<int>& badgePulse() override { return pulse; }
};

// A signed-in page with its title pushed to the header.
QWidget* titledPage(const QString& title)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    ZSectionHeader::Options header;
    header.title = title;
    header.subtitle = title + QStringLiteral(" subtitle");
    header.pushToHeader = true;
    column->addWidget(new ZSectionHeader(header));
    // The stretch takes the spare height, so the section header stays at the top in its natural
    // size.
    column->addStretch(1);
    ZSiteTemplate::Options options;
    options.content = content;
    return new ZSiteTemplate(ServiceContainer::instance(), options);
}

// Adds two shortcuts: header() is the controller of the program's container, visibleHeader() the
// header bar on the top page. Both look things up anew at each call, since navigation replaces
// pages.
class HeaderTest : public FrameTest {
protected:
    ZHeaderController& header() { return ZHeaderController::instance(ServiceContainer::instance()); }
    ZHeader* visibleHeader()
    {
        // Takes the first header that is not hidden within the window, so one in a hidden part of
        // the page is passed over. Null means that there is none, which callers assert before use.
        for (ZHeader* h : navigator->widgetOf(navigator->top()->id)->findChildren<ZHeader*>())
            if (h->isVisibleTo(window.get()))
                return h;
        return nullptr;
    }
};

// Follows the title through a push, a pop and a dialog. After each page change it is empty first
// and belongs to the page on top only after settle, because clearing happens during the navigation
// call and the page pushes its title later.
TEST_F(HeaderTest, PageTitleComesBackAfterThePageAboveIsPopped)
{
    setPage(ZRoutes::addons, [] { return titledPage(QStringLiteral("AI Tools")); });
    setPage(ZRoutes::profile, [] { return titledPage(QStringLiteral("Profile")); });
    startNavigator(ZRoutes::addons, 1440);
    EXPECT_EQ(header().title().value(), QStringLiteral("AI Tools"));
    EXPECT_EQ(header().subtitle().value(), QStringLiteral("AI Tools subtitle"));
    ZHeader* bar = visibleHeader();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->titleHeader(), nullptr);
    EXPECT_EQ(bar->titleHeader()->titleLabel()->text(), QStringLiteral("AI Tools"));

    // No settle before the next check: it catches the moment at which the old title is gone and
    // the new one has not come.
    navigator->toNamed(ZRoutes::profile);
    EXPECT_EQ(header().title().value(), QString()) << "cleared by the route observer at once";
    settle();
    EXPECT_EQ(header().title().value(), QStringLiteral("Profile"));

    navigator->back();
    EXPECT_EQ(header().title().value(), QString());
    settle();
    EXPECT_EQ(header().title().value(), QStringLiteral("AI Tools"));

    // A dialog is no page change.
    navigator->pushModal(new QLabel(QStringLiteral("dialog")));
    settle();
    // Closes the dialog and not the page, so the title must survive both the opening and the
    // closing.
    navigator->back();
    settle();
    EXPECT_EQ(header().title().value(), QStringLiteral("AI Tools"));
}

// A page whose frame works in a container of its own puts its title into
// that container's header, not into the program's.
TEST_F(HeaderTest, TheTitleGoesToTheHeaderOfThePagesContainer)
{
    // The page builder keeps a reference to this container, so it may run only while this test
    // body is active.
    ServiceContainer local;
    setPage(ZRoutes::addons, [&local] {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        ZSectionHeader::Options header;
        header.title = QStringLiteral("Own tools");
        header.pushToHeader = true;
        column->addWidget(new ZSectionHeader(header));
        ZSiteTemplate::Options options;
        options.content = content;
        return new ZSiteTemplate(local, options);
    });
    startNavigator(ZRoutes::addons, 1440);
    settle();
    EXPECT_EQ(ZHeaderController::instance(local).title().value(), QStringLiteral("Own tools"));
    EXPECT_EQ(header().title().value(), QString()) << "the program's header is not the page's";
    ZHeader* bar = visibleHeader();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->titleHeader(), nullptr);
    EXPECT_EQ(bar->titleHeader()->titleLabel()->text(), QStringLiteral("Own tools"));
    // TearDown would do this too late: `local` is destroyed at the end of this body, before
    // TearDown runs.
    window.reset(); // the page's frame goes before its container
    navigator = nullptr;
    // Finishes deletions that were only queued, while `local` still exists.
    settle();
}

TEST_F(HeaderTest, NarrowWindowShowsTheTitleInPlace)
{
    setPage(ZRoutes::addons, [] { return titledPage(QStringLiteral("AI Tools")); });
    // A width of 1365 is still below the desktop limit, while the 1440 used by the other tests and
    // the 1500 below are above it.
    startNavigator(ZRoutes::addons, 1365);
    EXPECT_EQ(header().title().value(), QString()) << "nothing pushed below desktop width";
    ZHeader* bar = visibleHeader();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->menuButton()->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->logo()->isVisibleTo(window.get()));
    EXPECT_FALSE(bar->titleArea()->isVisibleTo(window.get()));
    ZSectionHeader* inPlace = nullptr;
    // The page may contain further section headers, so the wanted one is picked by its
    // pushToHeader flag, which titledPage sets.
    for (ZSectionHeader* s : navigator->widgetOf(navigator->top()->id)->findChildren<ZSectionHeader*>())
        if (s->options().pushToHeader)
            inPlace = s;
    ASSERT_NE(inPlace, nullptr);
    EXPECT_TRUE(inPlace->showsInPlace());
    EXPECT_GE(inPlace->height(), inPlace->titleLabel()->height() + 16) << "16 of space below on narrow windows";

    // Widening past the limit moves the title into the header.
    window->resize(1500, 860);
    // The resize only starts the change; the new layout and the push of the title are complete
    // after the queued work has run.
    settle();
    EXPECT_EQ(header().title().value(), QStringLiteral("AI Tools"));
}

TEST_F(HeaderTest, ChangedContentPushesAgainIdenticalContentDoesNot)
{
    setPage(ZRoutes::addons, [] { return titledPage(QStringLiteral("AI Tools")); });
    startNavigator(ZRoutes::addons, 1440);
    ZSectionHeader* section = nullptr;
    for (ZSectionHeader* s : navigator->widgetOf(navigator->top()->id)->findChildren<ZSectionHeader*>())
        if (s->options().pushToHeader)
            section = s;
    ASSERT_NE(section, nullptr);
    // Serves as the baseline, since it does not matter how many pushes the opening of the page
    // took.
    const int pushes = section->pushCount();
    section->setOptions(section->options());
    EXPECT_EQ(section->pushCount(), pushes);
    ZSectionHeader::Options next = section->options();
    // Title and subtitle stay as they were, so the new action alone must count as a change and
    // cause exactly one more push.
    next.action = makeElement([] { return new QLabel(QStringLiteral("action")); });
    section->setOptions(next);
    settle();
    EXPECT_EQ(section->pushCount(), pushes + 1);
    EXPECT_EQ(header().action().value(), next.action);
    EXPECT_FALSE(section->showsInPlace());
}

TEST_F(HeaderTest, BadgeTextAndVisibilityFollowTheCount)
{
    auto* source = ServiceContainer::instance().put<TaskBadgeSource>(new BadgeSource, true);
    // The button stands alone, without navigator or page; all it needs is the container that holds
    // the count.
    ZTaskManagerHeaderButton button(ServiceContainer::instance());
    struct Case {
        int count;
        QString text; // empty: no badge
    };
    // 99 is the last count shown in full and 100 the first one shortened to "99+". Zero comes last
    // on purpose: a badge exists by then, so the case proves that it is removed and not just never
    // made.
    const Case cases[] = {{3, QStringLiteral("3")},
                          {99, QStringLiteral("99")},
                          {100, QStringLiteral("99+")},
                          {1500, QStringLiteral("99+")},
                          {0, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        source->badgeCount().set(c.count);
        settle();
        if (c.text.isEmpty()) {
            EXPECT_EQ(button.badge(), nullptr);
            continue;
        }
        ASSERT_NE(button.badge(), nullptr);
        // The badge's own count goes through badgeText, so a count that did not arrive and a wrong
        // text both fail here.
        EXPECT_EQ(ZPulsingTaskBadge::badgeText(button.badge()->count()), c.text);
    }
    // The count is 0 by now, so this also shows that the button works without a badge.
    QTest::mouseClick(button.button(), Qt::LeftButton);
    EXPECT_EQ(hooks.taskManagerOpened, 1);
}

TEST_F(HeaderTest, PulseRunsItsQuartersAndRestartsOnEveryRise)
{
    struct Point {
        qreal progress, scale;
    };
    // At the quarter marks of the eased run the scale reaches each target.
    const Point points[] = {{0.0, 1.0}, {1.0, 1.0}, {0.5, 1.0}};
    // Start, middle and end of the run all have the resting scale, so the badge grows and returns
    // once in each half or not at all; the peak is looked for below.
    for (const Point& p : points)
        EXPECT_NEAR(ZPulsingTaskBadge::pulseScale(p.progress), p.scale, 1e-6) << p.progress;
    qreal peak = 0;
    // Samples the run in steps of 0.001, because easing moves the peak away from an obvious
    // progress value. The largest scale found must be 1.22.
    for (int i = 0; i <= 1000; ++i)
        peak = qMax(peak, ZPulsingTaskBadge::pulseScale(i / 1000.0));
    EXPECT_NEAR(peak, 1.22, 1e-3);
    // The curve is applied to the whole run: the first peak comes later than a
    // plain quarter of the time.
    EXPECT_LT(ZPulsingTaskBadge::pulseScale(0.25), 1.22 - 0.01);

    auto* source = ServiceContainer::instance().put<TaskBadgeSource>(new BadgeSource, true);
    // Set before the button is built, so the badge is there at once. It must not be 0, or there
    // would be no badge to pulse.
    source->badgeCount().set(4);
    ZTaskManagerHeaderButton button(ServiceContainer::instance());
    ASSERT_NE(button.badge(), nullptr);
    // The same animation object is used throughout the loop, so the badge must survive each rise
    // and restart its run rather than be built anew.
    QVariantAnimation* pulse = button.badge()->animation();
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Stopped) << "at rest until the pulse counter moves";
    for (int rise = 1; rise <= 3; ++rise) {
        SCOPED_TRACE(rise);
        // Checked without settle: the restart has to happen inside set(), and running the event
        // loop would let the time move on from 0.
        source->badgePulse().set(rise);
        EXPECT_EQ(pulse->state(), QAbstractAnimation::Running);
        EXPECT_EQ(pulse->currentTime(), 0);
        EXPECT_DOUBLE_EQ(button.badge()->scale(), 1.0);
        // Moves to 400, 800 and 1200 ms in turn, so that the next rise interrupts a run in
        // progress. These times must lie within kPulseMs and away from the points where the scale
        // is 1, or the next check fails.
        pulse->setCurrentTime(400 * rise); // part way through the run
        EXPECT_NE(button.badge()->scale(), 1.0);
    }
    // Jumps to the end of the last run, where the badge must be back at its normal size.
    pulse->setCurrentTime(ZPulsingTaskBadge::kPulseMs);
    EXPECT_DOUBLE_EQ(button.badge()->scale(), 1.0);
}

TEST_F(HeaderTest, UsageChipsShowWhatIsKnown)
{
    auto* source = new QuotaSource;
    ServiceContainer::instance().put<HeaderQuotaReadings>(source, true);
    ZQuotaChips chips(ServiceContainer::instance());
    struct Case {
        std::optional<int> dUsed, dLimit, eUsed, eLimit;
        QStringList texts;
    };
    // The limit decides whether a chip appears, and an unknown use counts as 0. In the second case
    // the daily use of 3 has no limit and gives no chip, while the export limit of 20 without a
    // use gives "0/20".
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {3, std::nullopt, std::nullopt, 20, {QStringLiteral("0/20")}},
        {3, 20, 1, 5, {QStringLiteral("3/20"), QStringLiteral("1/5")}},
        {std::nullopt, 20, std::nullopt, std::nullopt, {QStringLiteral("0/20")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.join(',').toStdString());
        source->dUsed = c.dUsed;
        source->dLimit = c.dLimit;
        source->eUsed = c.eUsed;
        source->eLimit = c.eLimit;
        // Tells the chips about all four values at once; they must have read them again by the
        // time this call returns.
        source->changes.refresh();
        EXPECT_EQ(chips.chipTexts(), c.texts);
    }
    // Without a quota holder there is nothing to show.
    ServiceContainer::instance().remove<HeaderQuotaReadings>();
    settle();
    EXPECT_TRUE(chips.chipTexts().isEmpty());
}

TEST_F(HeaderTest, AHeaderShowsWhatTheContainerOfItsPageHolds)
{
    // The program's container holds other readings and no title: the header
    // shows only what its own container holds.
    auto* elsewhere = new QuotaSource;
    // Would appear as "0/99" if the header looked into the wrong container.
    elsewhere->dLimit = 99;
    ServiceContainer::instance().put<HeaderQuotaReadings>(elsewhere, true);
    ServiceContainer own;
    auto* quota = new QuotaSource;
    quota->dUsed = 2;
    quota->dLimit = 10;
    own.put<HeaderQuotaReadings>(quota, true);
    auto* badge = own.put<TaskBadgeSource>(new BadgeSource, true);
    badge->badgeCount().set(7);
    ZHeaderController& ownTitle = ZHeaderController::instance(own);
    // Set before the header exists, so the header has to pick up a title that is already there;
    // the later rename covers changes while it is shown.
    ownTitle.setHeader(QStringLiteral("Own page"));

    // Declared after `own`, so it is destroyed before the container it reads from.
    ZHeader bar(own, nullptr, nullptr, true);
    EXPECT_EQ(bar.quotaChips()->chipTexts(), QStringList{QStringLiteral("2/10")});
    ASSERT_NE(bar.taskButton()->badge(), nullptr);
    EXPECT_EQ(bar.taskButton()->badge()->count(), 7);
    ASSERT_NE(bar.titleHeader(), nullptr);
    EXPECT_EQ(bar.titleHeader()->titleLabel()->text(), QStringLiteral("Own page"));
    EXPECT_TRUE(header().title().value().isEmpty());

    // Later changes of that container reach the header as well.
    ownTitle.setHeader(QStringLiteral("Renamed"));
    EXPECT_EQ(bar.titleHeader()->titleLabel()->text(), QStringLiteral("Renamed"));
    own.remove<TaskBadgeSource>();
    // A new title is checked at once above, but the removal of a service is given a settle before
    // the badge must be gone.
    settle();
    EXPECT_EQ(bar.taskButton()->badge(), nullptr);
}

TEST_F(HeaderTest, AvatarAsksBeforeLeavingTheLogoDoesNot)
{
    ZSiteTemplate::Options options;
    setPage(ZRoutes::addonDetail, [] {
        ZSiteTemplate::Options o;
        o.content = new QLabel(QStringLiteral("workspace"));
        // Without a sidebar, the avatar and the logo in the header are the ways out that this test
        // uses.
        o.showSidebar = false;
        return new ZSiteTemplate(ServiceContainer::instance(), o);
    });
    startNavigator(ZRoutes::addonDetail, 1440);
    hooks.aiWork = true;
    ZHeader* bar = visibleHeader();
    ASSERT_NE(bar, nullptr);
    ZHeaderAvatar* avatar = bar->findChild<ZHeaderAvatar*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_FALSE(avatar->hasPhoto());
    // The click may only ask: the route stays the same until the stored leave action is called
    // below, which plays the user's consent.
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_EQ(hooks.dialogs, QStringList{QStringLiteral("ai")});
    EXPECT_EQ(navigator->currentRouteName(), ZRoutes::addonDetail);
    hooks.pendingLeave();
    settle();
    EXPECT_EQ(navigator->currentRouteName(), ZRoutes::profile);

    // Opens the workspace again as a new page, so the header has to be looked up once more; the
    // old pointer belongs to the page that was left.
    navigator->offNamed(ZRoutes::addonDetail);
    settle();
    bar = visibleHeader();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->logo(), Qt::LeftButton);
    settle();
    // aiWork is still true, so a question would be possible here; the single entry is the one from
    // the avatar.
    EXPECT_EQ(hooks.dialogs.size(), 1) << "the logo goes straight to the catalogue";
    EXPECT_EQ(navigator->currentRouteName(), ZRoutes::addons);
}

} // namespace
