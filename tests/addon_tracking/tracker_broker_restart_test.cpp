// The tracker's broker restarted while 20 jobs run: the client reconnects
// and consumes every process queue again, and each job's result reaches
// its own image once the service reports it.
#include "data/models/image_model.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tests/support/private_rabbitmq.h"
#include "tools/local_service/status_publisher.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// brokerAddress gives the fixture a RabbitMQ server that belongs to the test, which can therefore
// stop and start it freely. The jobs are registered first, then the server goes down and comes
// back. They are completed on the service only when the client has a consumer on each process
// queue and on the user queue. Ids and images are paired by index, so a result that reaches the
// wrong image shows in the closing checks.
class TrackerBrokerRestart : public TrackerTest {
protected:
    std::optional<BrokerAddress> brokerAddress() override
    {
        if (!own.start())
            return std::nullopt;
        return own.address();
    }
    // As a fixture member the server object outlives TearDown.
    PrivateRabbitMq own;
};

TEST_F(TrackerBrokerRestart, TwentyRunningJobsGetTheirResultsOnceEachAfterARestart)
{
    startTracker();
    constexpr int kJobs = 20;
    QStringList ids;
    QList<ImageModelPtr> images;
    for (int i = 0; i < kJobs; ++i) {
        images.append(addImage(QStringLiteral("restart-%1").arg(i)));
        ids.append(startJob({images.last()->uuid}));
    }
    own.stop();
    // The drop must be seen before the restart, or the wait below could pass at once on the old
    // connection and its consumers.
    ASSERT_TRUE(drive([&] { return !broker->isConnected(); }));
    ASSERT_TRUE(own.start()) << own.logText().toStdString();
    // The service's publisher starts on a fresh connection too.
    service().statusPublisher().setBroker(own.address().url);
    ASSERT_TRUE(drive([&] {
        if (!broker->isConnected())
            return false;
        for (const QString& id : ids)
            if (!broker->hasConsumer(id))
                return false;
        return broker->hasConsumer(user);
    })) << "the queues were not consumed again";

    for (const QString& id : ids)
        state().completeProcess(id);
    ASSERT_TRUE(settle([&] {
        for (const QString& id : ids) {
            const ProcessStatePtr s = stateOf(id);
            if (!s || !s->terminalStatus.hasValue())
                return false;
        }
        // A terminal state can be set while a report is still being handled, so the rows and
        // images are read only when none is left.
        return tracker->reportsInProgress() == 0;
    }));
    QSet<QString> results;
    for (int i = 0; i < kJobs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stateOf(ids.at(i))->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
        EXPECT_EQ(images.at(i)->imageEditedUrl,
                  state().address(QStringLiteral("renders/") + ids.at(i) + QStringLiteral(".png")));
        results.insert(images.at(i)->imageEditedUrl);
        EXPECT_EQ(row(ids.at(i))->status, std::optional<QString>(QStringLiteral("success")));
    }
    // Equal addresses collapse in the set: one result given to two images would leave 19 entries.
    EXPECT_EQ(results.size(), kJobs) << "no result went to two images";
    EXPECT_EQ(tracker->resultImageUrls.size(), kJobs);
    EXPECT_EQ(tracker->processStates.size(), kJobs) << "no process tracked twice";
}

} // namespace
