// The gallery page against the local service's 45 seeded photos: the fill
// of a tall window, paging near the end, refresh from the top, the skeleton
// and error views, one card per key, the retention notice, the sizes asked
// of the image source, and pictures of the page in the three languages.
#include "common/widgets/images/network_image_source.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/z_load_error_widget.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/gallery/render_photo_screen.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "utils/storage/key_value_store.h"
#include "localization/locale_settings.h"
#include "routes/z_app_route.h"
#include "tests/gallery/gallery_fixture.h"
#include "tests/support/pictures.h"
#include "utils/constants/z_routes.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace zarvi::test {

namespace {

// Serves a painted picture of the asked size for every address and keeps
// every address and size asked.
class RecordingImageSource final : public NetworkImageSource {
public:
    struct Ask {
        QString url;
        QSize size;
    };
    // Kept in the order of the calls, so tests can check by position which picture was asked for
    // first.
    QList<Ask> asked;
    QCoro::Task<QImage> load(QString url, QSize pixelSize, ImageFit) override
    {
        // Records the size exactly as asked, before the fallback below, so an empty or invalid
        // size stays visible to a test.
        asked.append({url, pixelSize});
        // An image of an empty size would be null and could not be painted on, so such an ask gets
        // 64 x 64 instead.
        QSize size = pixelSize.isValid() && !pixelSize.isEmpty() ? pixelSize : QSize(64, 64);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // The hue comes from the address, so one address gets the same colours each time and
        // different addresses mostly look different in the written pictures.
        const uint hue = qHash(url) % 360;
        QPainter p(&image);
        QLinearGradient fill(0, 0, size.width(), size.height());
        fill.setColorAt(0, QColor::fromHsv(int(hue), 160, 220));
        // The second modulo keeps the hue in the 0 .. 359 that fromHsv accepts: 330 becomes 390,
        // then 30.
        fill.setColorAt(1, QColor::fromHsv(int(hue + 60) % 360, 200, 90));
        p.fillRect(image.rect(), fill);
        // Nothing is awaited before this point, so the picture is ready without a turn of the
        // event loop.
        co_return image;
    }
    int countFor(const QString& part) const
    {
        int n = 0;
        for (const Ask& ask : asked)
            n += ask.url.contains(part) ? 1 : 0;
        return n;
    }
};

// Sets only the two fields that can identify a card. Either may be empty, which OneCardPerKey uses
// to reach each fallback of the key.
RenderPhotoModel photo(const QString& uuid, const QString& url)
{
    RenderPhotoModel model;
    model.uuid = uuid;
    model.imageUrl = url;
    return model;
}

} // namespace

// Puts the gallery page on top of the base fixture's service, clock and container. A test usually
// calls open(), then showPage(), then pageIdle() before it counts requests, because the page
// itself asks for more after it is shown.
class RenderPhotoScreenTest : public GalleryTest {
protected:
    void SetUp() override
    {
        GalleryTest::SetUp();
        // The preferences holder reads the application's store, as the
        // program's does.
        ServiceContainer::instance().lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
        // Set before a page exists, because the cards ask the current source for their pictures
        // once they are shown.
        NetworkImageSource::setCurrent(&source);
        // With zero days the retention notice is hidden, so each test starts without it and sets
        // days itself when it needs the notice.
        preferences().retentionDays.set(0);
    }
    // The preferences holder, registered as the page finds it.
    static PreviewSettingController& preferences()
    {
        ServiceContainer& container = ServiceContainer::instance();
        // Makes the call repeatable: the first one registers a holder, later ones find the same
        // one, and after the container is cleared a new one is put in.
        if (!container.isRegistered<PreviewSettingController>())
            container.put<PreviewSettingController>(new PreviewSettingController(container));
        return container.find<PreviewSettingController>();
    }
    void TearDown() override
    {
        // The page goes first, while the container, the controllers and the image source it works
        // with still exist.
        page.reset();
        // The source is a member of the fixture, so the global pointer to it must be dropped
        // before the fixture is destroyed.
        NetworkImageSource::setCurrent(nullptr);
        GalleryTest::TearDown();
    }
    // Replaces and destroys a page shown earlier, so references to that one end here. The size is
    // set before show(), so the first layout already has the width and height the test asks for.
    RenderPhotoDesktopScreen& showPage(QSize size)
    {
        page = std::make_unique<RenderPhotoDesktopScreen>(ServiceContainer::instance());
        page->resize(size);
        page->show();
        return *page;
    }
    // The pages asked beyond the first (the page's entry sync asks for the
    // first again).
    // As a vector: Qt 6.4 compares two empty lists through memcmp of null.
    std::vector<int> pagesBeyondFirst() const
    {
        std::vector<int> pages;
        // The loop variable hides the member of the same name. Order and repeats are kept:
        // requests for 1, 1, 2, 3 give {2, 3}, and a page asked for twice would appear twice and
        // fail the comparison.
        for (int page : requestedPages())
            if (page != 1)
                pages.push_back(page);
        return pages;
    }
    bool pageIdle()
    {
        // Idle, and no fill check left to ask for another page: the check
        // is posted as a load ends, so it runs before the second look.
        if (!settle())
            return false;
        // Runs the posted check now; if it starts a load, the settle() after it waits for that
        // load too.
        QCoreApplication::sendPostedEvents();
        return settle();
    }
    RecordingImageSource source;
    std::unique_ptr<RenderPhotoDesktopScreen> page;
};

// Each case follows from the row height of 375 px plus a 24 px gap: 5 rows are 5 * 399 - 24 =
// 1971. At 1200 one page overflows; at 2800 the second page is needed to reach 3966; at 4400 even
// that is too short, and the third page brings the last 5 of the 45 photos.
TEST_F(RenderPhotoScreenTest, ATallWindowLoadsPagesUntilTheCardsOverflowOrNoneIsLeft)
{
    // 20 cards are 5 rows of four (1971 px); 40 are 10 rows (3966 px).
    struct Case {
        int height;
        // The pages expected beyond the first, in the order they are asked for.
        std::vector<int> pages;
    };
    const Case cases[] = {{1200, {}}, {2800, {2}}, {4400, {2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The log would otherwise still hold the previous case's pages, and pagesBeyondFirst()
        // would report them again.
        service().clearRequestLog();
        open();
        RenderPhotoDesktopScreen& shown = showPage({1200, c.height});
        // Being idle is not enough, since there can be an idle moment between one page's arrival
        // and the fill check that asks for the next. The wait therefore also needs one of the two
        // conditions that end the filling.
        ASSERT_TRUE(waitUntil([&] {
            return idle() &&
                   (shown.grid()->scrollExtent() > RenderPhotoDesktopScreen::kFillSlack || !gallery().hasMore.value());
        }));
        ASSERT_TRUE(pageIdle());
        EXPECT_EQ(pagesBeyondFirst(), c.pages);
        EXPECT_TRUE(shown.grid()->scrollExtent() > RenderPhotoDesktopScreen::kFillSlack || !gallery().hasMore.value());
        // The page must be gone before the container is cleared, because it uses what is
        // registered there.
        page.reset();
        ServiceContainer& container = ServiceContainer::instance();
        // Clearing drops the gallery's state, so the next case starts from its first page again.
        // The registrations that follow put back what the fixture had provided and the next open()
        // and page need.
        container.clear();
        container.lazyPutShared<LifecyclePrompts>([this] { return &prompts; });
        container.lazyPut<NetworkManager>([this, &container] { return new NetworkManager(container, &links); }, true);
        container.lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
    }
}

TEST_F(RenderPhotoScreenTest, ScrollingNearTheEndLoadsTheNextPageOnlyWhenNothingRuns)
{
    open();
    RenderPhotoDesktopScreen& shown = showPage({1200, 1200});
    ASSERT_TRUE(pageIdle());
    // The first page's 1971 px already overflow a 1200 px window, so the fill check adds nothing
    // and any later page comes from scrolling alone.
    ASSERT_EQ(pagesBeyondFirst(), std::vector<int>{});
    QScrollBar* bar = shown.grid()->scrollArea()->verticalScrollBar();
    const int extent = shown.grid()->scrollExtent();
    ASSERT_GT(extent, 400);

    // Leaves 20 px more below the view than the distance at which the next page is asked for.
    bar->setValue(extent - RenderPhotoDesktopScreen::kLoadMoreDistance - 20); // not near enough
    ASSERT_TRUE(pageIdle());
    EXPECT_EQ(pagesBeyondFirst(), std::vector<int>{});

    // While an automatic refresh runs, reaching the end starts nothing.
    clock.advance(AddonRenderPhotoController::kAutoRefreshThrottleMs + 1);
    // The clock was moved past the throttle because a refresh within it would be skipped. The
    // assertion that follows makes sure one is really running when the bar reaches the end.
    gallery().autoRefreshOnEnter();
    ASSERT_TRUE(gallery().isAutoRefreshing.value());
    bar->setValue(extent);
    ASSERT_TRUE(pageIdle());
    EXPECT_EQ(pagesBeyondFirst(), std::vector<int>{});

    // The bar already stands at the end, and setting the same value again would signal nothing, so
    // it has to move. Both positions are within the loading distance, but the second comes while
    // the first one's load still runs, so page 2 is asked for once.
    bar->setValue(extent - 10);
    bar->setValue(extent - RenderPhotoDesktopScreen::kLoadMoreDistance + 5);
    ASSERT_TRUE(pageIdle());
    EXPECT_EQ(pagesBeyondFirst(), std::vector<int>{2});
    // The first 20 photos plus the 20 of page 2. The list is now about twice as long, so the bar
    // is no longer near its end and page 3 is not asked for.
    EXPECT_EQ(gallery().photos.values().size(), 40);
}

TEST_F(RenderPhotoScreenTest, RefreshJumpsToTheTopFirst)
{
    open();
    RenderPhotoDesktopScreen& shown = showPage({1200, 1200});
    ASSERT_TRUE(pageIdle());
    QScrollBar* bar = shown.grid()->scrollArea()->verticalScrollBar();
    // Any position other than the top will do; without it the check for 0 below would prove
    // nothing.
    bar->setValue(300);
    // A value below zero means no load has been seen yet. The handler writes only then, so it
    // keeps the position at the start of the first load and ignores later changes of isLoading.
    int positionAtRequest = -1;
    QObject::connect(&gallery().isLoading, &ObservableBase::changed, page.get(), [&] {
        if (gallery().isLoading.value() && positionAtRequest < 0)
            positionAtRequest = bar->value();
    });
    const int before = listRequests();
    shown.refreshButton()->click();
    ASSERT_TRUE(pageIdle());
    // Zero here shows that the jump came before the load began, not after its answer.
    EXPECT_EQ(positionAtRequest, 0);
    // One click gives one request, and it is for page 1: the jump to the top must not set off the
    // loading of a next page.
    EXPECT_EQ(listRequests(), before + 1);
    EXPECT_EQ(requestedPages().last(), 1);
}

TEST_F(RenderPhotoScreenTest, TheSkeletonShowsWhileTheFirstPageLoads)
{
    // The service holds back its answer to the list request, so the loading state lasts while the
    // checks below look at it.
    service().setStalled(kListPath);
    registerGallery();
    RenderPhotoDesktopScreen& shown = showPage({1200, 900});
    ASSERT_TRUE(waitUntil([&] { return gallery().isLoading.value(); }));
    EXPECT_EQ(shown.view(), RenderPhotoDesktopScreen::View::skeleton);
    EXPECT_EQ(shown.skeleton()->placeholderCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(shown.skeleton()->findChild<QWidget*>(QStringLiteral("render_photo_skeleton_%1").arg(i)), nullptr);
    EXPECT_TRUE(shown.loadingText()->isVisible());
    EXPECT_EQ(shown.loadingText()->text(), QStringLiteral("Loading photos..."));
    // While loading, the spinner stands in for the refresh button; the two are never expected
    // together, and the end of the test checks the change back.
    EXPECT_TRUE(shown.refreshSpinner()->isVisible());
    EXPECT_FALSE(shown.refreshButton()->isVisible());
    writePicture(grabPicture(&shown), QStringLiteral("gallery"), QStringLiteral("skeleton_en"));
    // The stall is lifted before the held request is answered, so a list request that follows is
    // answered normally and pageIdle() can finish.
    service().setStalled(kListPath, false);
    service().releaseStalledWith(200, QJsonObject{{"success", true}, {"data", QJsonArray{}}});
    ASSERT_TRUE(pageIdle());
    EXPECT_EQ(shown.view(), RenderPhotoDesktopScreen::View::grid);
    // Compares with the list as it now is, so the check holds whether the list stayed empty after
    // the held answer or a later request filled it.
    EXPECT_EQ(shown.grid()->isEmptyView(), gallery().photos.values().isEmpty());
    EXPECT_FALSE(shown.loadingText()->isVisible());
    EXPECT_TRUE(shown.refreshButton()->isVisible());
}

TEST_F(RenderPhotoScreenTest, TheErrorViewFollowsTheConnectionLive)
{
    // A failing list leaves the gallery without photos. That is needed here, because with photos
    // on screen the page keeps the grid and shows no error view.
    service().script(kListPath, 500, QJsonObject{{"success", false}});
    open();
    // The page's entry refresh falls within the throttle of this one.
    gallery().autoRefreshOnEnter();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(gallery().photos.values().isEmpty());
    // Sets the message by hand, so the test controls exactly which text the view has to translate:
    // this general failure is shown as the connection advice, not word for word.
    gallery().errorMessage.set(QStringLiteral("Failed to fetch render photos: Unknown error"));
    RenderPhotoDesktopScreen& shown = showPage({1200, 900});
    ASSERT_EQ(shown.view(), RenderPhotoDesktopScreen::View::loadError);
    const QString online =
        QStringLiteral("Unable to connect to the server. Please check your network connection and try again.");
    EXPECT_EQ(shown.loadError()->view()->message(), online);
    // No new message is set here; the text has to change from the connection state alone.
    goOffline();
    EXPECT_EQ(shown.loadError()->view()->message(), QStringLiteral("No Internet Connection"));
    goOnline();
    ASSERT_TRUE(settle());
    // Set again after the requests have settled, so the check does not depend on what coming back
    // online left in the message.
    gallery().errorMessage.set(QStringLiteral("Failed to fetch render photos: Unknown error"));
    EXPECT_EQ(shown.loadError()->view()->message(), online);
    // A message other than the general failure is shown unchanged.
    gallery().errorMessage.set(QStringLiteral("Photo list is unavailable"));
    EXPECT_EQ(shown.loadError()->view()->message(), QStringLiteral("Photo list is unavailable"));
}

TEST_F(RenderPhotoScreenTest, WithPhotosAFailedPageKeepsTheGrid)
{
    open();
    RenderPhotoDesktopScreen& shown = showPage({1200, 1200});
    ASSERT_TRUE(pageIdle());
    // Scripted only after the first page has arrived, so the failure hits the request for the next
    // page while 20 photos are on screen.
    service().script(kListPath, 500, QJsonObject{{"success", false}}, 1);
    auto next = gallery().loadNextPage();
    ASSERT_TRUE(pageIdle());
    // The error must really be there, otherwise the grid staying in view would prove nothing.
    EXPECT_TRUE(gallery().errorMessage.value().has_value());
    EXPECT_EQ(shown.view(), RenderPhotoDesktopScreen::View::grid);
    EXPECT_EQ(shown.grid()->flow()->cards().size(), 20);
}

TEST_F(RenderPhotoScreenTest, OneCardPerKey)
{
    struct Case {
        const char* name;
        QList<RenderPhotoModel> photos;
        // The addresses of the photos that remain, in their listed order; they tell which of two
        // duplicates was kept.
        QStringList shownUrls;
    };
    // The uuid is the key, and the address stands in when it is empty. In the second case the two
    // photos without a uuid share the key u1 and become one, while the photo with uuid c stays
    // although its address is also u1. Photos with neither cannot be compared, so both remain.
    const Case cases[] = {
        {"same uuid", {photo("a", "u1"), photo("a", "u2"), photo("b", "u3")}, {"u1", "u3"}},
        {"no uuid: by address", {photo("", "u1"), photo("", "u1"), photo("c", "u1")}, {"u1", "u1"}},
        {"no key at all", {photo("", ""), photo("", "")}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList shown;
        for (const RenderPhotoModel& p : PhotoGrid::uniquePhotos(c.photos))
            shown.append(p.imageUrl);
        EXPECT_EQ(shown, c.shownUrls);
    }
    // On screen: two listed photos with one uuid give one card.
    open();
    QList<RenderPhotoModel> list = gallery().photos.values();
    list.insert(1, list.first());
    // The address is changed so that only the uuid is the same. The list then has 21 entries, and
    // the 20 cards show that the uuid decided.
    list[1].imageUrl += QStringLiteral("?copy");
    gallery().photos.assign(list);
    RenderPhotoDesktopScreen& shownPage = showPage({1200, 1200});
    EXPECT_EQ(shownPage.grid()->flow()->cards().size(), 20);
}

TEST_F(RenderPhotoScreenTest, RetentionShowsTheNoticeOnlyAboveZero)
{
    open();
    RenderPhotoDesktopScreen& shown = showPage({1200, 900});
    EXPECT_FALSE(shown.retentionNotice()->isVisible());
    // Changed while the page is on screen, so the notice has to follow the setting without the
    // page being built again.
    preferences().retentionDays.set(30);
    EXPECT_TRUE(shown.retentionNotice()->isVisible());
    EXPECT_EQ(shown.retentionNotice()->findChild<QLabel*>(QStringLiteral("renderPhotoRetentionText"))->toolTip(),
              QStringLiteral("Photos will be automatically deleted after 30 days."));
    EXPECT_EQ(shown.adjustButton()->text(), QStringLiteral("Adjust"));
}

TEST_F(RenderPhotoScreenTest, CardsAskForTheirPixelSizeAndOnlyNearTheView)
{
    struct Case {
        qreal ratio;
        QSize card;
        int edge;
    };
    // A card is 258 x 375 at ratio 1, and fractions end on the next whole pixel: 1.25 gives 322.5
    // x 468.75, so 323 x 469. The warm-up edge is 800 times the ratio, kept within limits: 2 gives
    // 1600 but stops at 1024, and 0.1 gives 80 but is raised to 128.
    const Case cases[] = {{1, {258, 375}, 800}, {2, {516, 750}, 1024}, {0.1, {26, 38}, 128}, {1.25, {323, 469}, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(PhotoCard::pixelSizeFor(c.ratio), c.card);
        EXPECT_EQ(PhotoCard::prefetchEdgeFor(c.ratio), c.edge);
    }

    open();
    // Loads pages 2 and 3 before the page is shown, so all 45 photos (20 + 20 + 5) have cards and
    // the only question is which cards ask for pictures.
    for (int i = 0; i < 2; ++i) {
        auto more = gallery().loadNextPage();
        ASSERT_TRUE(settle());
    }
    ASSERT_EQ(gallery().photos.values().size(), 45);
    RenderPhotoDesktopScreen& shown = showPage({1200, 800});
    ASSERT_TRUE(pageIdle());
    ASSERT_TRUE(waitUntil([&] { return !source.asked.isEmpty(); }));
    // Rows within a view height of the shown ones: far fewer than 45.
    EXPECT_LT(source.asked.size(), 45);
    // This is the card's size at ratio 1, so the test counts on a screen with that ratio.
    for (const auto& ask : source.asked)
        EXPECT_EQ(ask.size, QSize(258, 375)) << ask.url.toStdString();
    PhotoCard* first = shown.grid()->flow()->cards().first();
    ASSERT_TRUE(waitUntil([&] { return first->hasPicture(); }));
    // The fade runs on the fake clock, which has not moved since the picture came, so it cannot be
    // finished yet.
    EXPECT_LT(first->pictureOpacity(), 1.0);
    // Goes a little past the full length of the fade, so that its end does not hang on the exact
    // last millisecond.
    clock.advance(PhotoCard::kFadeMs + 20);
    ASSERT_TRUE(waitUntil([&] { return first->pictureOpacity() >= 1.0; }));
    PhotoCard* last = shown.grid()->flow()->cards().last();
    EXPECT_FALSE(last->isLoadRequested());
    shown.grid()->scrollArea()->verticalScrollBar()->setValue(shown.grid()->scrollExtent());
    // Checked without waiting: the scroll itself has to make the card ask.
    EXPECT_TRUE(last->isLoadRequested());
}

TEST_F(RenderPhotoScreenTest, TheDetailWarmUpAsksThumbnailAndFullPictureOfBothSides)
{
    // The spaces around the address are there on purpose; the recorded address below has to come
    // without them.
    RenderPhotoModel p = photo("w", QStringLiteral(" http://example.test/result.png "));
    p.beforeImageUrl = QStringLiteral("http://example.test/source.png");
    // At ratio 1 the thumbnail edge is 800, the size expected of the first ask.
    PhotoCard::_prefetchForDetail(p, 1);
    ASSERT_TRUE(waitUntil([&] { return source.asked.size() == 4; }));
    // Order matters here: for each side the thumbnail is asked for before the full picture, and
    // the result comes before the source picture, so the full pictures are at places 1 and 3.
    EXPECT_EQ(source.asked.at(0).size, QSize(800, 800));
    EXPECT_EQ(source.asked.at(1).url, QStringLiteral("http://example.test/result.png"));
    EXPECT_EQ(source.asked.at(3).url, QStringLiteral("http://example.test/source.png"));
}

TEST_F(RenderPhotoScreenTest, PicturesInThreeLanguages)
{
    const AppLocale locales[] = {AppLocale::vi, AppLocale::en, AppLocale::zhCn};
    // Read by the same index as the locales, so the two arrays must keep the same order and
    // length.
    const char* names[] = {"vi", "en", "zh"};
    open();
    preferences().retentionDays.set(30);
    SidebarController::instance(ServiceContainer::instance()).setActiveItem(ZRoutes::renderPhoto);
    for (int i = 0; i < 3; ++i) {
        // Set before the screen is built, so its texts are made in this language from the start.
        LocaleSettings::instance().setLocale(locales[i]);
        auto shown = std::make_unique<RenderPhotoScreen>(ServiceContainer::instance());
        shown->resize(1440, 900);
        shown->show();
        ASSERT_TRUE(pageIdle());
        // Every card asked for its picture has it, then its fade ends.
        const QList<PhotoCard*> cards = shown->content()->grid()->flow()->cards();
        // True only if at least one card has asked and the condition holds for each card that did.
        // Without the count, a grid where no card had asked yet would pass at once and be pictured
        // without its photos.
        const auto everyAsked = [&](const std::function<bool(const PhotoCard*)>& holds) {
            int asked = 0;
            for (const PhotoCard* card : cards) {
                if (!card->isLoadRequested())
                    continue;
                ++asked;
                if (!holds(card))
                    return false;
            }
            return asked > 0;
        };
        ASSERT_TRUE(waitUntil([&] { return everyAsked([](const PhotoCard* card) { return card->hasPicture(); }); }));
        clock.advance(PhotoCard::kFadeMs + 20);
        ASSERT_TRUE(
            waitUntil([&] { return everyAsked([](const PhotoCard* card) { return card->pictureOpacity() >= 1.0; }); }));
        const QString name = QStringLiteral("grid_%1").arg(QLatin1String(names[i]));
        expectShowsWhole(shown.get(), name);
        writePicture(grabPicture(shown.get()), QStringLiteral("gallery"), name);

        // The other views are reached by setting the gallery's state directly, without requests.
        // The list is emptied first, because photos would keep the grid in view, and hasMore is
        // cleared so that the empty grid has no page left to ask for.
        gallery().photos.assign({});
        gallery().hasMore.set(false);
        gallery().errorMessage.set(QStringLiteral("Failed to fetch render photos: Unknown error"));
        writePicture(grabPicture(shown.get()), QStringLiteral("gallery"),
                     QStringLiteral("error_%1").arg(QLatin1String(names[i])));
        // With no photos, no error and no load running, the empty view is what remains.
        gallery().errorMessage.set(std::nullopt);
        writePicture(grabPicture(shown.get()), QStringLiteral("gallery"),
                     QStringLiteral("empty_%1").arg(QLatin1String(names[i])));
        // Loading with an empty list brings up the skeleton.
        gallery().isLoading.set(true);
        writePicture(grabPicture(shown.get()), QStringLiteral("gallery"),
                     QStringLiteral("skeleton_%1").arg(QLatin1String(names[i])));
        gallery().isLoading.set(false);
        // Fetches the photos again, since the next language's screen needs cards for its grid
        // picture.
        auto reload = gallery().refresh();
        ASSERT_TRUE(settle());
    }
    // The locale settings are one shared instance, and other tests compare English texts.
    LocaleSettings::instance().setLocale(AppLocale::en);
}

} // namespace zarvi::test

namespace zarvi::test {

TEST_F(RenderPhotoScreenTest, AdjustOpensThePreferencesAndACardItsDetailAfterTheWarmUp)
{
    open();
    preferences().retentionDays.set(7);
    QWidget window;
    window.resize(1440, 1000);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(ServiceContainer::instance(), &window);
    QList<RouteDefinition> routes;
    for (const QString& name : {ZRoutes::renderPhoto, ZRoutes::renderPhotoDetail, ZRoutes::previewSetting}) {
        RouteDefinition route;
        route.name = name;
        // Both branches are wrapped in std::function because two lambdas have different types and
        // the conditional needs one common type.
        route.page =
            name == ZRoutes::renderPhoto
                ? std::function<QWidget*()>([] { return new RenderPhotoDesktopScreen(ServiceContainer::instance()); })
                : std::function<QWidget*()>([] { return new QWidget; });
        routes.append(route);
    }
    navigator->setRoutes(routes);
    navigator->setHomePage([] { return new QWidget; });
    layout->addWidget(navigator);
    window.show();
    navigator->start(ZRoutes::renderPhoto);
    ASSERT_TRUE(pageIdle());
    // The navigator builds the page from its route, so the test has to look for it in the window.
    auto* shown = window.findChild<RenderPhotoDesktopScreen*>();
    ASSERT_NE(shown, nullptr);

    // A card opens the detail page with the listed photo, its pictures asked
    // for first.
    PhotoCard* card = shown->grid()->flow()->cards().at(2);
    // Card and photo can be matched by position because no photo of the first page was dropped as
    // a duplicate.
    const RenderPhotoModel expected = gallery().photos.values().at(2);
    // Forgets the asks made for the grid, so that place 0 is the first ask after the click.
    source.asked.clear();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRouteName() == ZRoutes::renderPhotoDetail; }));
    ASSERT_TRUE(navigator->topPage().has_value());
    EXPECT_EQ(navigator->topPage()->arguments.value<RenderPhotoModel>().uuid, expected.uuid);
    ASSERT_GE(source.asked.size(), 2);
    EXPECT_EQ(source.asked.at(0).size, QSize(800, 800));
    EXPECT_EQ(source.asked.at(1).url, expected.imageUrl.trimmed());
    // The log counts from one: the card at position 2 of 20 is written as 3/20.
    EXPECT_TRUE(log.has(QStringLiteral("[RENDER_PHOTO] select | source=grid | index=3/20")));

    navigator->back();
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRouteName() == ZRoutes::renderPhoto; }));
    // Looked up again after going back, so the test does not rely on the earlier pointer still
    // being the page on screen.
    shown = window.findChild<RenderPhotoDesktopScreen*>();
    // The button belongs to the retention notice, which shows because the days were set to 7
    // above.
    ASSERT_TRUE(shown->adjustButton()->isVisible());
    shown->adjustButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRouteName() == ZRoutes::previewSetting; }));
}

} // namespace zarvi::test

namespace zarvi::test {

TEST_F(RenderPhotoScreenTest, TheApplicationsRouteShowsTheGalleryPage)
{
    open();
    const QList<RouteDefinition>& pages = ZAppRoute::pages();
    const auto found = std::find_if(pages.begin(), pages.end(),
                                    [](const RouteDefinition& d) { return d.name == ZRoutes::renderPhoto; });
    ASSERT_NE(found, pages.end());
    EXPECT_TRUE(ZAppRoute::isGuarded(ZRoutes::renderPhoto));
    // The route's function returns a bare pointer to a widget without a parent, so the test takes
    // ownership of it.
    std::unique_ptr<QWidget> built(found->page());
    // The cast gives null for a widget of another class, so the next check also proves the type.
    auto* screen = qobject_cast<RenderPhotoScreen*>(built.get());
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->content(), nullptr);
}

} // namespace zarvi::test

namespace zarvi::test {

TEST_F(RenderPhotoScreenTest, ThePageRefreshesEveryFifteenSecondsAndOnReturningToTheForeground)
{
    open();
    RenderPhotoDesktopScreen& shown = showPage({1200, 1200});
    ASSERT_TRUE(pageIdle());
    // Taken after the page has settled, so the first load and the page's own entry refresh are not
    // counted below.
    const int atStart = listRequests();

    // One millisecond short of the period must bring nothing; the single one that follows
    // completes it.
    clock.advance(RenderPhotoDesktopScreen::kAutoRefreshMs - 1);
    ASSERT_TRUE(pageIdle());
    EXPECT_EQ(listRequests(), atStart);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == atStart + 1; }));
    ASSERT_TRUE(pageIdle());

    // Back in the foreground (past the throttle): one more; other states none.
    clock.advance(AddonRenderPhotoController::kAutoRefreshThrottleMs + 1);
    // The throttle has passed, so if this state asked for a refresh, nothing would hold it back.
    shown.applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(pageIdle());
    EXPECT_EQ(listRequests(), atStart + 1);
    shown.applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == atStart + 2; }));
    ASSERT_TRUE(pageIdle());

    // A page that is gone asks nothing more.
    page.reset();
    // Three whole periods: a timer that outlived the page would show up as further requests.
    clock.advance(3 * RenderPhotoDesktopScreen::kAutoRefreshMs);
    ASSERT_TRUE(settle());
    EXPECT_EQ(listRequests(), atStart + 2);
}

} // namespace zarvi::test
