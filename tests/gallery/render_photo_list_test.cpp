// The gallery's list against the local photo service: pages, repeats, the
// quiet sync of the newest page, failures, connectivity and sign-out.
#include "core/service_container.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "tests/gallery/gallery_fixture.h"
#include "tests/support/other_service_repositories.h"

#include <QPointer>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The seed holds 45 photos and a page takes 20, so the list grows 20, 40, 45. The third page
// brings only 5, fewer than a full page, and that is what turns hasMore off.
TEST_F(GalleryTest, TheFirstVisitLoadsTwentyAndPagesThroughTheSeededThree)
{
    AddonRenderPhotoController& photos = open();
    EXPECT_EQ(uuids(photos.photos.values()), seededUuids(1, 20));
    EXPECT_TRUE(photos.hasMore.value());
    EXPECT_EQ(photos.currentPage(), 1);
    EXPECT_TRUE(photos.lastFetchAtMs().has_value());
    EXPECT_TRUE(log.has(QStringLiteral("[RENDER_PHOTO] list_fetched count=20 with_reference_image_url=0")));

    // launch() starts the paging task and returns a handle whose done flag the wait polls. The
    // list may be read only once that flag is set, so the wait is an ASSERT and a timeout ends the
    // test there.
    auto second = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_EQ(uuids(photos.photos.values()), seededUuids(1, 40));
    EXPECT_TRUE(photos.hasMore.value());
    auto third = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return third->done; }));
    EXPECT_EQ(uuids(photos.photos.values()), seededUuids(1, 45));
    EXPECT_FALSE(photos.hasMore.value());
    EXPECT_EQ(photos.currentPage(), 3);
    // No further page may exist: nothing is asked for.
    auto none = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return none->done; }));
    // The fourth call finished like the others but added no 4 here, so a false hasMore stops it
    // before any request is made.
    EXPECT_EQ(requestedPages(), (QList<int>{1, 2, 3}));
    // Only the first page's arrival is logged.
    EXPECT_EQ(log.count(QStringLiteral("[RENDER_PHOTO] list_fetched")), 1);
}

// One row of the table: how many photos the first page brings, and whether the gallery may then
// ask for a second. Only a full page of 20 leaves that open.
struct PageSizeCase {
    int size;
    bool hasMore;
};

class FirstPageSize : public GalleryTest, public ::testing::WithParamInterface<PageSizeCase> {};

TEST_P(FirstPageSize, DecidesWhetherAFurtherPageMayExist)
{
    // Each item gets its own uuid and its own address. Otherwise some would be dropped as repeats
    // and the listed count would no longer equal the size of the page.
    QJsonArray items;
    for (int i = 0; i < GetParam().size; ++i)
        items.append(item(QStringLiteral("p%1").arg(i), url(QStringLiteral("renders/p%1.png").arg(i)).toString()));
    // The page is scripted before open(), because opening the gallery is what fetches it.
    scriptPage(items);
    AddonRenderPhotoController& photos = open();
    EXPECT_EQ(photos.photos.size(), GetParam().size);
    EXPECT_EQ(photos.hasMore.value(), GetParam().hasMore);
    EXPECT_FALSE(photos.errorMessage.hasValue());
    // An empty first page is the empty view, not a load error.
    EXPECT_FALSE(photos.hasLoadError());
    EXPECT_FALSE(photos.isScreenLoading());
}

// The last argument names the cases Size19, Size20 and Size0. GoogleTest needs these names to be
// unique, so a second row with the same size would need another naming rule.
INSTANTIATE_TEST_SUITE_P(Gallery, FirstPageSize,
                         ::testing::Values(PageSizeCase{19, false}, PageSizeCase{20, true}, PageSizeCase{0, false}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

// A photo is known by its uuid, or by its address when it has no uuid. With neither it can't be
// matched to anything, so it is added each time it arrives.
TEST_F(GalleryTest, APageAddsOnlyPhotosNotListedYet)
{
    const QString shared = url(QStringLiteral("renders/shared.png")).toString();
    const QString anonymous = url(QStringLiteral("renders/anonymous.png")).toString();
    // 18 photos with a uuid plus the two without make exactly 20. One fewer would turn hasMore
    // off, and the second page would not be requested.
    QJsonArray first;
    for (int i = 0; i < 18; ++i)
        first.append(item(QStringLiteral("a%1").arg(i), url(QStringLiteral("renders/a%1.png").arg(i)).toString()));
    first.append(item(QString(), anonymous)); // no uuid: known by its address
    first.append(item(QString(), QString())); // neither: always a new photo
    scriptPage(first);
    AddonRenderPhotoController& photos = open();
    ASSERT_EQ(photos.photos.size(), 20);
    ASSERT_TRUE(photos.hasMore.value());

    // Of these six, a3 is dropped by its uuid and the anonymous one by its address. The blank one,
    // b1 and the first b2 are added, and the second b2 is dropped, which gives 20 + 3 = 23 in the
    // order they came.
    const QJsonArray second{
        item(QStringLiteral("a3"), url(QStringLiteral("renders/elsewhere.png")).toString()), // same uuid
        item(QString(), anonymous), // same address, no uuid
        item(QString(), QString()), // neither again
        item(QStringLiteral("b1"), url(QStringLiteral("renders/a0.png")).toString()), // a0's address, own uuid
        item(QStringLiteral("b2"), shared),
        item(QStringLiteral("b2"), shared), // a repeat within the page
    };
    scriptPage(second);
    auto next = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return next->done; }));

    const QList<RenderPhotoModel>& listed = photos.photos.values();
    ASSERT_EQ(listed.size(), 23);
    EXPECT_EQ(listed.at(20).uuid, QString());
    EXPECT_EQ(listed.at(20).imageUrl, QString());
    EXPECT_EQ(listed.at(21).uuid, QStringLiteral("b1"));
    EXPECT_EQ(listed.at(22).uuid, QStringLiteral("b2"));
    // The repeated a3 came with another address, yet the listed one keeps its own: paging skips a
    // known photo and does not update it. A sync, by contrast, replaces changed photos.
    EXPECT_EQ(listed.at(3).imageUrl, url(QStringLiteral("renders/a3.png")).toString());
    // Two uuids with one address are two photos.
    EXPECT_EQ(listed.at(0).imageUrl, listed.at(21).imageUrl);
    EXPECT_FALSE(photos.hasMore.value()); // six photos in that page
}

// A sync merges the newest page into the list: unknown photos go on top, known ones that differ
// are replaced where they stand, and photos the page no longer reaches stay listed.
TEST_F(GalleryTest, ASyncPutsNewPhotosOnTopAndReplacesChangedOnesInPlace)
{
    AddonRenderPhotoController& photos = open();
    // Taken after open(), so the assignments of the first load are not counted with those of the
    // sync.
    const int changesBefore = photoChanges;
    QList<QJsonObject>& rendered = state().renderedPhotos();
    // The status is changed before anything is prepended, while index 9 still means the tenth
    // seeded photo. After the three inserts below, the same photo sits at index 12.
    rendered[9].insert(QStringLiteral("status"), QStringLiteral("archived"));
    // Each prepend lands above the one before, so adding new-3 first and new-1 last leaves new-1
    // on top, as the expected list has it.
    for (const char* id : {"new-3", "new-2", "new-1"})
        rendered.prepend(item(QString::fromLatin1(id), url(QStringLiteral("renders/%1.png").arg(id)).toString()));

    // A newest page of 20 now holds the three new photos and seeds 1 to 17. Seeds 18 to 20 have
    // slipped off it but must stay listed, so the result is 23 photos and not 20.
    auto sync = launch(photos.runAutoRefresh(true));
    ASSERT_TRUE(waitUntil([&] { return sync->done; }));
    QStringList expected{QStringLiteral("new-1"), QStringLiteral("new-2"), QStringLiteral("new-3")};
    expected += seededUuids(1, 20);
    EXPECT_EQ(uuids(photos.photos.values()), expected);
    // The three new photos shift the old indexes by 3, so the archived photo is at 12. Its
    // neighbour at 11 still being completed shows that the replacement hit only the right row.
    EXPECT_EQ(photos.photos.at(3 + 9).status, QStringLiteral("archived"));
    EXPECT_EQ(photos.photos.at(3 + 8).status, QStringLiteral("completed"));
    EXPECT_EQ(photoChanges, changesBefore + 1); // one whole assignment
    EXPECT_TRUE(log.has(QStringLiteral("[RENDER_PHOTO] list_fetched count=23")));
    // Paging is not touched by a sync.
    EXPECT_EQ(photos.currentPage(), 1);
    EXPECT_TRUE(photos.hasMore.value());
}

// Both ways of fetching page one are tried, the quiet sync and the reload. Each sends its request
// and the fetch time moves on, but an unchanged reply must not reach the list's listeners.
TEST_F(GalleryTest, NothingNewOrChangedAssignsNothing)
{
    AddonRenderPhotoController& photos = open();
    const int changesBefore = photoChanges;
    const qint64 fetchedAt = *photos.lastFetchAtMs();
    const int requestsBefore = listRequests();
    // The fetch time is compared with a strict greater-than below, so the clock has to move before
    // the two fetches run.
    clock.advance(5000);

    auto sync = launch(photos.runAutoRefresh(true));
    ASSERT_TRUE(waitUntil([&] { return sync->done; }));
    auto reload = launch(photos.loadFirstPage());
    ASSERT_TRUE(waitUntil([&] { return reload->done; }));

    EXPECT_EQ(listRequests(), requestsBefore + 2);
    EXPECT_EQ(photoChanges, changesBefore);
    EXPECT_GT(*photos.lastFetchAtMs(), fetchedAt);
    EXPECT_EQ(photos.photos.size(), 20);
}

TEST_F(GalleryTest, AStatusChangeSeenByAReloadIsShown)
{
    AddonRenderPhotoController& photos = open();
    // Only the status differs and the uuid stays the same, so a reload that compared uuids alone
    // would take the reply for unchanged and keep showing the old status.
    state().renderedPhotos()[0].insert(QStringLiteral("status"), QStringLiteral("archived"));
    auto reload = launch(photos.loadFirstPage());
    ASSERT_TRUE(waitUntil([&] { return reload->done; }));
    EXPECT_EQ(photos.photos.at(0).status, QStringLiteral("archived"));
}

// The page number moves on only when a page has arrived. After the failure it still says 2, so the
// next call works out page 3 again and no photos are skipped.
TEST_F(GalleryTest, AFailedThirdPageKeepsPageTwoAndTheListAndIsAskedForAgain)
{
    AddonRenderPhotoController& photos = open();
    auto second = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    // This fails one request to the list path. The retry at the end goes through without any
    // further setup.
    service().failNext(kListPath, 500, 500, QStringLiteral("Render store unavailable"));
    auto failed = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return failed->done; }));

    EXPECT_EQ(photos.currentPage(), 2);
    EXPECT_EQ(photos.photos.size(), 40);
    // An ASSERT, because the checks below dereference the message.
    ASSERT_TRUE(photos.errorMessage.hasValue());
    EXPECT_FALSE(photos.hasLoadError()); // photos are listed
    EXPECT_FALSE(photos.isLoading.value());
    ASSERT_EQ(prompts.count(QStringLiteral("error")), 1);
    EXPECT_EQ(prompts.notes.last().title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.notes.last().message, *photos.errorMessage.value());
    EXPECT_TRUE(log.has(QStringLiteral("--- [ADDON RENDER PHOTO CONTROLLER] fetchRenderPhotos error: ") +
                        *photos.errorMessage.value()));

    // The successful retry adds the last 5 photos to the 40 kept and also clears the error the
    // failed call left behind.
    auto again = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return again->done; }));
    EXPECT_EQ(requestedPages(), (QList<int>{1, 2, 3, 3}));
    EXPECT_EQ(photos.photos.size(), 45);
    EXPECT_FALSE(photos.errorMessage.hasValue());
}

TEST_F(GalleryTest, AFailedFirstLoadIsTheErrorViewWithoutANotification)
{
    // Set before open(), since the request that has to fail is the one opening the gallery sends.
    service().failNext(kListPath, 500, 500, QStringLiteral("Render store unavailable"));
    AddonRenderPhotoController& photos = open();
    EXPECT_TRUE(photos.photos.isEmpty());
    // With nothing listed the error takes the place of the list, so a notification on top would
    // say the same thing twice. In the failed third page above, photos were listed and the
    // notification was the only sign.
    EXPECT_TRUE(photos.hasLoadError());
    EXPECT_TRUE(prompts.notes.isEmpty());
    EXPECT_EQ(photos.currentPage(), 1);
}

TEST_F(GalleryTest, OfflineShowsNoInternetAndComingBackReloadsTheEmptyList)
{
    goOffline();
    const int monitorToasts = prompts.count(QStringLiteral("toast")); // the monitor's own
    AddonRenderPhotoController& photos = open();
    // The gallery looks at the connection before it asks, so being offline costs no request and no
    // wait for one to fail.
    EXPECT_EQ(listRequests(), 0);
    EXPECT_EQ(photos.errorMessage.value(), std::optional<QString>(QStringLiteral("No Internet Connection")));
    EXPECT_TRUE(photos.hasLoadError());
    EXPECT_EQ(prompts.count(QStringLiteral("toast")), monitorToasts); // nothing listed: the error view tells it

    // Nothing is launched here: the return of the connection alone makes the gallery load. The
    // wait also needs idle(), because the list can be full before the load has finished its own
    // bookkeeping.
    goOnline();
    ASSERT_TRUE(waitUntil([&] { return photos.photos.size() == 20 && idle(); }));
    EXPECT_EQ(requestedPages(), QList<int>{1});
    EXPECT_FALSE(photos.errorMessage.hasValue());

    // Offline with photos listed: a sync asks for nothing, a reload says so
    // with a toast and keeps the photos on screen.
    goOffline();
    // Counted afresh after going offline, so that a toast shown by the connection monitor is not
    // taken for the one the reload shows.
    const int toastsBefore = prompts.count(QStringLiteral("toast"));
    auto sync = launch(photos.runAutoRefresh(true));
    ASSERT_TRUE(waitUntil([&] { return sync->done; }));
    // Still the single request from the first return online, so the sync sent none.
    EXPECT_EQ(listRequests(), 1);
    auto reload = launch(photos.refresh());
    ASSERT_TRUE(waitUntil([&] { return reload->done; }));
    EXPECT_EQ(listRequests(), 1);
    EXPECT_EQ(prompts.count(QStringLiteral("toast")), toastsBefore + 1);
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("No Internet Connection"));
    EXPECT_EQ(photos.photos.size(), 20);
    // Both flags must drop on the offline path too. One left set would keep the gallery looking
    // busy with no task to end it.
    EXPECT_FALSE(photos.isRefreshing.value());
    EXPECT_FALSE(photos.isAutoRefreshing.value());

    // With an error shown, coming back reloads too.
    goOnline();
    // The second request comes although 20 photos are listed: the error left by the offline reload
    // is enough to trigger it.
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 2 && idle(); }));
    EXPECT_FALSE(photos.errorMessage.hasValue());
}

TEST_F(GalleryTest, AnOfflineNextPageIsStillTheNextPage)
{
    AddonRenderPhotoController& photos = open();
    goOffline();
    auto offline = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return offline->done; }));
    EXPECT_EQ(photos.currentPage(), 1);
    goOnline();
    // Coming back online may start a load of its own. It has to end first, so that the last page
    // in the request log is the one asked for below.
    ASSERT_TRUE(settle());
    auto next = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return next->done; }));
    EXPECT_EQ(requestedPages().last(), 2);
    EXPECT_EQ(photos.photos.size(), 40);
}

// A full refresh replaces the list where a sync merges into it. The 20 photos of page two go, and
// an empty page empties the list without leaving a refresh flag set.
TEST_F(GalleryTest, AFullRefreshShowsExactlyTheFirstPageAlsoWhenEmpty)
{
    AddonRenderPhotoController& photos = open();
    auto more = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return more->done; }));
    ASSERT_EQ(photos.photos.size(), 40);

    auto reload = launch(photos.refresh());
    ASSERT_TRUE(waitUntil([&] { return reload->done; }));
    EXPECT_EQ(uuids(photos.photos.values()), seededUuids(1, 20));

    scriptPage({});
    auto empty = launch(photos.refresh());
    ASSERT_TRUE(waitUntil([&] { return empty->done; }));
    EXPECT_TRUE(photos.photos.isEmpty());
    EXPECT_FALSE(photos.hasMore.value());
    EXPECT_FALSE(photos.isRefreshing.value());
    EXPECT_FALSE(photos.isAutoRefreshing.value());
}

TEST_F(GalleryTest, ASignOutDuringAStalledFetchLeavesTheNextUserAnEmptyList)
{
    // The stall is set before the gallery is registered, because registering starts the first
    // load. The test then waits until the service really holds that request.
    service().setStalled(kListPath);
    AddonRenderPhotoController& photos = registerGallery();
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_TRUE(photos.isScreenLoading());

    // Clearing works at once and does not wait for the held reply: the list is empty and the
    // screen stops loading while the request is still out.
    photos.clearData();
    EXPECT_TRUE(photos.photos.isEmpty());
    EXPECT_FALSE(photos.isScreenLoading());

    // The next user's first load runs while the old reply is still held.
    service().setStalled(kListPath, false);
    // This starts a second load in the same controller, so the old task and the new one overlap.
    // The old one must notice that it belongs to a cleared session and leave the new list alone.
    photos.autoRefreshOnEnter(false);
    ASSERT_TRUE(waitUntil([&] { return photos.photos.size() == 20 && idle(); }));
    service().releaseStalled(500);
    // The old reply arrives and is dropped.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 0 && client->requestsInFlight() == 0; }));
    // Its coroutine resumes and the first load, the one task still running, ends.
    ASSERT_TRUE(waitUntil([&] { return photos.runningRequests() == 0; }));

    EXPECT_EQ(photos.photos.size(), 20);
    EXPECT_FALSE(photos.errorMessage.hasValue());
    EXPECT_EQ(photos.currentPage(), 1);
    EXPECT_TRUE(prompts.notes.isEmpty());
}

TEST_F(GalleryTest, AReplyAfterSignOutChangesNothing)
{
    AddonRenderPhotoController& photos = open();
    service().setStalled(kListPath);
    auto next = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // Unlike the test above, no new load follows, so whatever the late reply changed would show.
    // Paging is back at its start: page 1, hasMore true, and no fetch time.
    photos.clearData();
    service().releaseStalled(500);
    ASSERT_TRUE(waitUntil([&] { return next->done; }));
    EXPECT_TRUE(photos.photos.isEmpty());
    EXPECT_FALSE(photos.errorMessage.hasValue());
    EXPECT_EQ(photos.currentPage(), 1);
    EXPECT_TRUE(photos.hasMore.value());
    EXPECT_FALSE(photos.isLoading.value());
    EXPECT_FALSE(photos.lastFetchAtMs().has_value());
}

// Built in a container of its own: the list loads through that container's
// add-on calls (the program's are those of a service that is not there),
// and the program's container knows nothing of it. A detail state built
// over that container lists that gallery and asks it, not the program's,
// for the next page.
TEST_F(GalleryTest, AGalleryOfALocalContainerLoadsItsFirstPageThere)
{
    // The program's container gets add-on calls that lead nowhere. If the gallery took them from
    // there and not from the container it was given, the 20 photos would never arrive.
    OtherServiceRepositories elsewhere;
    elsewhere.registerIn(ServiceContainer::instance());
    ServiceContainer local;
    // The lambda reads the fixture's addons through this. The fixture outlives the local
    // container, so the call stays valid whenever the container first needs it.
    local.lazyPutShared<AddonRepository>([this] { return addons.get(); });
    AddonRenderPhotoController* gallery = local.put(new AddonRenderPhotoController(local), true);
    ASSERT_TRUE(waitUntil([&] { return gallery->photos.size() == 20 && !gallery->isAutoRefreshing.value(); }));
    EXPECT_EQ(gallery->currentPage(), 1);
    EXPECT_EQ(AddonRenderPhotoController::find(ServiceContainer::instance()), nullptr);
    {
        // The inner block ends the detail state before the gallery it works with is removed below.
        RenderPhotoDetailController detail(local, gallery->photos.at(3));
        EXPECT_EQ(detail.galleryPhotos().size(), 20);
        EXPECT_EQ(detail.currentIndex(), 3);
        // The page load is started through the detail state, so there is no task handle to wait
        // for. The gallery's page number and loading flag tell when it has ended.
        detail.loadMoreGalleryPhotos();
        ASSERT_TRUE(waitUntil([&] { return gallery->currentPage() == 2 && !gallery->isLoading.value(); }));
        EXPECT_EQ(detail.galleryPhotos().size(), gallery->photos.size());
    }
    AddonRenderPhotoController::clearRegistered(local);
    EXPECT_FALSE(local.isRegistered<AddonRenderPhotoController>());
}

TEST_F(GalleryTest, ClosingTheGalleryAbortsItsStalledFetch)
{
    AddonRenderPhotoController& photos = open();
    service().setStalled(kListPath);
    auto next = launch(photos.loadNextPage());
    // Both ends are checked, the service holding the request and the client having it in flight.
    // Only then does closing the gallery interrupt a request that is really under way.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1 && client->requestsInFlight() == 1; }));
    AddonRenderPhotoController::clearRegistered(ServiceContainer::instance());
    // The reply goes at once, and the page's task ends without resuming
    // into the closed gallery.
    ASSERT_TRUE(waitUntil([&] { return client->requestsInFlight() == 0 && next->done; }));
    // The task ends with a CancelledError and not as a normal return, so code awaiting it can tell
    // a closed gallery from a loaded page. The photos reference must not be used after the
    // removal.
    EXPECT_TRUE(next->errorAs<CancelledError>().has_value());
    service().releaseStalled(500);
}

TEST_F(GalleryTest, TheSignOutHookClearsAndRemovesTheRegisteredGallery)
{
    AddonRenderPhotoController::clearRegistered(ServiceContainer::instance()); // nothing registered: nothing happens
    AddonRenderPhotoController& photos = open();
    // The gallery is deleted later by the event loop. A QPointer turns null at that moment, where
    // a plain pointer would dangle.
    QPointer<AddonRenderPhotoController> alive(&photos);
    ASSERT_EQ(AddonRenderPhotoController::find(ServiceContainer::instance()), &photos);
    // The refresh interface is registered along with the gallery and has to leave with it. If it
    // stayed, others would still find a way into a closed controller.
    ASSERT_NE(ServiceContainer::instance().findOrNull<RenderPhotoRefresh>(), nullptr);

    AddonRenderPhotoController::clearRegistered(ServiceContainer::instance());
    EXPECT_EQ(AddonRenderPhotoController::find(ServiceContainer::instance()), nullptr);
    EXPECT_EQ(ServiceContainer::instance().findOrNull<RenderPhotoRefresh>(), nullptr);
    // No event loop turn has run since the removal, so the object still exists and its closed
    // state can be read.
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(alive->isClosed()); // deleted on the next turn of the loop

    // The next visit registers a fresh one, which loads page 1 again.
    AddonRenderPhotoController& again = open();
    EXPECT_EQ(again.photos.size(), 20);
    // One request for page 1 per visit: the fresh gallery takes nothing over from the removed one.
    EXPECT_EQ(requestedPages(), (QList<int>{1, 1}));
}

} // namespace
