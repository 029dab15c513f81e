// The automatic refreshes: the 1.5 s throttle on the fake clock, the skips
// while a fetch runs, the sidebar's interface and the broker's message stream.
#include "core/service_container.h"
#include "tests/gallery/gallery_fixture.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/amqp/rabbit_mq_handler_service.h"

#include <QJsonObject>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// One row is one runAutoRefresh() call: how far the clock moves after the first refresh, whether
// the call is forced, and whether a list request must follow.
struct ThrottleCase {
    const char* name;
    qint64 elapsedMs; // since the previous automatic refresh started
    bool force;
    bool runs;
};

class AutoRefreshThrottle : public GalleryTest, public ::testing::WithParamInterface<ThrottleCase> {};

// Opens the gallery at fake time 0, moves the clock, fires one trigger and judges it by two
// traces: the number of list requests and the recorded start time.
TEST_P(AutoRefreshThrottle, UnforcedTriggersWaitOneAndAHalfSeconds)
{
    AddonRenderPhotoController& photos = open(); // the holder's start is the first automatic refresh
    // The first refresh is recorded at 0, so elapsedMs is both the distance from it and the
    // absolute time that a new run records.
    ASSERT_EQ(photos.lastAutoRefreshAtMs(), std::optional<qint64>(0));
    const int before = listRequests();
    clock.advance(GetParam().elapsedMs);

    auto trigger = launch(photos.runAutoRefresh(GetParam().force));
    // A skipped trigger finishes too, so waiting for done serves both outcomes and the counts are
    // read once the call is over.
    ASSERT_TRUE(waitUntil([&] { return trigger->done; }));
    EXPECT_EQ(listRequests(), before + (GetParam().runs ? 1 : 0));
    // A skip leaves the recorded time alone and so does not lengthen the window: unforced at 1499
    // keeps 0, while forced at 1499 records 1499.
    EXPECT_EQ(photos.lastAutoRefreshAtMs(), std::optional<qint64>(GetParam().runs ? GetParam().elapsedMs : 0));
    EXPECT_FALSE(photos.isAutoRefreshing.value());
}

// 1499 and 1500 pin the limit as inclusive: a refresh exactly 1500 ms after the last one runs. The
// forced rows repeat the times that are skipped without force.
INSTANTIATE_TEST_SUITE_P(Gallery, AutoRefreshThrottle,
                         ::testing::Values(ThrottleCase{"UnforcedAtOnce", 0, false, false},
                                           ThrottleCase{"UnforcedJustInside", 1499, false, false},
                                           ThrottleCase{"UnforcedAtTheLimit", 1500, false, true},
                                           ThrottleCase{"UnforcedLater", 15000, false, true},
                                           ThrottleCase{"ForcedAtOnce", 0, true, true},
                                           ThrottleCase{"ForcedJustInside", 1499, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds a list request open in the service and fires the other triggers against it: first with a
// next page in flight, then with an automatic refresh in flight.
TEST_F(GalleryTest, EveryTriggerIsSkippedWhileAFetchRuns)
{
    AddonRenderPhotoController& photos = open();
    // Set after open(), so the first page is already loaded and the next page is the first request
    // to be held.
    service().setStalled(kListPath);
    auto next = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // 2000 ms is past the 1500 ms window, so even the unforced trigger can only be skipped because
    // of the running fetch.
    clock.advance(2000);
    for (bool force : {false, true}) {
        auto trigger = launch(photos.runAutoRefresh(force));
        ASSERT_TRUE(waitUntil([&] { return trigger->done; }));
    }
    auto another = launch(photos.loadNextPage());
    ASSERT_TRUE(waitUntil([&] { return another->done; }));
    // The checks below prove that nothing was sent, so the service catches up first; a stray
    // request could otherwise be missed.
    ASSERT_TRUE(catchUpWithTheService());
    EXPECT_EQ(client->requestsInFlight(), 1);
    // One request from opening plus the held page 2. The skipped triggers and the second
    // loadNextPage() add none.
    EXPECT_EQ(listRequests(), 2);
    // The page number moves to 2 as soon as the request starts, and falls back to 1 below when
    // that request fails.
    EXPECT_EQ(photos.currentPage(), 2);
    // Stalling ends before the held request is released, so that later list requests are answered
    // normally.
    service().setStalled(kListPath, false);
    service().releaseStalled(500);
    ASSERT_TRUE(waitUntil([&] { return next->done; }));
    EXPECT_EQ(photos.currentPage(), 1); // the failed page is asked for again

    // While an automatic refresh runs, neither another one nor a next page starts.
    const std::optional<QString> pageTwoError = photos.errorMessage.value();
    // Without a value here, the later comparison could pass with two empty optionals and prove
    // nothing.
    ASSERT_TRUE(pageTwoError.has_value());
    service().setStalled(kListPath);
    auto sync = launch(photos.runAutoRefresh(true));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_TRUE(photos.isAutoRefreshing.value());
    auto page = launch(photos.loadNextPage());
    auto forced = launch(photos.runAutoRefresh(true));
    ASSERT_TRUE(waitUntil([&] { return page->done && forced->done; }));
    // Opening, the failed page 2 and the held sync make three; the page and the forced refresh
    // started meanwhile add none.
    EXPECT_EQ(listRequests(), 3);
    service().setStalled(kListPath, false);
    service().releaseStalled(500);
    ASSERT_TRUE(waitUntil([&] { return sync->done; }));
    // A failed sync is only logged: the error state stays as it was.
    EXPECT_FALSE(photos.isAutoRefreshing.value());
    EXPECT_EQ(photos.errorMessage.value(), pageTwoError);
    // Still the first page's 20 photos: neither the failed page nor the failed sync changes the
    // list.
    EXPECT_EQ(photos.photos.size(), 20);
    EXPECT_TRUE(log.has(QStringLiteral("--- [ADDON RENDER PHOTO CONTROLLER] _syncNewestPhotos error: ")));
}

TEST_F(GalleryTest, TheSidebarReachesTheGalleryThroughItsInterface)
{
    open();
    // Looked up by the interface type alone, as a caller that does not know the controller's class
    // would do it.
    RenderPhotoRefresh* sidebarView = ServiceContainer::instance().findOrNull<RenderPhotoRefresh>();
    ASSERT_NE(sidebarView, nullptr);
    const int before = listRequests();
    sidebarView->autoRefreshOnEnter(false); // inside the window: skipped
    sidebarView->autoRefreshOnEnter(true); // a tap on the open page
    // The clock still stands at the first load's time, so the single new request belongs to the
    // forced call.
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 1 && idle(); }));
    // The forced refresh started the window anew at the current time; moving by the whole throttle
    // lands exactly on its inclusive limit.
    clock.advance(AddonRenderPhotoController::kAutoRefreshThrottleMs);
    sidebarView->autoRefreshOnEnter(false);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 2 && idle(); }));
}

// Adds a broker handler service whose messageReceived signal the tests emit themselves, so no
// broker has to run.
class GalleryMessages : public GalleryTest {
protected:
    // The handler service holds a pointer to the broker member. Emptying the container here, while
    // the fixture's members still exist, keeps the service from outliving its client.
    void TearDown() override
    {
        ServiceContainer::instance().clear();
        deleteRemoved();
        GalleryTest::TearDown();
    }
    // Tests choose when to call this, before or after open(), because following must work in both
    // orders. The returned pointer is for emitting; the test does not delete it.
    RabbitMQHandlerService* registerBrokerService()
    {
        return ServiceContainer::instance().put(new RabbitMQHandlerService(&broker), true);
    }
    RabbitMQClient broker; // never connected: the stream's messages come from the test
};

TEST_F(GalleryMessages, EveryJobMessageSyncsTheNewestPageAndAFinishedJobLandsOnTop)
{
    AddonRenderPhotoController& photos = open();
    // The broker's service comes after the gallery's first visit.
    EXPECT_FALSE(photos.isFollowingMessageStream());
    RabbitMQHandlerService* stream = registerBrokerService();
    // Registering the service is enough: the open gallery starts to follow it without another
    // visit.
    ASSERT_TRUE(photos.isFollowingMessageStream());

    local_service::ServiceState::Process& job =
        state().startProcess(QStringLiteral("face-retouch"), QJsonObject{{"level", 2}}, QStringLiteral("file-1"),
                             url(QStringLiteral("assets/before.png")).toString(), true);
    // Copied, so that later steps need not reach through the reference into the service's state.
    const QString jobId = job.id;
    state().completeProcess(jobId);
    // Read after the job has completed and before its message, so the difference counts only what
    // the message causes.
    const int before = listRequests();
    // Forced: inside the throttle window of the first load.
    emit stream->messageReceived(QJsonObject{{"process_id", jobId}, {"status", "completed"}});
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 1 && idle(); }));
    // The 20 photos already loaded plus the new render: a sync merges the newest page into the
    // list instead of adding it whole.
    ASSERT_EQ(photos.photos.size(), 21);
    EXPECT_EQ(photos.photos.at(0).processId, jobId);
    EXPECT_EQ(photos.photos.at(0).imageUrl, url(QStringLiteral("renders/%1.png").arg(jobId)).toString());
    // Behind the new photo, the seeded ones keep their order, with none lost or doubled.
    EXPECT_EQ(uuids(photos.photos.values()).mid(1), seededUuids(1, 20));

    // Closed: the stream is no longer followed.
    ServiceContainer::instance().remove<AddonRenderPhotoController>();
    emit stream->messageReceived(QJsonValue(QStringLiteral("late")));
    ASSERT_TRUE(catchUpWithTheService());
    EXPECT_EQ(listRequests(), before + 1);
}

// Messages that arrive during a sync are remembered as one flag and not counted, so two of them
// lead to a single follow-up.
TEST_F(GalleryMessages, AJobMessageDuringARunningSyncIsFollowedByOneMoreSync)
{
    AddonRenderPhotoController& photos = open();
    RabbitMQHandlerService* stream = registerBrokerService();
    service().setStalled(kListPath);
    emit stream->messageReceived(QJsonValue(QStringLiteral("pending")));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // The message that started this sync is not pending; the flag is for messages that come while
    // a sync runs.
    EXPECT_FALSE(photos.hasPendingJobSync());

    // The job finishes while the sync still waits for its page: its message
    // starts nothing now (two messages, one follow-up).
    local_service::ServiceState::Process& job =
        state().startProcess(QStringLiteral("face-retouch"), QJsonObject{}, QStringLiteral("file-1"), QString(), true);
    const QString jobId = job.id;
    state().completeProcess(jobId);
    emit stream->messageReceived(QJsonValue(QStringLiteral("completed")));
    emit stream->messageReceived(QJsonValue(QStringLiteral("completed again")));
    EXPECT_TRUE(photos.hasPendingJobSync());
    // Already includes the held sync's request, so the follow-up alone accounts for the one more
    // expected below.
    const int before = listRequests();

    service().setStalled(kListPath, false);
    service().releaseStalled(500); // the first sync fails; the follow-up runs
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 1 && idle(); }));
    // A second follow-up would start as the first one ends.
    ASSERT_TRUE(waitUntil([&] { return photos.runningRequests() == 0; }));
    ASSERT_TRUE(catchUpWithTheService());
    EXPECT_EQ(listRequests(), before + 1);
    EXPECT_FALSE(photos.hasPendingJobSync());
    // The first sync failed, so the new photo can only have come from the follow-up: 20 + 1.
    ASSERT_EQ(photos.photos.size(), 21);
    EXPECT_EQ(photos.photos.at(0).processId, jobId);
}

// Clears the data while one sync is held and a second message waits, then lets the held request
// end to see whether anything starts again.
TEST_F(GalleryMessages, SignOutForgetsAPendingJobSync)
{
    AddonRenderPhotoController& photos = open();
    RabbitMQHandlerService* stream = registerBrokerService();
    service().setStalled(kListPath);
    emit stream->messageReceived(QJsonValue(QStringLiteral("first")));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    emit stream->messageReceived(QJsonValue(QStringLiteral("second")));
    ASSERT_TRUE(photos.hasPendingJobSync());
    photos.clearData();
    EXPECT_FALSE(photos.hasPendingJobSync());
    const int before = listRequests();
    service().setStalled(kListPath, false);
    service().releaseStalled(500);
    // Waits for both ends: the service holds no request any more and the client has none in
    // flight.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 0 && client->requestsInFlight() == 0; }));
    // The dropped reply's coroutine resumes and its sync ends; a follow-up
    // would start then.
    ASSERT_TRUE(waitUntil([&] { return photos.runningRequests() == 0; }));
    ASSERT_TRUE(catchUpWithTheService());
    EXPECT_EQ(listRequests(), before);
    // clearData() emptied the list, and the late end of the old sync must not fill it again.
    EXPECT_TRUE(photos.photos.isEmpty());
}

// The reverse order of registration: the service exists before the gallery opens, and is later
// replaced by another while the gallery stays open.
TEST_F(GalleryMessages, AStreamPresentAtTheFirstVisitIsFollowedAtOnce)
{
    RabbitMQHandlerService* stream = registerBrokerService();
    AddonRenderPhotoController& photos = open();
    EXPECT_TRUE(photos.isFollowingMessageStream());
    // Taken after open(), so the first load is not counted as the message's sync.
    const int before = listRequests();
    emit stream->messageReceived(QJsonValue(QStringLiteral("any message")));
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 1 && idle(); }));
    // A new handler service (after its removal) is followed in its turn.
    ServiceContainer::instance().remove<RabbitMQHandlerService>();
    EXPECT_FALSE(photos.isFollowingMessageStream());
    RabbitMQHandlerService* renewed = registerBrokerService();
    EXPECT_TRUE(photos.isFollowingMessageStream());
    // Emitted on the new object, so the request that follows shows the gallery is connected to
    // this one and not just to the removed service.
    emit renewed->messageReceived(QJsonValue(QStringLiteral("again")));
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 2 && idle(); }));
}

} // namespace
