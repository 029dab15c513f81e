// The prefetch of neighbouring results, against the local photo service's
// CDN and thumbnail routes: which results are loaded, in which order and
// size, and that a newer prefetch stops an older one.
#include "core/image_memory_cache.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/wait.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "workspace_support.h"

#include <QTemporaryDir>
#include <QWidget>

namespace zarvi::test {
namespace {

struct SideCase {
    double dpr;
    int side;
};

class PrefetchSide : public ::testing::TestWithParam<SideCase> {};

TEST_P(PrefetchSide, IsTheCeilingOfTheRatioTimes800WithinBounds)
{
    EXPECT_EQ(AddonDetailController::prefetchThumbnailSide(GetParam().dpr), GetParam().side);
}

INSTANTIATE_TEST_SUITE_P(Prefetch, PrefetchSide,
                         ::testing::Values(SideCase{1.0, 800}, SideCase{1.25, 1000}, SideCase{1.3333, 1067},
                                           SideCase{2.0, 1600}, SideCase{5.12, 4096}, SideCase{6.0, 4096},
                                           SideCase{0.0, 1}, SideCase{0.0001, 1}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct CandidateCase {
    int index, count;
    QList<int> expected;
};

class PrefetchCandidates : public ::testing::TestWithParam<CandidateCase> {};

// At each distance the following image comes before the preceding one, so index 4 of 9 gives 5, 3,
// then 6, 2, then 7, 1. Positions outside the list are dropped and not replaced by farther ones:
// index 0 of 9 yields three candidates, and a lone image yields none.
TEST_P(PrefetchCandidates, NearestFirstAtMostThreeEachSide)
{
    EXPECT_EQ(AddonDetailController::prefetchCandidateIndices(GetParam().index, GetParam().count), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Prefetch, PrefetchCandidates,
                         ::testing::Values(CandidateCase{4, 9, {5, 3, 6, 2, 7, 1}}, CandidateCase{0, 9, {1, 2, 3}},
                                           CandidateCase{8, 9, {7, 6, 5}}, CandidateCase{1, 3, {2, 0}},
                                           CandidateCase{0, 1, {}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

class ResultPrefetch : public LocalServiceFixture {
protected:
    // The base set-up goes first because the port and the result addresses are read from the local
    // service further down. The container and the memory cache are process-wide, so both are
    // emptied to keep an earlier test's images from hiding a request.
    void SetUp() override
    {
        LocalServiceFixture::SetUp();
        ServiceContainer::instance().clear();
        ImageMemoryCache::instance().clear();
        cache = std::make_unique<ZarviCacheManager>(folder.path());
        // The local service is both the content network and the thumbnail
        // service: a content host name never carries the port.
        const QString host = QStringLiteral("127.0.0.1");
        AddonDetailController::Options options;
        options.resultCache = cache.get();
        // The context is looked up at call time, so a test can reset the widget after the
        // controller exists and have it see null.
        options.navigationContext = [this]() -> QWidget* { return context.get(); };
        options.resultHosts = RenderPhotoHosts{host, QStringLiteral("http://127.0.0.1:%1").arg(service().port())};
        holder = ServiceContainer::instance().put(
            new AddonDetailController(ServiceContainer::instance(), std::move(options)), true);
        // Image u6 gets no edited address. It lies two steps from u4, which lets the order test
        // show that a neighbour without a result is skipped and the loop goes on to the next one.
        for (int i = 0; i < 9; ++i) {
            auto entry = ImageModel::create(QStringLiteral("u%1").arg(i));
            if (i != 6)
                entry->imageEditedUrl = resultUrl(i);
            images.append(entry);
        }
        holder->workspaceImages.assign(images);
    }
    // The container is cleared here, while cache and context still exist, because the controller's
    // options refer to both.
    void TearDown() override
    {
        ServiceContainer::instance().clear();
        ImageMemoryCache::instance().clear();
        LocalServiceFixture::TearDown();
    }

    QString resultUrl(int i) const { return url(QStringLiteral("results/r%1.png").arg(i)).toString(); }
    // The 800x800 part matches prefetchThumbnailSide at a device ratio of 1. These paths have no
    // leading slash, in the form the request log is compared with.
    static QString thumbPath(int i) { return QStringLiteral("800x800/results/r%1.png").arg(i); }
    static QString fullPath(int i) { return QStringLiteral("results/r%1.png").arg(i); }
    // Thumbnail and full-size paths both contain "results/", so this list holds both kinds in the
    // order the service received them.
    QStringList cdnRequests() const
    {
        QStringList paths;
        for (const auto& request : const_cast<ResultPrefetch*>(this)->service().requestLog())
            if (request.path.contains(QLatin1String("results/")))
                paths.append(request.path);
        return paths;
    }
    // Looks up the full-size address only. A decoded thumbnail is stored under its own address and
    // does not make this true.
    bool inMemory(int i) const { return ImageMemoryCache::instance().find(resultUrl(i)).has_value(); }

    QTemporaryDir folder;
    std::unique_ptr<ZarviCacheManager> cache;
    std::unique_ptr<QWidget> context = std::make_unique<QWidget>();
    AddonDetailController* holder = nullptr;
    QList<ImageModelPtr> images;
};

TEST_F(ResultPrefetch, LoadsThumbnailThenFullOfTheNeighboursNearestFirst)
{
    holder->viewingImage.set(images.at(4));

    // Image 1 is the last candidate for index 4, and its full size comes after its thumbnail, so
    // its arrival means the loop has made all its requests.
    ASSERT_TRUE(waitUntil([&] { return inMemory(1); }, 20000)) << cdnRequests().join(QLatin1Char(' ')).toStdString();
    // The candidates are 5, 3, 6, 2, 7, 1. Without u6 that leaves five neighbours with two
    // requests apiece, which makes ten entries.
    const QStringList expected{thumbPath(5), fullPath(5),  thumbPath(3), fullPath(3),  thumbPath(2),
                               fullPath(2),  thumbPath(7), fullPath(7),  thumbPath(1), fullPath(1)};
    EXPECT_EQ(cdnRequests(), expected);
    // The thumbnail is decoded too, under its own address.
    EXPECT_TRUE(ImageMemoryCache::instance()
                    .find(QStringLiteral("http://127.0.0.1:%1/").arg(service().port()) + thumbPath(5))
                    .has_value());

    // Viewed again: everything is in memory, nothing is fetched.
    service().clearRequestLog();
    // Going to 3 and back makes the viewed image change again. The candidates of index 3 include 4
    // and 0, which the first run did not load, so the check below names r5 and does not ask for an
    // empty log.
    holder->viewingImage.set(images.at(3));
    holder->viewingImage.set(images.at(4));
    ASSERT_TRUE(waitUntil([&] { return cache->activeDownloads() == 0; }));
    EXPECT_FALSE(cdnRequests().contains(fullPath(5)));
}

TEST_F(ResultPrefetch, ANewerPrefetchStopsTheOlderLoop)
{
    // Holding back the first thumbnail parks the older loop at its very first step. Waiting for
    // the stalled count makes sure the request is really under way before the view moves.
    service().setStalled(thumbPath(5));
    holder->viewingImage.set(images.at(4));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));

    holder->viewingImage.set(images.at(0));
    // Index 0 has the candidates 1, 2, 3, so the full r3 in memory marks the end of the newer
    // loop. Only then is the stalled answer released, giving the older loop its chance to go on.
    ASSERT_TRUE(waitUntil([&] { return inMemory(3); }, 20000));
    service().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return cache->activeDownloads() == 0 && cache->queuedDownloads() == 0; }));
    // The older loop's own next steps would be the full r5, then r3's; the
    // first never comes.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(cdnRequests().contains(fullPath(5)));
    // Image 7 is a neighbour of index 4 but not of index 0, so a request for it could come only
    // from the older loop.
    EXPECT_FALSE(cdnRequests().contains(thumbPath(7)));
    // Image 3 is a candidate of both loops. One request means that only the newer loop asked for
    // it.
    EXPECT_EQ(cdnRequests().count(thumbPath(3)), 1);
}

TEST_F(ResultPrefetch, NothingWithoutANavigationContext)
{
    context.reset();
    holder->viewingImage.set(images.at(4));
    // The event loop is turned a few times so that work posted by the view change can run.
    // Checking at once could find an empty log merely because nothing had started yet.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(cdnRequests().isEmpty());
    EXPECT_EQ(cache->activeDownloads(), 0);
}

} // namespace
} // namespace zarvi::test
