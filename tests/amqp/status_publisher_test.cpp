// The local photo service's status messages, read by the application's
// client and status reader through a real broker.
#include "tests/amqp/amqp_support.h"
#include "tests/support/wait.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/status_publisher.h"
#include "utils/response/addon_response.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;
using zarvi::local_service::StatusPublisher;

namespace {

// The publisher stands for the service's side and the client for the application's; they meet only
// at the broker. A test publishes a status, waits for a recorder to get it and reads it back with
// AddonResponse.
class StatusPublisherTest : public RabbitMqFixture {
protected:
    void SetUp() override
    {
        RabbitMqFixture::SetUp();
        // Returning from the base SetUp does not end this one, so the skip is checked here. The
        // client then stays null, and no queue name has been noted for removal.
        if (IsSkipped())
            return;
        Clock::setInstance(&clock);
        client = std::make_unique<RabbitMQClient>([endpoint = endpointOf(broker())] { return endpoint; });
        publisher.setBroker(broker().url);
        user = name(QStringLiteral("user"));
        // The user's id is also the name of the user queue, so messages for the user arrive where
        // a test listens on it.
        publisher.setUserId(user);
    }
    void TearDown() override
    {
        if (client) {
            // The client is closed before its queues are removed, so no consumer of its own is
            // left on them.
            runToEnd(client->close());
            client.reset();
        }
        for (const QString& queue : queues)
            broker_ops::remove(broker(), queue);
        Clock::setInstance(nullptr);
    }
    // Makes a queue name and notes it, so TearDown removes the queue even when the test ends
    // early.
    QString name(const QString& prefix)
    {
        queues.append(uniqueQueueName(prefix));
        return queues.last();
    }
    // Attaches a new recorder to the queue and returns it. The fixture owns it, so the reference
    // is good until the end of the test.
    Recorder& listen(const QString& queue)
    {
        // The vector may move its elements as it grows, but each recorder stays where it was
        // allocated, so earlier handlers and references remain valid.
        recorders.emplace_back(std::make_unique<Recorder>());
        Recorder& recorder = *recorders.back();
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns a reference.
        EXPECT_TRUE(runToEnd(client->listenToQueue(recorder.handler(), queue)));
        return recorder;
    }

    FakeClock clock;
    std::unique_ptr<RabbitMQClient> client;
    StatusPublisher publisher;
    QString user;
    QStringList queues;
    std::vector<std::unique_ptr<Recorder>> recorders;
};

TEST_F(StatusPublisherTest, EveryFormReadsAsTheSameStatus)
{
    const StatusPublisher::Form forms[] = {StatusPublisher::Form::Flat, StatusPublisher::Form::InData,
                                           StatusPublisher::Form::Aliases};
    for (StatusPublisher::Form form : forms) {
        // A queue for each form: the recorder then holds exactly one message, and it cannot come
        // from the form before.
        const QString process = name(QStringLiteral("process"));
        Recorder& recorder = listen(process);
        StatusPublisher::JobStatus status;
        status.processId = process;
        status.status = QStringLiteral("processing");
        status.progress = 0.5;
        status.serviceName = QStringLiteral("upscale");
        ASSERT_TRUE(publisher.publishJobStatus(status, StatusPublisher::Target::Process, form));
        ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 1; }, kBrokerIoLimitMs));
        const AddonResponse read = AddonResponse::fromJson(recorder.messages.first().toObject());
        // The form's number is printed on failure, as the loop gives no other hint of which one
        // broke.
        EXPECT_EQ(read.processId, process) << int(form);
        EXPECT_EQ(read.status, QStringLiteral("processing"));
        // The fraction 0.5 that was published comes back as 50 percent.
        EXPECT_EQ(read.progress, 50.0);
        EXPECT_EQ(read.serviceName, QJsonValue(QStringLiteral("upscale")));
        // A status still in progress reads as an explicit false.
        EXPECT_EQ(read.success, false);
    }
}

TEST_F(StatusPublisherTest, TargetsReachTheProcessQueueTheUserQueueOrBoth)
{
    const QString process = name(QStringLiteral("process"));
    Recorder& own = listen(process);
    Recorder& users = listen(user);
    StatusPublisher::JobStatus status;
    status.processId = process;
    status.status = QStringLiteral("success");
    status.photoUrls = {QStringLiteral("http://127.0.0.1/r.png")};
    ASSERT_TRUE(publisher.publishJobStatus(status, StatusPublisher::Target::Both));
    ASSERT_TRUE(publisher.publishJobStatus(status, StatusPublisher::Target::User));
    StatusPublisher::FaceDetectStatus faces;
    faces.jobId = process;
    ASSERT_TRUE(publisher.publishFaceDetect(faces, StatusPublisher::Target::Process));
    // Both puts one message on each queue, User a second on the user queue, and the face status a
    // second on the process queue: two each.
    ASSERT_TRUE(waitUntil([&] { return own.messages.size() == 2 && users.messages.size() == 2; }, kBrokerIoLimitMs));
    const AddonResponse read = AddonResponse::fromJson(users.messages.first().toObject());
    ASSERT_TRUE(read.photo && read.photo->size() == 1);
    EXPECT_EQ(read.success, true);
    // The messages of one queue come in the order they were published, so the second is the face
    // status, which carries its id under job_id.
    EXPECT_EQ(own.messages.at(1).toObject().value(QStringLiteral("job_id")).toString(), process);
    // The queues the service declares are durable with priority 10 ('B').
    EXPECT_TRUE(broker_ops::declare(broker(), process, true, {{"x-max-priority", 'B', 10}}));
}

TEST_F(StatusPublisherTest, SwitchesDropDuplicateHoldAndReportRunningAfterTerminal)
{
    const QString process = name(QStringLiteral("process"));
    Recorder& recorder = listen(process);
    StatusPublisher::JobStatus status;
    status.processId = process;
    // Reads the raw field, not the parsed response, so it shows what was really sent.
    auto statusOf = [&](int i) {
        return recorder.messages.at(i).toObject().value(QStringLiteral("status")).toString();
    };

    // Applies to one message. The publish still reports success, yet "pending" never arrives and
    // the first recorded status is "processing".
    publisher.dropNext();
    status.status = QStringLiteral("pending");
    ASSERT_TRUE(publisher.publishJobStatus(status)); // lost
    // From here one publish sends two copies, so a single call fills the recorder to 2.
    publisher.setDuplicate(true);
    status.status = QStringLiteral("processing");
    ASSERT_TRUE(publisher.publishJobStatus(status));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 2; }, kBrokerIoLimitMs));
    EXPECT_EQ(statusOf(0), QStringLiteral("processing"));
    EXPECT_EQ(statusOf(1), QStringLiteral("processing"));
    publisher.setDuplicate(false);

    // Held messages stay in the publisher. The broker's count of 0 and the unchanged recorder
    // below show that they have not left it.
    publisher.setHeld(true);
    status.status = QStringLiteral("success");
    // The terminal "success" is followed by a "processing" message, so one publish leaves two
    // held.
    publisher.setRunningAfterTerminal(true);
    ASSERT_TRUE(publisher.publishJobStatus(status));
    EXPECT_EQ(publisher.heldCount(), 2);
    const auto info = inspectQueue(process);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->messages, 0u);
    EXPECT_EQ(recorder.messages.size(), 2);
    // Lets both go in the order they were held, which makes the recorder's count 2 + 2 = 4.
    ASSERT_TRUE(publisher.releaseHeld());
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 4; }, kBrokerIoLimitMs));
    EXPECT_EQ(statusOf(2), QStringLiteral("success"));
    EXPECT_EQ(statusOf(3), QStringLiteral("processing"));
}

TEST_F(StatusPublisherTest, RawBodiesAndAQueueDeclaredWithOtherArguments)
{
    const QString other = name(QStringLiteral("other-args"));
    // RabbitMQ refuses to declare an existing queue again with other arguments. The queue is made
    // first so that the client meets this case, and it must still end up with a consumer.
    ASSERT_TRUE(publisher.predeclare(other, {{QStringLiteral("x-max-length"), 100}}));
    Recorder& recorder = listen(other);
    EXPECT_TRUE(client->hasConsumer(other));
    ASSERT_TRUE(publisher.publishRaw(other, "<<not json>>"));
    // An empty body is delivered too, as an empty string and not as null.
    ASSERT_TRUE(publisher.publishRaw(other, QByteArray()));
    StatusPublisher::JobStatus status;
    // The process id names the queue, so the job status follows the two raw bodies into the same
    // one.
    status.processId = other;
    status.status = QStringLiteral("failed");
    // The reader does not know the code "E42" and reports kUnknownCode, while the message text
    // comes through unchanged.
    status.error = QJsonObject{{"code", "E42"}, {"message", "gpu"}};
    ASSERT_TRUE(publisher.publishJobStatus(status));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 3; }, kBrokerIoLimitMs));
    EXPECT_EQ(recorder.messages.at(0), QJsonValue(QStringLiteral("<<not json>>")));
    EXPECT_EQ(recorder.messages.at(1), QJsonValue(QString()));
    const AddonResponse failed = AddonResponse::fromJson(recorder.messages.at(2).toObject());
    EXPECT_EQ(failed.status, QStringLiteral("failed"));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, MqError::kUnknownCode);
    EXPECT_EQ(failed.error->message, QStringLiteral("gpu"));
}

TEST_F(StatusPublisherTest, StoredProcessesAnnounceEveryChangeOnTheBroker)
{
    // This service has a publisher of its own, which needs the broker and the user as well; the
    // fixture's publisher takes no part.
    zarvi::local_service::LocalPhotoService service;
    service.statusPublisher().setBroker(broker().url);
    service.statusPublisher().setUserId(user);
    Recorder& users = listen(user);
    auto& state = zarvi::local_service::ServiceState::of(service);
    const QString id =
        state.startProcess(QStringLiteral("upscale"), {}, {}, QStringLiteral("http://x/a.png"), false).id;
    // The service chose this id, and the process's queue bears it, so it is noted by hand for
    // TearDown.
    queues.append(id);
    // Starting announced "pending", this step announces "processing" and completing announces
    // "success": three messages in all.
    state.advance(*state.process(id));
    state.completeProcess(id);
    ASSERT_TRUE(waitUntil([&] { return users.messages.size() == 3; }, kBrokerIoLimitMs));
    QStringList statuses;
    for (const QJsonValue& message : users.messages) {
        const AddonResponse read = AddonResponse::fromJson(message.toObject());
        EXPECT_EQ(read.processId, id);
        statuses.append(read.status);
    }
    EXPECT_EQ(statuses, (QStringList{"pending", "processing", "success"}));
    EXPECT_TRUE(AddonResponse::fromJson(users.messages.last().toObject()).photo.has_value());
    // The process's own queue got the same three, persistent and waiting.
    // The broker counts a queue's messages once its queue process has taken
    // them, which can be a moment after another queue's consumer got its
    // copies.
    EXPECT_TRUE(waitUntil(
        [&] {
            // Nobody listens on this queue, so all three messages stay and can be counted.
            const auto own = inspectQueue(id);
            return own && own->messages == 3u;
        },
        kBrokerIoLimitMs));
    // Inspected once more so that a failure shows the actual count and not just a wait that ran
    // out.
    const auto own = inspectQueue(id);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->messages, 3u);
}

TEST_F(StatusPublisherTest, ScriptedLookupsPublishEachStepOnceWithTheAnswersValues)
{
    zarvi::local_service::LocalPhotoService service;
    service.statusPublisher().setBroker(broker().url);
    service.statusPublisher().setUserId(user);
    Recorder& users = listen(user);
    auto& state = zarvi::local_service::ServiceState::of(service);
    const QString id = name(QStringLiteral("scripted"));
    // The script answers "pending" twice, "processing" once and then "success".
    state.scriptProcess(
        id, zarvi::local_service::ServiceState::pendingThenEnd(2, 1, QStringLiteral("success"), QJsonValue(120)));
    QList<AddonResponse> answers;
    // The script has 2 + 1 + 1 = 4 answers. The fifth lookup goes past its end and gets the last
    // one again.
    for (int lookup = 0; lookup < 5; ++lookup) {
        const std::optional<QByteArray> body = state.nextProcessAnswer(id);
        ASSERT_TRUE(body);
        answers.append(AddonResponse::fromJson(QJsonDocument::fromJson(*body).object()));
    }
    QStringList answered;
    for (const AddonResponse& answer : answers)
        answered.append(answer.status);
    EXPECT_EQ(answered, (QStringList{"pending", "pending", "processing", "success", "success"}));

    // Five lookups publish only three messages: a repeated status is not announced again.
    ASSERT_TRUE(waitUntil([&] { return users.messages.size() == 3; }, kBrokerIoLimitMs));
    QList<AddonResponse> published;
    for (const QJsonValue& message : users.messages)
        published.append(AddonResponse::fromJson(message.toObject()));
    // The lookups at which each status first appears: "pending" at 0, "processing" at 2, "success"
    // at 3. Published message i is compared with that answer.
    const QList<int> firstOfStep{0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        const AddonResponse& answer = answers[firstOfStep[i]];
        EXPECT_EQ(published[i].processId, id);
        EXPECT_EQ(published[i].status, answer.status) << i;
        EXPECT_EQ(published[i].progress, answer.progress) << i;
        EXPECT_EQ(published[i].estimatedTime, answer.estimatedTime) << i;
    }
    // An id without a script gives no answer at all, which differs from an empty body.
    EXPECT_FALSE(state.nextProcessAnswer(QStringLiteral("not-scripted")).has_value());
}

} // namespace
