// Face-detect polling against the local photo service: the growing
// intervals and the deadline, the error limit, 404, final statuses in any
// letter case, one answer per job, and stops while a poll waits.
#include "core/service_container.h"
#include "tests/process_polling/polling_support.h"

#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;
using Script = local_service::ServiceState::StatusScript;
using Step = local_service::ServiceState::ScriptStep;

namespace {

class FaceDetectPollingTest : public PollingTest {
protected:
    // The callback keeps a pointer to the fixture. That holds because TearDown drops the poller
    // before the fixture and its answers are destroyed.
    FaceDetectPollingService::Callback recorder()
    {
        return [this](QJsonObject answer) -> QCoro::Task<> {
            answers.append(answer);
            co_return;
        };
    }
    void runOut()
    {
        // Runs timer after timer until none is left. The bound of 40 makes a job that never ends
        // show up as a failed check instead of an endless loop.
        for (int i = 0; i < 40 && advanceToNextPoll(); ++i) {
        }
        // The last advance may have sent a request that is still under way. A failed ASSERT leaves
        // only this helper, not the calling test.
        ASSERT_TRUE(settle());
    }
    QString cropError(int index) const
    {
        // A missing member on the way gives an empty string, but the index must exist, so callers
        // check the number of answers first.
        return answers.at(index).value("crop_data").toObject().value("crop_error").toString();
    }
    QList<QJsonObject> answers;
};

TEST_F(FaceDetectPollingTest, PendingJobPollsOnGrowingIntervalsUntilTheDeadline)
{
    // The only step is pending, and the service goes on giving it, so nothing but the deadline can
    // end this job.
    state().scriptJob("j-slow", Script{.steps = {Step{.status = "pending"}}});
    faceDetect->startPollingImmediate("j-slow", recorder());
    runOut();
    // The gaps are 2 s twice, 4 s five times, 6 s seven times and 10 s three times: 17 gaps, 18
    // requests, the last at 96 s. Another 10 s would lead to 106 s, where no request goes out any
    // more.
    EXPECT_EQ(requestTimes(jobPath("j-slow")),
              (QList<qint64>{0, 2000, 4000, 8000, 12000, 16000, 20000, 24000, 30000, 36000, 42000, 48000, 54000, 60000,
                             66000, 76000, 86000, 96000}));
    ASSERT_EQ(answers.size(), 1);
    // The timeout reaches the caller through the same callback as a real answer, in a map the
    // poller makes up itself with three members.
    EXPECT_EQ(answers[0], FaceDetectPollingService::syntheticFailure("j-slow", "timeout"));
    EXPECT_EQ(answers[0].size(), 3);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FaceDetectPollingTest, TheFirstPollOfAPlainStartComesAfterTwoSeconds)
{
    state().scriptJob("j-plain", local_service::ServiceState::pendingThenEnd(1, 0, "done"));
    faceDetect->startPolling("j-plain", recorder());
    // The second start for the same job is refused. Were it taken, there would be extra requests
    // or a second answer below.
    faceDetect->startPolling("j-plain", recorder());
    EXPECT_TRUE(logLine("[FaceDetect Poll] Already polling jobId=j-plain"));
    runOut();
    // One pending answer at 2 s, then the end at 4 s. Unlike the immediate start, nothing is asked
    // at time 0.
    EXPECT_EQ(requestTimes(jobPath("j-plain")), (QList<qint64>{2000, 4000}));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value("status").toString(), QStringLiteral("done"));
}

TEST_F(FaceDetectPollingTest, FinalStatusesInAnyLetterCaseAnswerWithTheInnerMap)
{
    const QStringList endings{"done", "DONE", "Failed"};
    for (const QString& ending : endings) {
        // The first lookup says Processing and the second gives the ending, hence two requests for
        // each job.
        Step end{.status = ending, .cropData = QJsonValue(QJsonArray{QJsonObject{{"id", "person-1"}}})};
        state().scriptJob("j-" + ending, Script{.steps = {Step{.status = "Processing"}, end}});
        faceDetect->startPollingImmediate("j-" + ending, recorder());
    }
    runOut();
    ASSERT_EQ(answers.size(), endings.size());
    // The three jobs run side by side, so no order of answers is assumed: each answer is checked
    // through its own job_id.
    for (const QJsonObject& answer : answers) {
        const QString id = answer.value("job_id").toString();
        EXPECT_EQ(answer.value("id").toString(), id) << "the inner map, its id as job_id";
        EXPECT_FALSE(answer.contains("data"));
        // Cutting the two characters of the prefix leaves the scripted ending: j-DONE gives DONE,
        // and in lower case done, which is what the status reader must return.
        EXPECT_EQ(FaceDetectPollingService::jobStatusFromPayload(answer), id.mid(2).toLower());
        EXPECT_EQ(requestCount(jobPath(id)), 2) << id.toStdString();
    }
}

TEST_F(FaceDetectPollingTest, AFailureWithoutCropErrorIsHandedOverAsItCame)
{
    // With inData off the status members lie at the top level, so there is no inner map to unwrap
    // and the answer must pass through with its outer members.
    state().scriptJob("j-bad", Script{.steps = {Step{.status = "failed"}}, .inData = false});
    faceDetect->startPollingImmediate("j-bad", recorder());
    runOut();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value("status").toString(), QStringLiteral("failed"));
    EXPECT_TRUE(answers[0].contains("success")) << "without \"data\" the outer members stay";
    EXPECT_EQ(answers[0].value("crop_data").toArray(), QJsonArray{});
}

TEST_F(FaceDetectPollingTest, AnAnswerThatIsNoMapOnlyPollsAgain)
{
    // Four lists are one more than the three errors a job survives. If a list counted as an error,
    // the job would end as network_error at the fourth request and never reach done at the fifth.
    state().scriptJob(
        "j-list", Script{.steps = {Step{.status = "pending", .polls = 4, .notAMap = true}, Step{.status = "done"}}});
    faceDetect->startPollingImmediate("j-list", recorder());
    runOut();
    EXPECT_EQ(requestCount(jobPath("j-list")), 5) << "four lists are neither errors nor answers";
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value("status").toString(), QStringLiteral("done"));
}

TEST_F(FaceDetectPollingTest, AnUnknownJobEndsAtOnceAsNotFound)
{
    // No script exists for this id, so the first lookup already finds nothing. It ends the job
    // without using up the error limit: one request, one made-up answer.
    faceDetect->startPollingImmediate("j-unknown", recorder());
    runOut();
    EXPECT_EQ(requestCount(jobPath("j-unknown")), 1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(cropError(0), QStringLiteral("job_not_found"));
}

TEST_F(FaceDetectPollingTest, ThreeErrorsThenAnAnswerResetAndMoreThanThreeGiveUp)
{
    state().scriptJob("j-flaky", local_service::ServiceState::pendingThenEnd(1, 0, "done"));
    // Three failures are still within the limit. Then come one pending answer and the final one,
    // so 3 + 1 + 1 = 5 requests.
    service().failNext(jobPath("j-flaky"), 500, 500, "boom", {}, 3);
    faceDetect->startPollingImmediate("j-flaky", recorder());
    runOut();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value("status").toString(), QStringLiteral("done"));
    EXPECT_EQ(requestCount(jobPath("j-flaky")), 5);

    state().scriptJob("j-down", Script{.steps = {Step{.status = "pending"}}});
    // Ten failures are queued, but the fourth in a row ends the job, so only four requests go out.
    // The answer is the second in the list because the first job already left one.
    service().failNext(jobPath("j-down"), 502, 502, "down", {}, 10);
    faceDetect->startPollingImmediate("j-down", recorder());
    runOut();
    EXPECT_EQ(requestCount(jobPath("j-down")), 4);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(cropError(1), QStringLiteral("network_error"));
}

TEST_F(FaceDetectPollingTest, AFailingCallerGetsOneAnswerOnly)
{
    state().scriptJob("j-once", local_service::ServiceState::pendingThenEnd(0, 0, "done"));
    int calls = 0;
    faceDetect->startPollingImmediate("j-once", [&calls](QJsonObject) -> QCoro::Task<> {
        ++calls;
        throw std::runtime_error("the caller broke");
        // Never reached, but it makes the lambda a coroutine. The exception is therefore kept in
        // the task and comes out where the poller awaits it, not from the call itself.
        co_return;
    });
    runOut();
    // An error of the caller must not be treated as a failed poll: that would ask again and call
    // back a second time.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(requestCount(jobPath("j-once")), 1);
    EXPECT_TRUE(logLine("[FaceDetect Poll] Error jobId=j-once: the caller broke"));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FaceDetectPollingTest, AStopWhileAPollWaitsDropsItsAnswer)
{
    state().scriptJob("j-held", local_service::ServiceState::pendingThenEnd(0, 0, "done"));
    service().setStalled(jobPath("j-held"));
    faceDetect->startPollingImmediate("j-held", recorder());
    // The stop must come while the request is held at the service, so wait for its arrival first.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    faceDetect->stopPolling("j-held");
    // Stalling is switched off before the release, so that a request sent by mistake afterwards
    // would be answered and counted instead of held.
    service().setStalled(jobPath("j-held"), false);
    service().releaseStalled(200);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 0; }));
    runOut();
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(requestCount(jobPath("j-held")), 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FaceDetectPollingTest, StopAllPollingLeavesNoTimerAndNormalisingKeepsPlainMaps)
{
    for (const QString& id : {QStringLiteral("j-a"), QStringLiteral("j-b")}) {
        state().scriptJob(id, Script{.steps = {Step{.status = "pending"}}});
        faceDetect->startPolling(id, recorder());
    }
    // Both are plain starts, so each has its first timer armed and no request sent yet.
    EXPECT_EQ(faceDetect->activeTimerCount(), 2);
    faceDetect->stopAllPolling();
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(answers.isEmpty());

    // A payload that is no map gives an empty result. A map without data comes back unchanged,
    // even its status in capitals.
    EXPECT_FALSE(FaceDetectPollingService::normalizeJobPayload(QJsonValue(QJsonArray{1})));
    const QJsonObject flat{{"status", "DONE"}, {"job_id", "x"}, {"success", true}};
    EXPECT_EQ(FaceDetectPollingService::normalizeJobPayload(flat), flat);
    // An id of blanks only is no id: the inner map is still taken, but no job_id is made from it.
    const QJsonObject blankId{{"data", QJsonObject{{"id", "  "}, {"status", "done"}}}};
    EXPECT_FALSE(FaceDetectPollingService::normalizeJobPayload(blankId)->contains("job_id"));
    EXPECT_EQ(FaceDetectPollingService::jobStatusFromPayload({}), QString());
}

TEST_F(FaceDetectPollingTest, EnsureRegistersTheServiceUnderTheWorkspaceInterface)
{
    ServiceContainer container;
    FaceDetectPollingService& ensured = FaceDetectPollingService::ensure(container);
    // A second ensure must find the first service, not build another that would poll beside it.
    EXPECT_EQ(&FaceDetectPollingService::ensure(container), &ensured);
    ASSERT_TRUE(container.isRegistered<zarvi::FaceDetectPolling>());
    // Both keys must lead to one object, so the pointer is compared after the cast to the
    // interface.
    EXPECT_EQ(container.findOrNull<zarvi::FaceDetectPolling>(), static_cast<zarvi::FaceDetectPolling*>(&ensured));
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<FaceDetectPollingService>());
    container.clear();
}

} // namespace
