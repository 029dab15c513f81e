// Reports of add-on processes from the broker and from direct calls (the
// poller's path): results reach the right workspace image, failures show
// their text once, and the order of the reports of one process holds.
#include "core/service_container.h"
#include "data/models/image_model.h"
#include "features/services/export/unified_export_service.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "localization/translated_string.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tools/local_service/media_files.h"
#include "tools/local_service/status_publisher.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;
using local_service::JobRunner;

namespace {

// The photo list is filled when there are URLs or when the status is "success" in any letter case.
// A success without photos therefore carries an empty list, while a running or failed report
// without URLs leaves the field unset.
AddonResponse report(const QString& processId, const QString& status, std::optional<double> progress = {},
                     QStringList photos = {}, std::optional<MqError> error = {})
{
    AddonResponse reply;
    reply.processId = processId;
    reply.status = status;
    reply.progress = progress;
    // For example, report(p, "success", 100, {}) gives a photo field holding an empty list, and
    // report(p, "processing", 40) gives none at all. Tests of a success without results depend on
    // that difference.
    if (!photos.isEmpty() || status.toLower() == QLatin1String("success")) {
        QList<AddonResult> results;
        for (const QString& url : photos)
            results.append(AddonResult{url, 1});
        reply.photo = results;
    }
    reply.error = error;
    return reply;
}

// Fixture for reports that arrive while the tracker runs. Tests either let the local service
// publish through the broker, or call hand() to pass a report straight to the tracker, and then
// wait with settle() before they check state, row and image.
class TrackerReports : public TrackerTest {
protected:
    void SetUp() override
    {
        TrackerTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // tracker would be started for a test that is not going to run.
        if (!IsSkipped())
            startTracker();
    }
    // Hands the tracker a report as the poller does; true once applied.
    std::shared_ptr<bool> hand(const QString& processId, AddonResponse reply)
    {
        // The flag is shared between the caller and the coroutine, so it stays valid for the
        // coroutine even if a failed assertion ends the test before the report has been handled.
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing and takes what it needs by value. Its parameters are copied
        // into the coroutine frame, whereas captures would die with the temporary lambda at the
        // end of this statement while the coroutine may still be suspended. A QCoro task starts at
        // once and runs on after its Task object is dropped.
        [](AddonProcessManagementController* t, QString id, AddonResponse r,
           std::shared_ptr<bool> finished) -> QCoro::Task<> {
            // id and r live in the coroutine frame, so they last until the handling is over, even
            // if the tracker holds references to them across a suspension.
            auto handling = t->handleProcessResult(id, r);
            co_await handling;
            *finished = true;
        }(tracker, processId, std::move(reply), done);
        return done;
    }
    // Waits until the process has a terminal status and no report is still being handled. The
    // second condition matters because the service sends its reports on two queues, so the state
    // can already be terminal while another delivery is in work.
    bool ended(const QString& processId)
    {
        return settle([&] {
            // The state may not be there yet, so a null pointer counts as not ended and the wait
            // goes on.
            const ProcessStatePtr s = stateOf(processId);
            return s && s->terminalStatus.hasValue() && tracker->reportsInProgress() == 0;
        });
    }
    // The address at which the local service offers the rendered picture of a process. Tests
    // compare it with the URL that the tracker puts on the image.
    QString resultUrl(const QString& processId)
    {
        return state().address(QStringLiteral("renders/") + processId + QStringLiteral(".png"));
    }
};

// One photo comes back for two images. It goes to the first uuid of the job, the second image gets
// nothing, and both uuids still lead to one shared process state.
TEST_F(TrackerReports, AResultReachesTheImageOfItsUuidAndBothImagesShareTheEndedState)
{
    const ImageModelPtr first = addImage(QStringLiteral("img-a"), QStringLiteral("IMG_1.jpg"));
    const ImageModelPtr second = addImage(QStringLiteral("img-b"));
    // Another image in front of them, so a lookup by position would miss.
    const ImageModelPtr other = addImage(QStringLiteral("img-other"));
    QList<ImageModelPtr> images = workspace->workspaceImages.values();
    images.move(images.size() - 1, 0);
    // images is a copy of the list, so the new order takes effect in the workspace only once it is
    // assigned back.
    workspace->workspaceImages.assign(images);

    const QString p = startJob({QStringLiteral("img-a"), QStringLiteral("img-b")});
    runner().finish(p); // "success" with one photo, on the process and the user queue
    ASSERT_TRUE(ended(p));

    const ProcessStatePtr s = stateOf(p);
    EXPECT_EQ(s->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
    EXPECT_EQ(s->progress.value(), 100.0);
    // Comparing with s checks that each uuid maps to the very state found by process id, so an
    // update through one is seen through the other.
    EXPECT_EQ(tracker->processStatesByUuid.value(QStringLiteral("img-a")), s);
    EXPECT_EQ(tracker->processStatesByUuid.value(QStringLiteral("img-b")), s);
    EXPECT_EQ(first->imageEditedUrl, resultUrl(p));
    // Photos are matched to the uuids of the job by position. The single photo has index 0 and
    // belongs to img-a, so img-b has neither a result URL nor an output history.
    EXPECT_TRUE(second->imageEditedUrl.isEmpty());
    EXPECT_TRUE(other->imageEditedUrl.isEmpty());
    ASSERT_TRUE(first->outputHistory);
    EXPECT_FALSE(second->outputHistory);
    EXPECT_EQ(first->outputHistory->jobId, std::optional<QString>(p));
    EXPECT_EQ(first->outputHistory->outputResolution, std::optional<QString>(QString::fromUtf8("64 × 48")));
    // The uuid is passed with blanks around it and must still be found, so the lookup has to trim
    // it.
    EXPECT_EQ(tracker->resultImageUrlForProcess(p, QStringLiteral(" img-a ")), std::optional<QString>(resultUrl(p)));
    EXPECT_EQ(tracker->resultImageUrlForProcess(p), std::nullopt) << "two images: none without a uuid";
    // A process id made of blanks names no process and gives no URL.
    EXPECT_EQ(tracker->resultImageUrlForProcess(QStringLiteral("  ")), std::nullopt);
    const std::optional<ProcessEntity> stored = row(p);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, std::optional<QString>(QStringLiteral("success")));
    EXPECT_FALSE(stored->isActive);
    // Once the process has ended it must free its slot, both in the overall count and for the
    // single image; otherwise the image would look busy from then on.
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 0);
    EXPECT_FALSE(tracker->hasInFlightAddonWorkForUuid(QStringLiteral("img-a")));
}

// The job is started for two images and the first is taken out of the workspace before two photos
// arrive. The missing image must not shift the photos of the others.
TEST_F(TrackerReports, AnImageGoneBeforeTheResultsIsSkippedAndTheOthersStillGetTheirs)
{
    addImage(QStringLiteral("gone"));
    const ImageModelPtr kept = addImage(QStringLiteral("kept"));
    const QString p = startJob({QStringLiteral("gone"), QStringLiteral("kept")});
    QList<ImageModelPtr> images = workspace->workspaceImages.values();
    // Removal happens in a copy, and the assign that follows publishes it. The process itself
    // still lists both uuids.
    images.removeIf([](const ImageModelPtr& image) { return image->uuid == QLatin1String("gone"); });
    workspace->workspaceImages.assign(images);

    auto done = hand(p, report(p, QStringLiteral("success"), 100,
                               {QStringLiteral("https://cdn.test/r1.png"), QStringLiteral("https://cdn.test/r2.png")}));
    ASSERT_TRUE(settle([&] { return *done; }));
    // "gone" has index 0 and "kept" index 1, so "kept" gets r2.png. If the missing image did not
    // use up its place, r1.png would land here.
    EXPECT_EQ(kept->imageEditedUrl, QStringLiteral("https://cdn.test/r2.png"));
    EXPECT_EQ(stateOf(p)->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
    // An image that is no longer there is an expected case, so it must be passed over without
    // going through the error path.
    EXPECT_FALSE(trackerLogged(QStringLiteral("Error handling addon process result")));
}

// The time the service took, as measured between registration and result.
TEST_F(TrackerReports, TheProcessingTimeShownIsTheMeasuredOneOrFiveSeconds)
{
    struct Case {
        qint64 elapsedMs;
        std::optional<double> shown;
    };
    // Nothing measured (no time passed on the clock): the 5 s stand-in.
    const QList<Case> cases{{7000, 7.0}, {0, 5.0}};
    int n = 0;
    // Each round uses a new uuid and so a new process, which gives it a registration time of its
    // own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        const QString uuid = QStringLiteral("timed-%1").arg(n++);
        const ImageModelPtr image = addImage(uuid);
        const QString p = startJob({uuid});
        // The test clock moves between registration and result, so the measured time is exact:
        // 7000 ms is shown as 7.0. With 0 the clock stands still, there is nothing to measure, and
        // 5.0 is expected.
        clock.advance(c.elapsedMs);
        auto done = hand(p, report(p, QStringLiteral("success"), 100, {QStringLiteral("https://cdn.test/t.png")}));
        ASSERT_TRUE(settle([&] { return *done; }));
        ASSERT_TRUE(image->outputHistory);
        EXPECT_EQ(image->outputHistory->processingTimeSec, c.shown);
    }
}

// Whatever order a running and a terminal report of one process arrive
// in, and however close together, the process ends as the terminal one says.
TEST_F(TrackerReports, BackToBackRunningAndSuccessReportsEndInSuccess)
{
    struct Case {
        QString first;
        QString second;
    };
    // The cases cover both orders as well as status spellings that differ in case. "NEW" and
    // "Processing" have to be taken as running reports, not as endings.
    const QList<Case> orders{
        {"processing", "success"}, {"success", "processing"}, {"Processing", "success"}, {"NEW", "success"}};
    for (const Case& order : orders) {
        SCOPED_TRACE((order.first + " then " + order.second).toStdString());
        // With four orders this is 50 / 4 + 1 = 13 runs each, 52 in total. The repeats give
        // interleavings that show up only now and then a chance to appear.
        for (int run = 0; run < 50 / int(orders.size()) + 1; ++run) {
            // The four first statuses differ, "processing" and "Processing" by case alone, so
            // every run has a fresh uuid and no state left from an earlier one.
            const QString uuid = QStringLiteral("b2b-%1-%2").arg(order.first).arg(run);
            addImage(uuid);
            const QString p = startJob({uuid});
            // Builds a full report for a status: a success has progress 100 and a photo named
            // after the process, any other status has progress 40 and no photo.
            const auto make = [&](const QString& status) {
                return status.toLower() == QLatin1String("success")
                           ? report(p, status, 100, {QStringLiteral("https://cdn.test/%1.png").arg(p)})
                           : report(p, status, 40);
            };
            auto a = hand(p, make(order.first));
            // The second report is handed over without waiting for the first, so it may arrive
            // while the first is still suspended in its handling. Waiting in between would remove
            // the overlap this test is about.
            auto b = hand(p, make(order.second));
            ASSERT_TRUE(settle([&] { return *a && *b; }));
            const ProcessStatePtr s = stateOf(p);
            EXPECT_EQ(s->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
            EXPECT_FALSE(s->isProcessing.value());
            // In the order success then processing, the late report carries 40. Seeing 100 here
            // shows that it did not overwrite the final progress.
            EXPECT_EQ(s->progress.value(), 100.0);
            EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("success")));
            // The state must also report that it holds no slot, since a running report applied
            // after the end could mark the process as busy again with nothing left to end it.
            EXPECT_FALSE(s->addonStillInFlight()) << "a slot held for good";
        }
    }
}

TEST_F(TrackerReports, AFinishedProcessDropsTheLoadingTickersOfItsImages)
{
    // The message service is a process-wide singleton, so tickers made here would outlive the
    // test. They are cleared at the end.
    LoadingMessageService& messages = LoadingMessageService::instance();
    // A ticker of an image that belongs to none of the jobs. It must survive all three endings,
    // which shows that tickers are dropped by image and not wholesale.
    messages.getOrCreateTicker(QStringLiteral("other-image"));
    // "Failed" is written with a capital on purpose: the ending has to be recognised whatever the
    // letter case.
    for (const QString& status : {QStringLiteral("success"), QStringLiteral("Failed"), QStringLiteral("cancelled")}) {
        SCOPED_TRACE(status.toStdString());
        const QString uuid = QStringLiteral("ticker-") + status;
        addImage(uuid);
        const QString p = startJob({uuid});
        messages.getOrCreateTicker(uuid);
        auto running = hand(p, report(p, QStringLiteral("processing"), 30));
        ASSERT_TRUE(settle([&] { return *running; }));
        EXPECT_TRUE(messages.tickers().contains(uuid)) << "kept while the job runs";
        const bool success = status == QLatin1String("success");
        // A success gets progress 100 and a photo so that it counts as a real result; the other
        // two endings carry neither.
        auto done = hand(p, report(p, status, success ? std::optional<double>(100) : std::nullopt,
                                   success ? QStringList{QStringLiteral("https://cdn.test/t.png")} : QStringList{}));
        ASSERT_TRUE(settle([&] { return *done; }));
        EXPECT_FALSE(messages.tickers().contains(uuid));
    }
    EXPECT_TRUE(messages.tickers().contains(QStringLiteral("other-image")));
    messages.tickers().clear();
}

TEST_F(TrackerReports, ARunningReportAfterTheSuccessOverTheBrokerIsSkipped)
{
    addImage(QStringLiteral("late"));
    service().statusPublisher().setRunningAfterTerminal(true);
    const QString p = startJob({QStringLiteral("late")});
    // ended() could return here as soon as the success is in, before the late report has arrived.
    // The test therefore counts deliveries.
    runner().finish(p);
    // "pending", "success" and the late "processing", each on two queues.
    ASSERT_TRUE(settle([&] { return handled(p) >= 6 && tracker->reportsInProgress() == 0; }));
    const ProcessStatePtr s = stateOf(p);
    EXPECT_EQ(s->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
    EXPECT_FALSE(s->isProcessing.value());
    EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("success")));
    // The log line proves that the late report reached the tracker and was turned away; the
    // unchanged state alone could also mean that it never came.
    EXPECT_TRUE(trackerLogged(QStringLiteral("Skip non-terminal update for terminal process ") + p));
}

TEST_F(TrackerReports, AFailureShowsItsTranslatedTextOnceAndTheStateTextCarriesTheCode)
{
    // The expected text is looked up through the same translation as in the application, so the
    // test does not depend on one wording. It must not be empty, or the message counts below would
    // match any snack bar.
    const QString translated = getTranslatedString(JobRunner::kFailureKey).value_or(QString());
    ASSERT_FALSE(translated.isEmpty());
    addImage(QStringLiteral("fails"));
    runner().setSwitches({.ending = JobRunner::Ending::failure});
    const QString p = startJob({QStringLiteral("fails")});
    runner().finish(p);
    // Four deliveries are expected: "pending" and the failure, each on the process queue and the
    // user queue. Waiting for all of them is what makes the count of one snack bar meaningful.
    ASSERT_TRUE(settle([&] { return handled(p) >= 4 && tracker->reportsInProgress() == 0; }));
    const ProcessStatePtr s = stateOf(p);
    EXPECT_EQ(s->terminalStatus.value(), std::optional<QString>(QStringLiteral("failed")));
    EXPECT_TRUE(s->isError.value());
    // The state text is the code in brackets followed by the translation, "(500) ..." here, while
    // the snack bar shows the translation without the code.
    EXPECT_EQ(s->errorMessage.value(), std::optional<QString>(QStringLiteral("(500) ") + translated));
    const std::optional<ProcessEntity> stored = row(p);
    EXPECT_EQ(stored->status, std::optional<QString>(QStringLiteral("failed")));
    EXPECT_EQ(stored->errorCode, std::optional<qint64>(500));
    EXPECT_FALSE(stored->isActive);
    // Delivered on two queues, told once, with the text alone.
    EXPECT_EQ(debugCount(QStringLiteral("[ZLoaders.errorSnackBar] Title: ")), 1);
    EXPECT_EQ(debugCount(QStringLiteral(", Message: ") + translated), 1);
    EXPECT_EQ(debugCount(QStringLiteral("Message: (500)")), 0);
}

// Two endings that both count as failed but differ in what the user sees: a success without photos
// fails silently, and a missing file is told and also makes the image forget its upload.
TEST_F(TrackerReports, EndingsThatAreFailuresAndTheirSnackBars)
{
    struct Case {
        const char* name;
        JobRunner::Ending ending;
        bool snackBar;
        bool clearsUpload;
    };
    const QList<Case> cases{
        {"success without photos", JobRunner::Ending::successWithoutPhotos, false, false},
        {"file not found", JobRunner::Ending::fileNotFound, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log lines add up over the rounds, so each case takes the count beforehand and
        // compares the difference.
        const int snackBarsBefore = debugCount(QStringLiteral("[ZLoaders.errorSnackBar]"));
        const QString uuid = QStringLiteral("ending-%1").arg(n++);
        const ImageModelPtr image = addImage(uuid);
        // Both upload fields are filled before the job starts; otherwise an image that never had
        // an upload would look the same as one whose upload was cleared.
        image->fileId = QStringLiteral("server-file-1");
        image->imageUrl = QStringLiteral("https://cdn.test/uploaded.png");
        runner().setSwitches({.ending = c.ending});
        const QString p = startJob({uuid});
        runner().finish(p);
        ASSERT_TRUE(settle([&] { return handled(p) >= 4 && tracker->reportsInProgress() == 0; }));
        const ProcessStatePtr s = stateOf(p);
        EXPECT_EQ(s->terminalStatus.value(), std::optional<QString>(QStringLiteral("failed")));
        EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("failed")));
        EXPECT_EQ(debugCount(QStringLiteral("[ZLoaders.errorSnackBar]")) - snackBarsBefore, c.snackBar ? 1 : 0);
        if (!c.snackBar) {
            // The message is set but empty, which differs from having no message at all.
            EXPECT_EQ(s->errorMessage.value(), std::optional<QString>(QString()));
        }
        // The left side is true when both the file id and the URL are gone, as expected after
        // "file not found". After a success without photos the upload is kept.
        EXPECT_EQ(!image->fileId.has_value() && !image->imageUrl.has_value(), c.clearsUpload);
        EXPECT_TRUE(image->imageEditedUrl.isEmpty());
    }
}

// A status that is neither running nor terminal must not touch the process: it stays in flight,
// its row stays "pending", and a later real ending still works.
TEST_F(TrackerReports, AnUnknownStatusIsIgnoredAndTheProcessRunsOn)
{
    addImage(QStringLiteral("odd"));
    const QString p = startJob({QStringLiteral("odd")});
    auto done = hand(p, report(p, QStringLiteral("queued_for_gpu"), 30));
    ASSERT_TRUE(settle([&] { return *done; }));
    const ProcessStatePtr s = stateOf(p);
    EXPECT_FALSE(s->terminalStatus.hasValue());
    EXPECT_TRUE(s->addonStillInFlight());
    EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("pending")));
    EXPECT_TRUE(trackerLogged(QStringLiteral("Ignoring unrecognised status \"queued_for_gpu\"")));

    // Over the broker too: the unknown report before the end changes nothing.
    runner().setSwitches({.unknownStatusBeforeEnd = true});
    runner().finish(p);
    // Six deliveries: "pending", the unknown status and "success", each on two queues.
    ASSERT_TRUE(settle([&] { return handled(p) >= 6 && tracker->reportsInProgress() == 0; }));
    // s was fetched before the end and is read again here, so the tracker has to update the
    // existing state object and not put a new one in its place.
    EXPECT_EQ(s->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
}

// Terminal reports may follow each other. The last one decides the status, with one exception: a
// success without results that repeats an earlier success is ignored, although a first success
// without photos counts as a failure.
TEST_F(TrackerReports, ALaterFailureIsRecordedAndShownButKeepsTheResultAndALaterSuccessReplacesAFailure)
{
    const ImageModelPtr image = addImage(QStringLiteral("kept-result"));
    const QString p = startJob({QStringLiteral("kept-result")});
    auto ok = hand(p, report(p, QStringLiteral("success"), 100, {QStringLiteral("https://cdn.test/ok.png")}));
    ASSERT_TRUE(settle([&] { return *ok; }));
    // A repeated success without results changes nothing.
    auto empty = hand(p, report(p, QStringLiteral("success"), 100, {}));
    ASSERT_TRUE(settle([&] { return *empty; }));
    EXPECT_EQ(stateOf(p)->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
    EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("success")));
    // "cancelled" is expected to end as "failed" too, both in the state and in the row.
    for (const QString& status : {QStringLiteral("failed"), QStringLiteral("cancelled")}) {
        SCOPED_TRACE(status.toStdString());
        const int snackBarsBefore = debugCount(QStringLiteral("[ZLoaders.errorSnackBar]"));
        auto late = hand(p, report(p, status, {}, {}, MqError{500, QStringLiteral("late ") + status, std::nullopt}));
        ASSERT_TRUE(settle([&] { return *late; }));
        // The report is the process's end now, recorded and told...
        EXPECT_EQ(stateOf(p)->terminalStatus.value(), std::optional<QString>(QStringLiteral("failed")));
        EXPECT_TRUE(stateOf(p)->isError.value());
        EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("failed")));
        // The second round starts from a process that has already failed, and its report, with
        // another text, is still told once more.
        EXPECT_EQ(debugCount(QStringLiteral("[ZLoaders.errorSnackBar]")) - snackBarsBefore, 1);
        // ...and the result the user has stays.
        EXPECT_EQ(image->imageEditedUrl, QStringLiteral("https://cdn.test/ok.png"));
    }

    // The opposite direction: a failure is not final, so a success that comes later must bring its
    // result, replace the status and clear the error flag.
    const ImageModelPtr second = addImage(QStringLiteral("recovers"));
    const QString q = startJob({QStringLiteral("recovers")});
    auto failed =
        hand(q, report(q, QStringLiteral("failed"), {}, {}, MqError{500, QStringLiteral("first"), std::nullopt}));
    ASSERT_TRUE(settle([&] { return *failed; }));
    EXPECT_EQ(stateOf(q)->terminalStatus.value(), std::optional<QString>(QStringLiteral("failed")));
    auto success = hand(q, report(q, QStringLiteral("success"), 100, {QStringLiteral("https://cdn.test/late.png")}));
    ASSERT_TRUE(settle([&] { return *success; }));
    EXPECT_EQ(stateOf(q)->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
    EXPECT_FALSE(stateOf(q)->isError.value());
    EXPECT_EQ(second->imageEditedUrl, QStringLiteral("https://cdn.test/late.png"));
    EXPECT_EQ(row(q)->status, std::optional<QString>(QStringLiteral("success")));
}

// The process queue stays consumed 180 s after the end; a second end
// re-arms the full time; a new registration keeps the queue.
TEST_F(TrackerReports, TheProcessQueueIsDroppedOneHundredEightySecondsAfterTheLastEnd)
{
    addImage(QStringLiteral("drop"));
    const QString p = startJob({QStringLiteral("drop")});
    // This end starts the 180 s countdown, at time 0 of the test clock.
    auto first = hand(p, report(p, QStringLiteral("success"), 100, {QStringLiteral("https://cdn.test/d.png")}));
    ASSERT_TRUE(settle([&] { return *first; }));
    EXPECT_TRUE(tracker->hasDelayedUnsubscribe(p));
    clock.advance(179000);
    // Let outstanding work finish before checking, so that a drop that had wrongly begun would be
    // seen.
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(tracker->isSubscribedToProcessQueue(p));
    EXPECT_TRUE(broker->hasConsumer(p));

    // The second end comes at 179 s, one second before the drop would be due, and moves the due
    // time to 179 + 180 = 359 s.
    auto second = hand(p, report(p, QStringLiteral("success"), 100, {QStringLiteral("https://cdn.test/d.png")}));
    ASSERT_TRUE(settle([&] { return *second; }));
    clock.advance(2000); // 181 s after the first end
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(tracker->isSubscribedToProcessQueue(p)) << "re-armed by the second end";
    EXPECT_TRUE(broker->hasConsumer(p));
    clock.advance(178000); // 180 s after the second
    // 2 s and 178 s after the second end make exactly 180 s. The tracker's own bookkeeping is
    // checked directly after the clock moved, without a wait.
    EXPECT_FALSE(tracker->isSubscribedToProcessQueue(p));
    EXPECT_FALSE(tracker->hasDelayedUnsubscribe(p));
    // Cancelling the consumer at the broker takes a worker call and lags behind the bookkeeping,
    // so this part has to be waited for.
    ASSERT_TRUE(settle([&] { return !broker->hasConsumer(p) && broker->workerCallsInFlight() == 0; }));
    const std::optional<QueueInfo> info = broker_ops::inspect(brokerAt, p);
    ASSERT_TRUE(info);
    // Dropping means that nobody consumes the queue any more; the queue itself still exists at the
    // broker.
    EXPECT_EQ(info->consumers, 0u);

    // Registering the id again while a drop is pending keeps the queue.
    addImage(QStringLiteral("again"));
    const QString r = startJob({QStringLiteral("again")});
    auto ending = hand(r, report(r, QStringLiteral("success"), 100, {QStringLiteral("https://cdn.test/a.png")}));
    ASSERT_TRUE(settle([&] { return *ending; }));
    ASSERT_TRUE(tracker->hasDelayedUnsubscribe(r));
    AddonProcessManagementController::NewProcess again;
    again.processId = r;
    again.serviceName = QStringLiteral("portrait");
    again.imageUuids = {QStringLiteral("again")};
    // Without polling, no poll can bring in a further report of r, which would arm the drop again.
    again.polling = false;
    auto registered = std::make_shared<bool>(false);
    // Same pattern as hand(): the arguments are passed by value into the coroutine frame, and the
    // shared flag turns true once the registration is complete.
    [](AddonProcessManagementController* t, AddonProcessManagementController::NewProcess n,
       std::shared_ptr<bool> finished) -> QCoro::Task<> {
        auto creating = t->createProcess(n);
        co_await creating;
        *finished = true;
    }(tracker, again, registered);
    ASSERT_TRUE(settle([&] { return *registered; }));
    EXPECT_FALSE(tracker->hasDelayedUnsubscribe(r));
    // 181 s is past the 180 s limit, so a countdown that was still armed would have dropped the
    // queue by now.
    clock.advance(181000);
    EXPECT_TRUE(tracker->isSubscribedToProcessQueue(r));
}

// Broker bodies that are not reports: text that is no JSON and lists are
// dropped; a failure that cannot be read as a report still ends its process.
TEST_F(TrackerReports, AnUnreadableFailureStillEndsItsProcessAndOtherBodiesAreDropped)
{
    addImage(QStringLiteral("raw"));
    const QString p = startJob({QStringLiteral("raw")});
    // publishRaw sends the bytes as they are, which allows bodies that the service's normal
    // reports would not contain.
    local_service::StatusPublisher& publisher = service().statusPublisher();
    ASSERT_TRUE(publisher.publishRaw(p, QByteArrayLiteral("not json at all")));
    ASSERT_TRUE(publisher.publishRaw(p, QByteArrayLiteral("[1, 2]")));
    // The status is in capitals and the code is a string, so reading the failure from the raw
    // object has to cope with both.
    const QJsonObject unreadable{
        {"process_id", p},
        {"status", "FAILED"},
        {"photo", QJsonArray{5}}, // no list of result objects: not a report
        {"error",
         QJsonObject{
             {"error", QJsonObject{{"code", "500"}, {"message", "raw failure"}, {"i18nKey", JobRunner::kFailureKey}}}}},
    };
    ASSERT_TRUE(publisher.publishRaw(p, QJsonDocument(unreadable).toJson(QJsonDocument::Compact)));
    // The two dropped bodies were sent first, so reaching the end also shows that they did not
    // stop the handling of later messages.
    ASSERT_TRUE(ended(p));
    const ProcessStatePtr s = stateOf(p);
    EXPECT_EQ(s->terminalStatus.value(), std::optional<QString>(QStringLiteral("failed")));
    // The user's text comes from the translation key, while the stored row below keeps the raw
    // message "raw failure" from the body.
    EXPECT_EQ(s->errorMessage.value(),
              std::optional<QString>(QStringLiteral("(500) ") +
                                     getTranslatedString(JobRunner::kFailureKey).value_or(QString())));
    const std::optional<ProcessEntity> stored = row(p);
    EXPECT_EQ(stored->status, std::optional<QString>(QStringLiteral("failed")));
    // The body holds the code as the string "500"; the row must hold the number 500.
    EXPECT_EQ(stored->errorCode, std::optional<qint64>(500));
    EXPECT_EQ(stored->errorMessage, std::optional<QString>(QStringLiteral("raw failure")));
    EXPECT_FALSE(trackerLogged(QStringLiteral("Error handling addon process result")));
}

// A 4K export's result is written once to the folder the export queue
// named, whether the folder came before the result or after it.
TEST_F(TrackerReports, AFourKExportResultIsWrittenOnceWhicheverCameFirst)
{
    TempDir exports;
    struct Case {
        QString name;
        bool targetFirst;
        bool folderThere = true;
    };
    // "before" names the folder ahead of the result, "after" names it once the result is in, and
    // "gone" names a folder that was never created, so that writing fails.
    for (const Case& c : QList<Case>{{"before", true}, {"after", false}, {"gone", true, false}}) {
        SCOPED_TRACE(c.name.toStdString());
        const QString folder = exports.filePath(c.name);
        if (c.folderThere) {
            ASSERT_TRUE(QDir().mkpath(folder)); // the folder the user chose
        }
        const QString uuid = QStringLiteral("export-") + c.name;
        addImage(uuid);
        // The process is started in the service's state directly, without startJob(), because the
        // test registers it with the tracker itself through the export interface.
        const QString id =
            state().startProcess(AddonProcessManagementController::kExport4kKey, {}, QString(), QString(), false).id;
        // Its backup poll is held, so that the only reports are the service's
        // "pending" and "success", each on the process and the user queue;
        // either queue may deliver its "pending" after the other's "success".
        const QString lookup = statusPath(id);
        // The stall has to be set before registration, since registering with polling on sends the
        // first lookup.
        service().setStalled(lookup);
        Export4kProcessRegistrar& registrar = *tracker;
        ASSERT_FALSE(run(registrar.createProcess(20, id, 0.0, AddonProcessManagementController::kExport4kKey,
                                                 QStringLiteral("pending"),
                                                 AddonProcessManagementController::kExport4kMessage, {uuid}, true))
                         ->error);
        // Names the folder for this export. It is kept as a lambda because the cases call it at
        // different points, before or after the result.
        const auto target = [&] {
            registrar.registerExport4kDiskSave(c.name, QString(), QStringLiteral("png"), id,
                                               QStringLiteral("https://cdn.test/source.png"), folder);
        };
        // Go on only once the lookup is really stuck in the service, or it could be answered
        // before the export ends and add a report of its own.
        ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
        if (c.targetFirst)
            target();
        state().completeProcess(id); // on the process and the user queue
        ASSERT_TRUE(settle([&] { return handled(id) == 4 && tracker->reportsInProgress() == 0; }));
        // An export whose result is known but whose folder is not must wait: progress stays at 95,
        // there is no terminal status, and the row still says "processing". Marking it finished
        // here would claim a file that does not exist yet.
        const auto heldAtTheEnd = [&] {
            EXPECT_EQ(stateOf(id)->progress.value(), 95.0);
            EXPECT_FALSE(stateOf(id)->terminalStatus.hasValue());
            EXPECT_EQ(row(id)->status, std::optional<QString>(QStringLiteral("processing")));
        };
        if (!c.targetFirst) {
            heldAtTheEnd();
            // A running report that comes after the result (the other queue's,
            // or a poll's answer sent before the end) leaves it held.
            auto late = hand(id, report(id, QStringLiteral("processing"), 40));
            ASSERT_TRUE(settle([&] { return *late; }));
            heldAtTheEnd();
        }
        // The held poll gets its answer now. When the folder is still to
        // come, that is the late "success", and the poller's write of the row
        // must not end the export before its file is written; else the poll
        // just fails. Either way it is not armed again.
        service().setStalled(lookup, false);
        // Releasing the lookup differs by case. With the folder already named, the answer no
        // longer matters; in the "after" case it is a full success body built from the service's
        // own record of the process.
        if (c.targetFirst)
            service().releaseStalled();
        else
            service().releaseStalledWith(
                200, QJsonObject{{QStringLiteral("success"), true},
                                 {QStringLiteral("data"), state().processJson(*state().process(id))}});
        ASSERT_TRUE(settle([&] { return polling->pollsUnderway() == 0 && tracker->reportsInProgress() == 0; }));
        // The held state is checked once more after the poll's answer, since that path also writes
        // the row. Naming the folder is then what starts the save.
        if (!c.targetFirst) {
            heldAtTheEnd();
            EXPECT_FALSE(polling->isPolling(id)) << "its result is known: nothing to poll";
            target();
        }
        ASSERT_TRUE(settle(
            [&] {
                // A terminal status alone is not enough to go on, because the save or a second
                // delivery could still be under way and change the files or the row that are
                // checked next.
                return stateOf(id)->terminalStatus.hasValue() && !tracker->isSavingExport4k(id) &&
                       tracker->reportsInProgress() == 0 && handled(id) >= 4;
            },
            20000))
            << trackerLog.join('\n').toStdString() << " handled=" << handled(id);
        EXPECT_EQ(tracker->countExport4kJobsInFlight(), 0);
        if (!c.folderThere) {
            // The write failed: the export ends failed, told once, and the
            // second "success" delivery does not start it again.
            EXPECT_EQ(stateOf(id)->terminalStatus.value(), std::optional<QString>(QStringLiteral("failed")));
            EXPECT_EQ(stateOf(id)->errorMessage.value(),
                      getTranslatedString(QStringLiteral("processingComplete.export4kFailed")));
            EXPECT_EQ(row(id)->status, std::optional<QString>(QStringLiteral("failed")));
            // A failed write must leave no saved path behind, or the export would point to a file
            // that was not written.
            EXPECT_FALSE(tracker->export4kSavedPaths.contains(id));
            EXPECT_FALSE(polling->isPolling(id));
            // The remaining checks expect a written file, which this case does not have.
            continue;
        }
        EXPECT_EQ(stateOf(id)->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
        EXPECT_EQ(row(id)->status, std::optional<QString>(QStringLiteral("success")));
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // The result was delivered more than once, so a second save would show up here as an extra
        // file. Exactly one, named after the export with its extension, is allowed.
        EXPECT_EQ(files, QStringList{c.name + QStringLiteral(".png")}) << "one file, once";
        EXPECT_EQ(tracker->export4kSavedPaths.value(id), QDir(folder).filePath(c.name + QStringLiteral(".png")));
        // QImage is null when a file cannot be decoded, so this checks that the content is a
        // picture and not merely that a file exists.
        EXPECT_FALSE(QImage(QDir(folder).filePath(c.name + QStringLiteral(".png"))).isNull());
        EXPECT_EQ(tracker->export4kSourceNames.value(id), QStringLiteral("https://cdn.test/source.png"));
        EXPECT_EQ(tracker->countExport4kJobsInFlight(), 0);
    }
}

// A 4K result that is no picture: the export ends failed, nothing is
// written, and the stored row says why.
TEST_F(TrackerReports, AFourKResultThatIsNoPictureEndsTheExportFailedWithItsReason)
{
    TempDir exports;
    const QString uuid = QStringLiteral("export-junk");
    addImage(uuid);
    const QString id =
        state().startProcess(AddonProcessManagementController::kExport4kKey, {}, QString(), QString(), false).id;
    Export4kProcessRegistrar& registrar = *tracker;
    // Polling is off, so no backup poll has to be held back as in the test above.
    ASSERT_FALSE(run(registrar.createProcess(20, id, 0.0, AddonProcessManagementController::kExport4kKey,
                                             QStringLiteral("pending"),
                                             AddonProcessManagementController::kExport4kMessage, {uuid}, false))
                     ->error);
    // The folder is named before the result is handed in, so the save can start as soon as the
    // success arrives.
    registrar.registerExport4kDiskSave(QStringLiteral("junk"), QString(), QStringLiteral("png"), id,
                                       QStringLiteral("https://cdn.test/source.png"), exports.path());
    // The file has a .png name but holds plain text, so judging by the extension would not reveal
    // the problem.
    const QString junk = local_service::MediaFiles::of(service())
                             .publish(QStringLiteral("results/junk.png"), "this is no picture")
                             .toString();
    auto done = hand(id, report(id, QStringLiteral("success"), 100, {junk}));
    ASSERT_TRUE(settle([&] {
        return *done && stateOf(id)->terminalStatus.hasValue() && !tracker->isSavingExport4k(id) &&
               tracker->reportsInProgress() == 0;
    }));
    EXPECT_EQ(stateOf(id)->terminalStatus.value(), std::optional<QString>(QStringLiteral("failed")));
    // The user sees the general text for a failed export; the row checked below holds the specific
    // reason, that the picture could not be decoded.
    EXPECT_EQ(stateOf(id)->errorMessage.value(),
              getTranslatedString(QStringLiteral("processingComplete.export4kFailed")));
    const std::optional<ProcessEntity> stored = row(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, std::optional<QString>(QStringLiteral("failed")));
    EXPECT_EQ(stored->errorMessage, std::optional<QString>(UnifiedExportService::decodeText()));
    // The folder must stay empty, so neither the junk nor a partly written file may be left in it.
    EXPECT_TRUE(QDir(exports.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(tracker->export4kSavedPaths.contains(id));
}

} // namespace

namespace {

// A remove-object result takes the image's mask and the chosen tool away:
// the picture the mask was drawn on has been replaced.
TEST_F(TrackerReports, ARemoveObjectResultClearsTheMaskToolAndGoesBackToNavigate)
{
    auto* tool =
        ServiceContainer::instance().put(new RemoveObjectSettingsController(ServiceContainer::instance()), true);
    addImage(QStringLiteral("img-mask"));
    // The tool starts in draw mode, so that the later change to navigate can be seen.
    tool->toolMode.set(RemoveObjectToolMode::draw);
    const QString other = startJob({QStringLiteral("img-mask")}); // a portrait job changes nothing
    runner().finish(other);
    ASSERT_TRUE(ended(other));
    // This guards the condition on the service: clearing the tool after any finished job would
    // take the mask away while the user is still drawing.
    EXPECT_EQ(tool->toolMode.value(), RemoveObjectToolMode::draw);

    // The same image now goes through a job of the remove-object service, so the service name is
    // what differs from the job above.
    const QString p = startJob({QStringLiteral("img-mask")}, QStringLiteral("remove-object"));
    runner().finish(p);
    ASSERT_TRUE(ended(p));
    EXPECT_EQ(tool->toolMode.value(), RemoveObjectToolMode::navigate);
}

} // namespace
