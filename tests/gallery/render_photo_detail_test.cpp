// The photo detail state against the gallery's list from the local service:
// taps with Shift and Ctrl/Meta, the selection kept by photo across a sync,
// the photo that is not listed and the empty gallery, the download's
// arguments, the link copy, the neighbour warm-up and its stop, the
// natural-size cache, and the route without a photo.
#include "core/navigator.h"
#include "core/service_container.h"
#include "engine/engine.h"
#include "features/gallery/detail/natural_size_cache.h"
#include "features/gallery/detail/render_photo_detail_screen.h"
#include "features/gallery/detail/render_photo_info_panel.h"
#include "platform/clipboard.h"
#include "platform/plugins.h"
#include "routes/z_app_route.h"
#include "routes/z_page_not_found.h"
#include "tests/gallery/detail_support.h"
#include "utils/constants/z_routes.h"
#include "utils/image/render_photo_thumbnail_url.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace zarvi::test {

namespace {

constexpr Qt::KeyboardModifiers kPlain = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kMeta = Qt::MetaModifier;

struct Tap {
    int index;
    // The modifier keys down during the tap.
    Qt::KeyboardModifiers held;
};

struct TapCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QList<Tap> taps;
    QList<int> selected; // ascending
    int current;
};

// A clipboard of the test's: keeps the text, or refuses it, or copies once
// more from inside the copy.
class TestClipboard final : public platform::Clipboard {
public:
    // setText() reports nothing, so a refusal shows only when text() is read back and still gives
    // the old content.
    bool refuse = false;
    // Runs after the call is counted and before the text changes, which puts it in the middle of
    // the copy.
    std::function<void()> duringSet;
    int sets = 0;
    void setText(const QString& text) override
    {
        ++sets;
        if (duringSet)
            duringSet();
        if (!refuse)
            m_text = text;
    }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

// The address of the thumbnail that fits a square of edge pixels; tests compare it with the
// addresses the source was asked for.
QString thumbnail(const QString& url, int edge)
{
    return buildRenderPhotoThumbnailUrl(url, {.width = edge, .height = edge});
}

} // namespace

class RenderPhotoDetailTapTest : public DetailTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(RenderPhotoDetailTapTest, SelectsAndMovesTheCurrentPhoto)
{
    open();
    const TapCase& c = GetParam();
    RenderPhotoDetailController& state = openDetail(listed(2));
    for (const Tap& tap : c.taps)
        state.onThumbnailTap(tap.index, tap.held);
    // The selection keeps the order of picking, while the cases list it ascending.
    QList<int> selected = state.selectedIndexes.values();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(state.currentIndex(), c.current);
    EXPECT_EQ(state.currentPhoto.value().uuid, listed(c.current).uuid);
}

// Photo 2 is open, selected and the anchor at the start. A Shift tap adds the range from the
// anchor and moves the anchor: 5 gives 2 to 5, then 0 adds 5 down to 0. A Ctrl or Meta tap toggles
// one photo but never empties the selection. It moves the current photo even when it deselects, so
// 6, 8, 6 leaves {2, 8} selected with 6 current. The list has 20 photos, so index 20 is the first
// one past its end.
INSTANTIATE_TEST_SUITE_P(
    Taps, RenderPhotoDetailTapTest,
    ::testing::Values(TapCase{"OpenedSelectsItself", {}, {2}, 2},
                      TapCase{"ShiftFromTheAnchorAddsTheRange", {{5, kShift}}, {2, 3, 4, 5}, 5},
                      TapCase{"ShiftBackFromTheNewAnchor", {{5, kShift}, {0, kShift}}, {0, 1, 2, 3, 4, 5}, 0},
                      TapCase{"CtrlOnTheOnlySelectedKeepsIt", {{2, kCtrl}}, {2}, 2},
                      TapCase{"CtrlAddsAndRemoves", {{6, kCtrl}, {8, kMeta}, {6, kCtrl}}, {2, 8}, 6},
                      TapCase{"PlainTapSelectsAlone", {{5, kShift}, {9, kPlain}}, {9}, 9},
                      TapCase{"OutsideTheListIsIgnored", {{-1, kPlain}, {20, kPlain}}, {2}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetailTest, ASyncAddingPhotosOnTopKeepsTheSamePhotosSelected)
{
    open();
    RenderPhotoDetailController& state = openDetail(listed(2));
    state.onThumbnailTap(5, kShift);
    const QStringList picked = selectedUuids();
    // Indexes 2 to 5 are the 1-based positions 3 to 6.
    ASSERT_EQ(picked, seededUuids(3, 6));

    // Three new photos arrive at the top of the service's list.
    QList<QJsonObject>& rendered = GalleryTest::state().renderedPhotos();
    for (int i = 0; i < 3; ++i) {
        // A copy of the top photo with only its id replaced, so the three differ from a listed
        // photo by id alone. It must be a copy, since prepending to the list can move its
        // elements.
        QJsonObject photo = rendered.first();
        photo.insert(QStringLiteral("id"), QStringLiteral("new-photo-%1").arg(i));
        rendered.prepend(photo);
    }
    // The task is kept in a variable so that it is still there while settle() waits for the sync
    // to end.
    auto sync = gallery().runAutoRefresh(true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(gallery().photos.size(), 23);

    EXPECT_EQ(selectedUuids(), picked);
    // Three photos on top move each index by three: 2 to 5 become 5 to 8, and the current photo
    // goes from 5 to 8.
    EXPECT_EQ(state.selectedIndexes.values(), (QList<int>{5, 6, 7, 8}));
    EXPECT_EQ(state.currentIndex(), 8);
    // The download exports what was picked, not what now stands there.
    const auto request = state.downloadRequest();
    ASSERT_TRUE(request.initialSelection.has_value());
    EXPECT_EQ(uuids(*request.initialSelection), picked);
    // The Shift anchor went with its photo too.
    state.onThumbnailTap(10, kShift);
    // From the anchor at 8 to 10 the tap adds 9 and 10 to the four already selected, which makes
    // six.
    EXPECT_EQ(state.selectedIndexes.size(), 6);
    EXPECT_EQ(uuids(state.selectedGalleryPhotos()).first(), picked.first());
}

TEST_F(DetailTest, SelectAllAndClearFollowTheGallery)
{
    RenderPhotoModel alone;
    alone.uuid = QStringLiteral("only-one");
    alone.imageUrl = QStringLiteral("https://cdn.test/a.png");
    // No open() before this, so the container has no gallery for the detail to follow.
    RenderPhotoDetailController& state = openDetail(alone);
    // No gallery: the photo is a gallery of one, selected.
    EXPECT_EQ(state.galleryPhotos().size(), 1);
    EXPECT_EQ(state.selectedIndexes.values(), QList<int>{0});
    state.selectAllPhotos();
    EXPECT_EQ(state.selectedIndexes.values(), QList<int>{0});
    // A single selected photo is not passed as a selection; only several are.
    EXPECT_FALSE(state.downloadRequest().initialSelection.has_value());
}

TEST_F(DetailTest, APhotoTheListDoesNotHoldIsCurrentWithNothingSelected)
{
    open();
    RenderPhotoModel stranger;
    stranger.uuid = QStringLiteral("not-listed");
    stranger.imageUrl = QStringLiteral("https://cdn.test/elsewhere.png");
    RenderPhotoDetailController& state = openDetail(stranger);
    EXPECT_EQ(state.currentPhoto.value().uuid, QStringLiteral("not-listed"));
    EXPECT_TRUE(state.selectedIndexes.isEmpty());
    // The index falls back to 0 although photo 0 is not the current one. For an unlisted photo,
    // currentPhoto is the value to read, not the list at currentIndex().
    EXPECT_EQ(state.currentIndex(), 0);
    EXPECT_EQ(state.selectionAnchor(), -1);
    // Shift without an anchor selects the tapped photo alone.
    state.onThumbnailTap(4, kShift);
    EXPECT_EQ(state.selectedIndexes.values(), QList<int>{4});
    state.clearMultiSelection();
    // With one photo selected there is nothing to reduce, so the selection stays as it is.
    EXPECT_EQ(state.selectedIndexes.values(), QList<int>{4});
    state.selectAllPhotos();
    EXPECT_EQ(state.selectedIndexes.size(), 20);
    state.clearMultiSelection();
    // Selecting all did not move the current photo, so clearing goes back to 4, the last one
    // tapped.
    EXPECT_EQ(state.selectedIndexes.values(), QList<int>{4});
}

TEST_F(DetailTest, TheDownloadGetsTheSelectionInListOrderOnlyForSeveral)
{
    open();
    RenderPhotoDetailController& state = openDetail(listed(7));
    auto one = state.downloadRequest();
    EXPECT_FALSE(one.initialSelection.has_value());
    EXPECT_EQ(one.photos.size(), 20);
    EXPECT_EQ(one.current.uuid, listed(7).uuid);

    state.onThumbnailTap(3, kCtrl);
    state.onThumbnailTap(1, kCtrl);
    EXPECT_EQ(state.selectedIndexes.values(), (QList<int>{7, 3, 1})); // in the order picked
    auto several = state.downloadRequest();
    ASSERT_TRUE(several.initialSelection.has_value());
    // Picked as 7, 3, 1 but handed over as 1, 3, 7: the download follows the list, not the order
    // of the taps.
    EXPECT_EQ(uuids(*several.initialSelection), (QStringList{listed(1).uuid, listed(3).uuid, listed(7).uuid}));
    // The last tap made photo 1 current, although photo 7 was the one opened.
    EXPECT_EQ(several.current.uuid, listed(1).uuid);
}

// Adds an engine with a clipboard plugin to the detail fixture, so that copies land in a clipboard
// the test can read and make fail.
class DetailCopyTest : public DetailTest {
protected:
    void SetUp() override
    {
        DetailTest::SetUp();
        // The folder is made before the engine is built on it, inside the test's own cache folder.
        QDir().mkpath(cacheFolder.filePath(QStringLiteral("data/assets")));
        engine = std::make_unique<engine::Engine>(engine::EngineProject(cacheFolder.filePath(QStringLiteral("data"))));
        platform::registerPlugin<platform::Clipboard>(engine->registrar(), clipboard);
    }
    void TearDown() override
    {
        // The base tear-down disposes the controllers first, while the engine and its clipboard
        // are still there to be used.
        DetailTest::TearDown();
        engine.reset();
    }
    // Handed to the engine's registrar as a plain pointer; the fixture does not delete it, and
    // tests touch it only while the engine lives.
    TestClipboard* clipboard = new TestClipboard;
    std::unique_ptr<engine::Engine> engine;
};

TEST_F(DetailCopyTest, CopiesTheResultAddressAndTellsHowItWent)
{
    RenderPhotoModel photo;
    photo.uuid = QStringLiteral("p-1");
    photo.imageUrl = QStringLiteral("  https://cdn.test/renders/p-1.png ");
    RenderPhotoDetailController& state = openDetail(photo);

    // The results are checked right after the call, without waiting: with a clipboard that answers
    // at once, the copy has run to its end by then. The address is copied without the blanks
    // around it.
    auto copy = state.shareCurrentImage();
    EXPECT_EQ(clipboard->text(), QStringLiteral("https://cdn.test/renders/p-1.png"));
    ASSERT_EQ(prompts.notes.size(), 1);
    EXPECT_EQ(prompts.notes.last().kind, QStringLiteral("success"));
    EXPECT_EQ(prompts.notes.last().title, QStringLiteral("Rendered Photos"));
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("Copied image link to clipboard."));
    EXPECT_FALSE(state.isSharing.value());

    // A copy asked for while one runs does nothing.
    clipboard->duringSet = [&state] { auto again = state.shareCurrentImage(); };
    auto second = state.shareCurrentImage();
    // One set for the first copy and one for the second. The call made from inside setText() adds
    // neither a set nor a notice; if it got through, it would enter setText() again and recurse.
    EXPECT_EQ(clipboard->sets, 2);
    EXPECT_EQ(prompts.notes.size(), 2);
    clipboard->duringSet = {};

    clipboard->refuse = true;
    // The refusing clipboard still holds the address of p-1, so the photo has to change: copying
    // p-1 again would read back the expected text and look like a success.
    state.currentPhoto.set([] {
        RenderPhotoModel other;
        other.uuid = QStringLiteral("p-2");
        other.imageUrl = QStringLiteral("https://cdn.test/renders/p-2.png");
        return other;
    }());
    auto refused = state.shareCurrentImage();
    EXPECT_EQ(prompts.notes.last().kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("Failed to copy image link."));
    // The flag must drop after a failure too, or later copies would be taken for overlapping ones
    // and ignored.
    EXPECT_FALSE(state.isSharing.value());
}

TEST_F(DetailCopyTest, AnEmptyAddressWarnsAndCopiesNothing)
{
    RenderPhotoModel photo;
    photo.uuid = QStringLiteral("p-1");
    photo.imageUrl = QStringLiteral("   ");
    RenderPhotoDetailController& state = openDetail(photo);
    auto copy = state.shareCurrentImage();
    // The blank address is caught before the clipboard is touched, so its previous content would
    // survive.
    EXPECT_EQ(clipboard->sets, 0);
    ASSERT_EQ(prompts.notes.size(), 1);
    EXPECT_EQ(prompts.notes.last().kind, QStringLiteral("warning"));
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("No URL to share."));
}

// Built in a container of its own, the detail and its copy buttons tell
// their outcome through that container's prompts: neither the program's
// container's nor the process-wide ones hear of it.
TEST_F(DetailCopyTest, ADetailOfALocalContainerNotifiesThroughItsPrompts)
{
    // Declared before the container that hands it out, so it outlives the container.
    RecordingPrompts own;
    ServiceContainer local;
    local.lazyPutShared<LifecyclePrompts>([&own] { return &own; });
    RenderPhotoModel photo;
    photo.uuid = QStringLiteral("p-1");
    {
        // The inner block destroys the detail while its container still exists. The photo has no
        // address, so the copy ends in a warning.
        RenderPhotoDetailController state(local, photo);
        auto copy = state.shareCurrentImage();
    }
    RenderPhotoCopyButton button(local, QStringLiteral("a calm lake"));
    button.copy();
    // One notice from the detail and one from the button.
    ASSERT_EQ(own.notes.size(), 2);
    EXPECT_EQ(own.notes.first().kind, QStringLiteral("warning"));
    EXPECT_EQ(own.notes.first().message, QStringLiteral("No URL to share."));
    EXPECT_EQ(own.notes.last().kind, QStringLiteral("toast"));
    EXPECT_EQ(own.notes.last().message, QStringLiteral("Copied prompt to clipboard"));
    EXPECT_TRUE(prompts.notes.isEmpty()) << "the program's container's prompts heard of it";
}

TEST(RenderPhotoDetailOrder, NeighboursNearestFirstWithinTheList)
{
    // Distances 1 to 3, at each the following photo before the preceding one; indexes outside the
    // list are skipped. For index 1 of 3, distance 1 gives 2 and 0, and distances 2 and 3 give
    // only indexes outside the list.
    EXPECT_EQ(RenderPhotoDetailController::neighbourOrder(5, 20), (QList<int>{6, 4, 7, 3, 8, 2}));
    EXPECT_EQ(RenderPhotoDetailController::neighbourOrder(0, 20), (QList<int>{1, 2, 3}));
    EXPECT_EQ(RenderPhotoDetailController::neighbourOrder(1, 3), (QList<int>{2, 0}));
    EXPECT_TRUE(RenderPhotoDetailController::neighbourOrder(0, 1).isEmpty());
}

TEST_F(DetailTest, WarmsTheNeighboursOneByOneAndStopsForANewerPhoto)
{
    open();
    QWidget window;
    Navigator navigator(ServiceContainer::instance(), &window);
    RenderPhotoDetailController& state = openDetail(listed(5));
    // Size probes started by opening the photo have to end first; otherwise they would turn up
    // among the requests recorded below.
    ASSERT_TRUE(waitUntil([&] { return NaturalSizeCache::instance().probesRunning() == 0; }));
    source->asked.clear();
    // Each load now stops at its gate, so the test moves the warm-up forward one load at a time.
    source->hold = true;
    const int edge = RenderPhotoDetailController::_thumbPixels();

    // +1 then -1: for each the result's thumbnail, its size probe, the full
    // picture, then the same for the source picture; one load at a time.
    QList<LocalPictureSource::Ask> expected;
    // The two nearest neighbours of photo 5. With two addresses each and two loads per address
    // this makes 8 loads, the number the loop below runs to.
    for (int index : {6, 4}) {
        const RenderPhotoModel photo = listed(index);
        for (const QString& url : {photo.imageUrl.trimmed(), photo.beforeImageUrl.value_or(QString()).trimmed()}) {
            expected.append({QStringLiteral("load"), thumbnail(url, edge), QSize(edge, edge)});
            expected.append({QStringLiteral("size"), thumbnail(url, 512), QSize()});
            expected.append({QStringLiteral("load"), url, QSize()});
        }
    }
    state.onCurrentPreviewReady();
    QList<LocalPictureSource::Ask> seen;
    while (source->loads().size() < 8) {
        ASSERT_TRUE(waitUntil([&] { return source->held() == 1; }));
        EXPECT_EQ(source->held(), 1) << "two loads at once";
        source->release();
    }
    // The eighth load is recorded and held, not released. It is the last one for photo 4, so the
    // run around photo 5 is paused just before photo 7.
    ASSERT_TRUE(waitUntil([&] { return source->held() == 1; }));
    for (int i = 0; i < expected.size(); ++i) {
        const LocalPictureSource::Ask& ask = source->asked.at(i);
        // A probe already answered for a shared source picture is not asked again.
        if (expected.at(i).kind == QLatin1String("size") && ask.kind == QLatin1String("load")) {
            // Drops the probe that was not made and steps back, so the same recorded request is
            // compared with the next expected one.
            expected.removeAt(i--);
            continue;
        }
        EXPECT_EQ(ask.kind, expected.at(i).kind) << i;
        EXPECT_EQ(ask.url, expected.at(i).url) << i;
        EXPECT_EQ(ask.size, expected.at(i).size) << i;
    }

    // A newer photo shows while the old run waits for a load: the old run
    // stops at its next check, the new one warms around the new photo.
    const int cut = int(source->loads().size());
    state.onThumbnailTap(10, kPlain);
    state.onCurrentPreviewReady();
    // One is the old run's paused load, the other the first load of the new run.
    ASSERT_TRUE(waitUntil([&] { return source->held() == 2; }));
    EXPECT_EQ(source->loads().last(), thumbnail(listed(11).imageUrl, edge));
    // Cleared before release(): in the other order, a load started by the release could stop at a
    // gate that nobody opens any more.
    source->hold = false;
    source->release();
    // Six neighbours with two addresses and two loads each are 24 loads on top of the 8 counted in
    // cut.
    ASSERT_TRUE(waitUntil([&] { return source->loads().size() >= cut + 6 * 4; }));
    // Lets the loads under way end before the recorded ones are judged.
    ASSERT_TRUE(waitUntil([&] { return source->finished == int(source->loads().size()); }));
    const QStringList later = source->loads().mid(cut);
    // The old run would have gone on with 7, 3, 8 and 2. Photos 7 and 8 are neighbours of photo 10
    // as well and prove nothing, so only indexes outside the new run's reach are checked.
    for (int stale : {3, 2, 1, 0})
        EXPECT_FALSE(later.contains(listed(stale).imageUrl.trimmed())) << "the stopped run went on to " << stale;
    // The neighbours of photo 10, up to three away on both sides.
    for (int fresh : {11, 9, 12, 8, 13, 7})
        EXPECT_TRUE(later.contains(listed(fresh).imageUrl.trimmed())) << fresh;
}

TEST_F(DetailTest, TheSizeCacheStoresOnlyRealSizesByTrimmedAddress)
{
    NaturalSizeCache& sizes = NaturalSizeCache::instance();
    sizes.set(QStringLiteral("https://cdn.test/zero.png"), QSizeF(0, 300));
    sizes.set(QStringLiteral("https://cdn.test/negative.png"), QSizeF(200, -1));
    // NaN needs a case of its own: comparisons with it are false, so a plain test for "zero or
    // less" would let it through.
    sizes.set(QStringLiteral("https://cdn.test/nan.png"), QSizeF(qQNaN(), 20));
    sizes.set(QStringLiteral("   "), QSizeF(20, 20));
    EXPECT_EQ(sizes.size(), 0);
    EXPECT_FALSE(sizes.contains(QStringLiteral("https://cdn.test/zero.png")));

    sizes.set(QStringLiteral("https://cdn.test/a.png"), QSizeF(400, 300));
    // Stored without blanks and found with them, so reading trims the address too.
    ASSERT_TRUE(sizes.get(QStringLiteral("  https://cdn.test/a.png \n")).has_value());
    EXPECT_EQ(*sizes.get(QStringLiteral("  https://cdn.test/a.png \n")), QSizeF(400, 300));
    EXPECT_FALSE(sizes.contains(QString()));
}

TEST_F(DetailTest, ResolveReadsTheThumbnailSizeOnceForCallsThatOverlap)
{
    open();
    const QString url = listed(0).imageUrl.trimmed();
    // The leading blank makes the two calls differ as text; they must still share one probe,
    // because the trimmed address is the key.
    auto first = NaturalSizeCache::instance().resolve(QStringLiteral(" ") + url);
    auto second = NaturalSizeCache::instance().resolve(url);
    EXPECT_EQ(NaturalSizeCache::instance().probesRunning(), 1);
    ASSERT_TRUE(waitUntil([&] { return NaturalSizeCache::instance().probesRunning() == 0; }));
    EXPECT_EQ(source->sizeProbes(thumbnail(url, 512)), 1);
    EXPECT_EQ(source->loads().size(), 0) << "a size probe decodes nothing";
    const std::optional<QSizeF> size = NaturalSizeCache::instance().get(url);
    ASSERT_TRUE(size.has_value());
    // The 512 px thumbnail's size: the picture's proportions.
    const std::optional<QByteArray> bytes = GalleryTest::state().picture(QUrl(url).path().mid(1));
    ASSERT_TRUE(bytes.has_value());
    const QSize natural = QImage::fromData(*bytes).size();
    // The size stored is the thumbnail's, not the original's: a 1600 x 1200 picture would be kept
    // as 512 x 384. Code that reads the cache gets proportions, not the picture's real pixel
    // count.
    EXPECT_EQ(*size, QSizeF(natural.scaled(512, 512, Qt::KeepAspectRatio)));

    // A missing picture stores nothing.
    const QString missing = service().baseUrl().toString() + QStringLiteral("/renders/missing.png");
    auto failed = NaturalSizeCache::instance().resolve(missing);
    // A failed probe has to end as well, or the count would never return to zero.
    ASSERT_TRUE(waitUntil([&] { return NaturalSizeCache::instance().probesRunning() == 0; }));
    EXPECT_FALSE(NaturalSizeCache::instance().contains(missing));
}

TEST_F(DetailTest, TheRouteWithoutAPhotoShowsTheNotFoundPage)
{
    open();
    QWidget window;
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    // A child of the window, which is a local of this test, so the navigator is gone before
    // TearDown clears the container.
    auto* navigator = new Navigator(ServiceContainer::instance(), &window);
    layout->addWidget(navigator);
    QList<RouteDefinition> routes;
    for (const RouteDefinition& definition : ZAppRoute::pages())
        if (definition.name == ZRoutes::renderPhotoDetail) {
            // Changes a copy, so the program's own route table keeps its guard.
            RouteDefinition open = definition;
            open.middleware.reset(); // the guard's sign-in is not under test
            routes.append(open);
        }
    navigator->setRoutes(routes);
    navigator->setHomePage([] { return new QWidget; });
    window.show();
    navigator->start(QStringLiteral("/"));

    // A text where the route expects a photo: the page must be the not-found one, and no detail
    // state may be left registered.
    navigator->toNamed(ZRoutes::renderPhotoDetail, QVariant::fromValue(QStringLiteral("not a photo")));
    EXPECT_NE(window.findChild<ZPageNotFound*>(), nullptr);
    EXPECT_EQ(window.findChild<RenderPhotoDetailScreen*>(), nullptr);
    EXPECT_FALSE(ServiceContainer::instance().hasInstance<RenderPhotoDetailController>());
    navigator->back();

    navigator->toNamed(ZRoutes::renderPhotoDetail, QVariant::fromValue(listed(4)));
    auto* screen = window.findChild<RenderPhotoDetailScreen*>();
    ASSERT_NE(screen, nullptr);
    auto& state = ServiceContainer::instance().find<RenderPhotoDetailController>();
    EXPECT_EQ(state.currentIndex(), 4);
    // The log counts from 1, so index 4 of the 20 photos is written as 5/20.
    EXPECT_TRUE(log.has(QStringLiteral("[RENDER_PHOTO] select | source=detail_open | index=5/20")));
    // Leaving the route disposes the state.
    navigator->back();
    EXPECT_FALSE(ServiceContainer::instance().hasInstance<RenderPhotoDetailController>());
}

} // namespace zarvi::test
