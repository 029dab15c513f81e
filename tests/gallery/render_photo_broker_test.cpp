// The gallery over the real message stream: the local service finishes a
// rendered job and announces it on the suite's broker; the handler
// service's broadcast makes the gallery sync its newest page.
#include "core/service_container.h"
#include "tests/amqp/amqp_support.h"
#include "tests/gallery/gallery_fixture.h"
#include "tools/local_service/status_publisher.h"
#include "utils/amqp/rabbit_mq_handler_service.h"

#include <QUuid>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The member client here is the message-stream client and hides the HTTP client of the same name
// in GalleryTest, which the test therefore reaches as GalleryTest::client.
class GalleryOnTheBroker : public GalleryTest {
protected:
    void SetUp() override
    {
        GalleryTest::SetUp();
        broker = suiteBroker();
        // GTEST_FAIL returns from SetUp, yet TearDown still runs; that is why it checks client,
        // broker and the queue names before using them.
        if (!broker)
            GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which starts one";
        // A fresh name per run keeps messages of other runs out. The publisher and the handler
        // service both take it as the user id, so they meet on the same queue.
        userQueue = QStringLiteral("gallery-user-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        service().statusPublisher().setBroker(broker->url);
        service().statusPublisher().setUserId(userQueue);
        client = std::make_unique<RabbitMQClient>([endpoint = endpointOf(*broker)] { return endpoint; });
        RabbitMQHandlerService::setUserIdSource([this] { return std::optional<QString>(userQueue); });
    }
    void TearDown() override
    {
        // The handler service holds the plain client pointer, so it is deleted before the client
        // is closed and freed. The queues are removed after that, when this client no longer
        // listens on them.
        ServiceContainer::instance().clear();
        deleteRemoved();
        // The installed source captures this fixture and must not outlast it.
        RabbitMQHandlerService::setUserIdSource({});
        if (client) {
            runToEnd(client->close());
            client.reset();
        }
        if (broker)
            for (const QString& queue : QStringList{userQueue, processQueue})
                if (!queue.isEmpty())
                    broker_ops::remove(*broker, queue);
        GalleryTest::TearDown();
    }

    std::optional<BrokerAddress> broker;
    std::unique_ptr<RabbitMQClient> client;
    QString userQueue;
    QString processQueue;
};

TEST_F(GalleryOnTheBroker, AFinishedJobAnnouncedOnTheUserQueueLandsOnTop)
{
    AddonRenderPhotoController& photos = open();
    auto* stream = ServiceContainer::instance().put(new RabbitMQHandlerService(client.get()), true);
    // The callback does nothing on purpose: the gallery is expected to react to the broadcast, not
    // to this listener.
    ASSERT_TRUE(runToEnd(
        stream->setupListener(RabbitMQHandlerService::kAddonResults, [](QJsonValue) -> QCoro::Task<> { co_return; })));
    ASSERT_TRUE(stream->isUserQueueListening());
    ASSERT_TRUE(photos.isFollowingMessageStream());

    local_service::ServiceState::Process& job =
        state().startProcess(QStringLiteral("face-retouch"), QJsonObject{}, QStringLiteral("file-1"),
                             url(QStringLiteral("assets/before.png")).toString(), true);
    const QString jobId = job.id;
    // Noted so that TearDown removes the queue named after the job.
    processQueue = jobId;
    // Each announcement is a forced sync: the pending one finds nothing new,
    // the completed one finds the job's photo.
    ASSERT_TRUE(driveUntil([&] { return listRequests() >= 2 && idle(); }, clock, *client, kBrokerIoLimitMs,
                           GalleryTest::client.get()));
    state().completeProcess(jobId);
    // The first load gave 20 photos, so 21 means the job's photo arrived. The wait above also asks
    // for idle(), so the sync for the pending announcement has ended before the job completes and
    // cannot be the one that brings it.
    ASSERT_TRUE(driveUntil([&] { return photos.photos.size() == 21 && idle(); }, clock, *client, kBrokerIoLimitMs,
                           GalleryTest::client.get()))
        << "requests: " << listRequests();
    EXPECT_EQ(photos.photos.at(0).processId, jobId);
    // Behind the new photo the 20 seeded ones must stand unchanged and in order, which rules out
    // duplicates from the two syncs.
    EXPECT_EQ(uuids(photos.photos.values()).mid(1), seededUuids(1, 20));
}

} // namespace
