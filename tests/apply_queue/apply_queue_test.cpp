// The local apply queue and its submissions against the local photo service
// (real HTTP), the add-on process tracker on a real broker, real uploads
// through server preparation, and the fake clock for the slot retry.
#include "core/service_container.h"
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"
#include "localization/locale_settings.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tests/apply_queue/fake_apply_holder.h"
#include "tests/support/other_service_repositories.h"
#include "tests/support/refusing_port.h"
#include "tools/local_service/submit_switches.h"
#include "utils/popups/z_loaders.h"

#include <QJsonArray>
#include <QUrl>
#include <gtest/gtest.h>
#include <stdexcept>

namespace zarvi::test {
namespace {

using Kind = AddonSettingsHolderKind;
using Queue = AddonLocalApplyQueueController;
using local_service::SubmitSwitches;

// Serves as the default path of submits() and rowsSent(), and as the path on which tests stall or
// fail a submission.
const QString kUpscalePath = QStringLiteral("ai-addons/upscale");

// Each test gets a queue wired to a real workspace, tracker and server preparation. Time is a fake
// clock that tests move with clock.advance(), while network replies are waited for with settle().
// A test about a wait therefore has to let the request arrive first and move the clock afterwards.
class ApplyQueueTest : public TrackerTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below use its `files`, `addons` and
        // `connectedFlag`. It may skip the test, in which case nothing below is built and `queue`
        // stays null, which TearDown checks for.
        TrackerTest::SetUp();
        if (IsSkipped())
            return;
        ServiceContainer& container = ServiceContainer::instance();
        // The workspace uploads through the test's own client.
        container.remove<AddonDetailController>();
        AddonDetailController::Options workspaceOptions;
        // The workspace keeps pointers to the fixture's flag and file client, so the fixture has
        // to outlive it.
        workspaceOptions.connectedFlag = &connectedFlag;
        workspaceOptions.files = files.get();
        workspace = container.put(new AddonDetailController(container, std::move(workspaceOptions)), true);
        workspace->currentAddonKey.set(QStringLiteral("upscale"));
        startTracker();
        // The account's own limit is the test's `limit` and the switches.
        state().concurrentLimit = 1000;
        AddonServerPrepController::Options prepOptions;
        // Hands out the workspace through a lambda that reads the member when it is called, so the
        // preparation sees whatever `workspace` points to at that moment.
        prepOptions.workspace = [this] { return workspace; };
        prepOptions.files = files.get();
        prep = container.put(new AddonServerPrepController(container, prepOptions), true);
        upscale = std::make_unique<FakeApplyHolder>(Kind::Upscale);
        // The rows built at enqueue take their scale from this holder. "4x" goes out as the number
        // 4, the value the tests look for after they have switched the holder to "8x".
        upscale->scale = QStringLiteral("4x");
        installQueue(queueOptions());
    }

    void TearDown() override
    {
        // The pump must be idle before the queue is removed, since a run still in progress uses
        // the tracker, the preparation and the fixture's members. The result of settle() is
        // dropped, so teardown carries on even if the pump did not stop in time.
        if (queue) {
            (void)settle([this] { return !queue->pumpRunning(); });
            ServiceContainer::instance().remove<Queue>();
            queue = nullptr;
        }
        // Teardown goes against the order of SetUp: queue, then preparation, then the holder, and
        // the base fixture last, because each one uses what was built before it.
        ServiceContainer::instance().remove<AddonServerPrepController>();
        upscale.reset();
        AddonSettingsHolders::clear();
        TrackerTest::TearDown();
    }

    // The lambdas read the fixture's members on each call instead of copying them. That is why a
    // test can set `limit` after SetUp has already built the queue, as ExportJobsTakeNoSlot does
    // with 1.
    Queue::Options queueOptions()
    {
        Queue::Options options;
        options.workspace = [this] { return workspace; };
        options.tracker = [this] { return tracker; };
        options.ensureServerReady = [this](ImageModelPtr image, bool wait) {
            return prep->ensureServerReady(image, wait);
        };
        options.maxConcurrent = [this] { return limit; };
        // The submission service inside the queue gets the same add-on client and tracker as the
        // rest, so a process it starts shows up in the tracker the tests inspect.
        options.submit.addons = addons.get();
        options.submit.tracker = [this] { return tracker; };
        options.log = [this](const QString& line) { queueLog.append(line); };
        return options;
    }

    // Replaces the queue that SetUp installed, for tests that need other options. The new queue
    // starts with empty state, paused, and with its count of ended runs back at 0.
    void installQueue(Queue::Options options)
    {
        ServiceContainer& container = ServiceContainer::instance();
        // The old queue goes before the new one is built, so that two queues do not compete for
        // the tracker's single terminal handler.
        if (queue)
            container.remove<Queue>();
        queue = container.put(new Queue(container, std::move(options)), true);
        // Its init hands the tracker its terminal handler on the next turn.
        ASSERT_TRUE(settle([this] { return bool(tracker->onApplyQueueProcessTerminal); }));
    }

    // Freezes the current settings into a payload and queues the images under it. Returns how many
    // were accepted, which is less than the list when some are busy. A payload that cannot be
    // built fails the test and gives 0.
    int enqueue(const QList<ImageModelPtr>& images, const QString& slug = QStringLiteral("upscale"))
    {
        const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(slug, images);
        EXPECT_TRUE(payload) << slug.toStdString();
        return payload ? queue->enqueueBatch(slug, *payload, images) : 0;
    }

    // Starts the queue and waits for that run's end.
    void runQueue()
    {
        // The count is read before the start, so a run that ends very quickly is still noticed.
        // Read afterwards, it could already include this run and the wait would not finish.
        const int before = queue->pumpRunsEnded();
        (void)queue->startQueueProcessing();
        ASSERT_TRUE(settle([&] { return queue->pumpRunsEnded() > before; }));
    }

    // Takes the total of runs since the queue was created, not the number of further ones. After
    // one runQueue() the next run to wait for is therefore 2.
    bool runEnded(int runs)
    {
        return settle([&] { return queue->pumpRunsEnded() >= runs; });
    }

    // Counts requests that reached the service, whatever it answered. Refused submissions are
    // included: two limit refusals and one success make 3.
    int submits(const QString& path = kUpscalePath) { return int(service().requestsTo(path).size()); }
    // The path of an uploaded image's address on the service: where its probe goes.
    static QString probePath(const ImageModelPtr& image) { return QUrl(*image->imageUrl).path().mid(1); }
    int probes(const QString& path) { return int(service().requestsTo(path).size()); }
    // `index` follows the order in which requests reached this path. It must be below
    // submits(path), so callers check that count before they read the rows.
    QJsonArray rowsSent(int index, const QString& path = kUpscalePath)
    {
        return service().requestsTo(path).at(index).jsonBody().value(QStringLiteral("data")).toArray();
    }

    // Snack bars shown (each writes one debug line).
    int notificationsWith(const QString& text) const { return debugCount(text); }

    // Lists the queue from its head and keeps duplicates, so an image queued in two batches
    // appears twice.
    QStringList uuidsQueued() const
    {
        QStringList uuids;
        for (const LocalApplyQueueItem& item : queue->queue.values())
            uuids.append(item.imageUuid);
        return uuids;
    }

    // Gives the tracker a terminal reply directly, without waiting for a service process to
    // finish. The tracker then tells the queue through its terminal handler, which is what wakes a
    // queue that is not paused.
    void reportEnd(const QString& processId, const QString& status)
    {
        const AddonResponse reply =
            AddonResponse::fromJson({{QStringLiteral("process_id"), processId}, {QStringLiteral("status"), status}});
        (void)tracker->handleProcessResult(processId, reply);
    }

    // An image uploaded and ready on the server (as the queue's preparation leaves it).
    ImageModelPtr readyImage(const QString& uuid)
    {
        // Direct submissions skip the queue's preparation step, so both the file id and the
        // address must already be on the image. The row needs the first and the probe of the
        // cached upload goes to the second.
        ImageModelPtr image = addImage(uuid);
        const QString fileId = uploadedFileId();
        image->fileId = fileId;
        image->imageUrl = state().fileUrl(*state().file(fileId));
        return image;
    }

    // Sends a slice without the pump, so slots, retries and the removal of items play no part. A
    // refusal comes back as an outcome with `failed` and a message, which is why tests check that
    // `value` is set before they read it.
    std::shared_ptr<CallOutcome<AddonLocalQueueSubmitSliceOutcome>>
    submitDirect(const QString& key, QList<ImageModelPtr> slice, QJsonObject payload)
    {
        // The service is a member, not a local, so it is still there after this function returns.
        // Each call replaces the previous one, so the earlier submission must have ended by then.
        submitter.emplace(ServiceContainer::instance(), AddonLocalQueueSubmitService::Options{
                                                            addons.get(), [this] { return tracker; },
                                                            [this](const QString& line) { queueLog.append(line); }});
        return run(submitter->submitSlice(key, std::move(slice), std::move(payload)));
    }

    bool logged(const QString& fragment) const
    {
        for (const QString& line : queueLog)
            if (line.contains(fragment))
                return true;
        return false;
    }

    SubmitSwitches& switches() { return SubmitSwitches::of(service()); }
    // Stops the queue while a submission is stalled; `cancelled` gets the id
    // of the process the late reply started, once it was cancelled.
    void stopDuringASubmission(const std::function<void()>& stop, QString* cancelled);

    // The queue asks for this number through Options::maxConcurrent, so it can be changed in the
    // middle of a test. The service's own limit is set far higher, which leaves this one to decide
    // unless the switches refuse.
    int limit = 3;
    AddonServerPrepController* prep = nullptr;
    // The container holds the queue and this pointer only refers to it. Whoever removes the queue
    // from the container must also set this to null or to the new queue.
    Queue* queue = nullptr;
    std::unique_ptr<FakeApplyHolder> upscale;
    std::optional<AddonLocalQueueSubmitService> submitter;
    // Filled by the queue and also by submitters that tests build themselves, so logged() searches
    // the lines of both.
    QStringList queueLog;
};

TEST_F(ApplyQueueTest, EnqueueSkipsBusyImagesAndTheQueueStartsPaused)
{
    const ImageModelPtr a = addImage(QStringLiteral("a"));
    const ImageModelPtr b = addImage(QStringLiteral("b"));
    const ImageModelPtr c = addImage(QStringLiteral("c"));
    EXPECT_EQ(enqueue({a}), 1);
    // `a` is still queued from the first call and is skipped, so 2 of the 3 are accepted. They
    // form a second batch next to the first instead of joining it.
    EXPECT_EQ(enqueue({a, b, c}), 2);
    EXPECT_EQ(uuidsQueued(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(queue->batches().size(), 2);

    // Only busy images: nothing queued, the busy warning.
    const QString busy = QStringLiteral("[ZLoaders.warningSnackBar]");
    EXPECT_EQ(enqueue({a}), 0);
    EXPECT_EQ(notificationsWith(busy), 1);
    const ImageModelPtr running = addImage(QStringLiteral("d"));
    // This image is busy because of a running process in the tracker, not because of an item in
    // the queue. Either reason must block it.
    startJob({QStringLiteral("d")});
    EXPECT_EQ(enqueue({running}), 0);
    EXPECT_EQ(notificationsWith(busy), 2);

    // A blank uuid is never queued, and leaves no batch behind.
    const ImageModelPtr blank = ImageModel::create(QStringLiteral("   "));
    // Calls the queue directly, so what is tested is the queue's own check of the uuid and not the
    // building of a payload.
    EXPECT_EQ(queue->enqueueBatch(QStringLiteral("upscale"), QJsonObject{}, {blank}), 0);
    EXPECT_EQ(queue->queue.size(), 3);
    EXPECT_EQ(queue->batches().size(), 2);

    // Paused: a process end wakes nothing.
    EXPECT_TRUE(queue->paused.value());
    queue->_onLocalQueueProcessTerminal(QStringLiteral("elsewhere"));
    // Nothing is supposed to happen, so there is no condition to wait for. Two turns of the event
    // loop give a wake-up posted by the handler the chance to show itself before the counts are
    // checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(queue->pumpRunsEnded(), 0);
    EXPECT_EQ(submits(), 0);
    EXPECT_EQ(queue->queue.size(), 3);
}

TEST_F(ApplyQueueTest, SubmitsOneImageAtATimeWithinTheFreeSlotsAndSendsTheStoredRows)
{
    limit = 2;
    const QList<ImageModelPtr> images{addImage(QStringLiteral("a")), addImage(QStringLiteral("b")),
                                      addImage(QStringLiteral("c"))};
    ASSERT_EQ(enqueue(images), 3);
    const QString batchId = queue->queue.at(0).batchId;
    // A copy to compare with after the run: sending rows must not change the payload stored in the
    // batch, because the remaining image still depends on it.
    const QJsonObject stored = queue->batches().value(batchId).payload;
    // The settings change after Apply: the rows frozen at Apply are sent.
    upscale->scale = QStringLiteral("8x");
    runQueue();

    ASSERT_EQ(submits(), 2);
    // With a limit of 2, images a and b go out in two requests of one row each, in queue order,
    // and c stays behind. Request i therefore has to carry the file id of image i.
    for (int i = 0; i < 2; ++i) {
        const QJsonArray rows = rowsSent(i);
        ASSERT_EQ(rows.size(), 1);
        const QJsonObject row = rows.at(0).toObject();
        EXPECT_EQ(row.value(QStringLiteral("scale")).toInt(), 4);
        EXPECT_EQ(row.value(QStringLiteral("file_id")).toString(), images.at(i)->fileId.value_or(QString()));
        // The marker only ties a stored row to its image inside the program and must be stripped
        // before the row is sent.
        EXPECT_FALSE(row.contains(QStringLiteral("_enqueue_uuid")));
    }
    EXPECT_EQ(uuidsQueued(), QStringList{QStringLiteral("c")});
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 2);
    EXPECT_EQ(queue->startedProcessIds.size(), 2);
    // No slot, so no retry: the next process end wakes the pump.
    EXPECT_FALSE(queue->hasSlotRetry());
    EXPECT_EQ(queue->batches().value(batchId).payload, stored);

    // The ids are in a set, so this may be the process of a or of b. The test works with either,
    // since both hold one slot.
    const QString first = *queue->startedProcessIds.begin();
    // A failed process frees its slot just as a successful one does. The jobs in flight drop from
    // 2 to 1, and c goes out without any retry timer.
    reportEnd(first, QStringLiteral("failed"));
    ASSERT_TRUE(settle([this] { return submits() == 3; }));
    ASSERT_TRUE(settle([this] { return queue->queue.isEmpty() && !queue->pumpRunning(); }));
    EXPECT_FALSE(queue->startedProcessIds.contains(first));
    // A batch lives as long as one of its items is queued, so it disappears together with c.
    EXPECT_TRUE(queue->batches().isEmpty());
}

TEST_F(ApplyQueueTest, AResultCarriesTheSettingsOfItsStoredRowAndItsProcessId)
{
    // The add-on's name in the result comes from this model. Its Vietnamese name differs from the
    // plain one, so the check below can tell which of the two was recorded.
    workspace->currentAddon.set(AddonModel::fromJson(
        {{QStringLiteral("key"), QStringLiteral("upscale")},
         {QStringLiteral("name"), QStringLiteral("Upscale")},
         {QStringLiteral("localized_name"), QJsonObject{{QStringLiteral("vi"), QString::fromUtf8("Phóng to")},
                                                        {QStringLiteral("en"), QStringLiteral("Upscale")}}}}));
    const ImageModelPtr image = addImage(QStringLiteral("a"));
    ASSERT_EQ(enqueue({image}), 1);
    // The settings change after Apply: the record tells what was sent.
    upscale->scale = QStringLiteral("8x");
    runQueue();
    ASSERT_EQ(queue->startedProcessIds.size(), 1);
    const QString p = *queue->startedProcessIds.begin();
    runner().finish(p);
    ASSERT_TRUE(settle([&] { return image->outputHistory && !image->imageEditedUrl.isEmpty(); }));
    // The holder already says "8x" by now, so "4x" can only come from the row stored at Apply.
    EXPECT_EQ(image->outputHistory->scale, std::optional<QString>(QStringLiteral("4x")));
    EXPECT_EQ(image->outputHistory->jobId, std::optional<QString>(p));
    EXPECT_FALSE(image->outputHistory->mode);
    // The tracker names the add-on by its plain name.
    EXPECT_EQ(image->outputHistory->addonName, std::optional<QString>(QStringLiteral("Upscale")));
}

TEST_F(ApplyQueueTest, AResultCarriesTheTemplateLabelOfItsStoredRow)
{
    workspace->currentAddonKey.set(QStringLiteral("style-transfer"));
    // The template is found by its `order`, which matches the row's template_id of 3, and not by
    // its id "t-3".
    workspace->currentAddon.set(AddonModel::fromJson(
        {{QStringLiteral("key"), QStringLiteral("style-transfer")},
         {QStringLiteral("name"), QStringLiteral("Style")},
         {QStringLiteral("templates"),
          QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("t-3")},
                                 {QStringLiteral("order"), 3},
                                 {QStringLiteral("localized_name"),
                                  QJsonObject{{QStringLiteral("en"), QStringLiteral("Golden hour")}}}}}}}));
    FakeApplyHolder style(Kind::StyleTransfer);
    style.itemOptions = {{QStringLiteral("template_id"), 3}};
    const ImageModelPtr image = addImage(QStringLiteral("a"));
    ASSERT_EQ(enqueue({image}, QStringLiteral("style-transfer")), 1);
    // No template has order 9. If the live settings were read instead of the stored row, the label
    // "Golden hour" could not be found.
    style.itemOptions = {{QStringLiteral("template_id"), 9}};
    runQueue();
    ASSERT_EQ(queue->startedProcessIds.size(), 1);
    const QString p = *queue->startedProcessIds.begin();
    runner().finish(p);
    ASSERT_TRUE(settle([&] { return image->outputHistory && !image->imageEditedUrl.isEmpty(); }));
    EXPECT_EQ(image->outputHistory->templateLabel, std::optional<QString>(QStringLiteral("Golden hour")));
    EXPECT_EQ(image->outputHistory->mode, std::optional<QString>(QStringLiteral("template")));
    EXPECT_EQ(image->outputHistory->jobId, std::optional<QString>(p));
}

TEST_F(ApplyQueueTest, ExportJobsTakeNoSlot)
{
    limit = 1;
    // The job runs under the export key, so the tracker does not count it as an add-on job and the
    // single slot stays free for a.
    startJob({QStringLiteral("elsewhere")}, AddonProcessManagementController::kExport4kKey);
    ASSERT_EQ(tracker->countAddonJobsInFlight(), 0);
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    runQueue();
    EXPECT_EQ(submits(), 1);
    EXPECT_TRUE(queue->queue.isEmpty());

    // A running add-on job does take the one slot.
    ASSERT_EQ(enqueue({addImage(QStringLiteral("b"))}), 1);
    // Image a is still being processed and fills the one slot. The run ends without sending
    // anything, the count of submissions stays at 1 and b waits in the queue.
    runQueue();
    EXPECT_EQ(submits(), 1);
    EXPECT_EQ(uuidsQueued(), QStringList{QStringLiteral("b")});
}

TEST_F(ApplyQueueTest, ConcurrentLimitKeepsTheItemAndRetriesFourSecondsAfterTheLastAnswer)
{
    // Timeline of the test: refused at 0 s, so a retry is due at 4 s; refused again at 2 s, which
    // moves it to 6 s; nothing at 4 s; sent at 6 s as the third submission.
    switches().refuseForLimit(2);
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    runQueue();
    ASSERT_EQ(submits(), 1);
    ASSERT_EQ(queue->queue.size(), 1);
    EXPECT_TRUE(queue->queue.at(0).waitingForSlot);
    EXPECT_TRUE(queue->hasSlotRetry());
    EXPECT_TRUE(logged(QStringLiteral("Server đầy slot (2210)")));

    // A second answer 2 s later restarts the wait.
    clock.advance(2000);
    // The first toggle pauses and the second resumes. Resuming starts a run at once, which brings
    // the second answer while the first wait is still going on.
    queue->togglePause();
    queue->togglePause();
    ASSERT_TRUE(runEnded(2));
    ASSERT_EQ(submits(), 2);
    clock.advance(2000); // 4 s after the first answer
    EXPECT_FALSE(queue->pumpRunning());
    EXPECT_EQ(queue->pumpRunsEnded(), 2);
    clock.advance(2000); // 4 s after the second
    ASSERT_TRUE(runEnded(3));
    EXPECT_EQ(submits(), 3);
    EXPECT_TRUE(queue->queue.isEmpty());
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 1);
    EXPECT_EQ(switches().limitRefusals(), 2);
}

TEST_F(ApplyQueueTest, ASlotTextWithoutTheCodeIsTheLimitToo)
{
    // The refusal carries only the slot text. It must be recognised as the limit all the same,
    // otherwise the item would be treated as failed and leave the queue.
    switches().refuseForLimit(1, SubmitSwitches::Limit::slotText);
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    runQueue();
    EXPECT_EQ(submits(), 1);
    ASSERT_EQ(queue->queue.size(), 1);
    EXPECT_TRUE(queue->queue.at(0).waitingForSlot);
    EXPECT_TRUE(queue->hasSlotRetry());
    // A full server is a reason to wait, not an error, so its text is not shown to the user.
    EXPECT_EQ(notificationsWith(QStringLiteral("hết slot")), 0);
}

TEST_F(ApplyQueueTest, AProcessEndCancelsTheRetryAndPumpsAtOnce)
{
    // This job takes one of the three slots, so the queue still has room to submit and it is the
    // service that refuses. The job also supplies the process end needed below.
    const QString other = startJob({QStringLiteral("x")});
    switches().refuseForLimit(1);
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    runQueue();
    ASSERT_TRUE(queue->hasSlotRetry());
    ASSERT_TRUE(queue->queue.at(0).waitingForSlot);

    // The clock stands still: only the process end can send it again.
    reportEnd(other, QStringLiteral("success"));
    ASSERT_TRUE(runEnded(2));
    EXPECT_EQ(submits(), 2);
    EXPECT_FALSE(queue->hasSlotRetry());
    EXPECT_TRUE(queue->queue.isEmpty());
}

TEST_F(ApplyQueueTest, ASuccessRemovesTheImagesItemOfItsBatchOnly)
{
    // With one slot the run stops after the first success, which leaves the other items in place
    // for the checks.
    limit = 1;
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    ASSERT_EQ(enqueue({addImage(QStringLiteral("b"))}), 1);
    const QString secondBatch = queue->queue.at(1).batchId;
    // The same image in the second batch as well.
    queue->queue.append(LocalApplyQueueItem{secondBatch, QStringLiteral("a"), QStringLiteral("a.png"), false});
    runQueue();
    EXPECT_EQ(submits(), 1);
    EXPECT_EQ(uuidsQueued(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // The first batch lost its only item and went with it. The second keeps both b and its own
    // entry for a.
    EXPECT_EQ(queue->batches().keys(), QStringList{secondBatch});
}

TEST_F(ApplyQueueTest, AFailureRemovesTheImagesItemsOfEveryBatch)
{
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    ASSERT_EQ(enqueue({addImage(QStringLiteral("b"))}), 1);
    const QString secondBatch = queue->queue.at(1).batchId;
    queue->queue.append(LocalApplyQueueItem{secondBatch, QStringLiteral("a"), QStringLiteral("a.png"), false});
    service().failNext(kUpscalePath, 400, 400, QStringLiteral("The picture cannot be upscaled"));
    runQueue();
    // The queue held a, b and a again. Without the removal across batches the second entry of a
    // would be sent too, making 3 submissions.
    EXPECT_EQ(submits(), 2); // a failed, then b
    EXPECT_TRUE(queue->queue.isEmpty());
    EXPECT_TRUE(queue->batches().isEmpty());
    // Two items are dropped for the one failure, but the user sees its text a single time.
    EXPECT_EQ(notificationsWith(QStringLiteral("The picture cannot be upscaled")), 1);
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 1);
}

TEST_F(ApplyQueueTest, AMissingSourceFileDropsTheItemWithAWarningAndTheRunGoesOn)
{
    const ImageModelPtr gone = addImage(QStringLiteral("a"), QStringLiteral("holiday.png"));
    ASSERT_EQ(enqueue({gone, addImage(QStringLiteral("b"))}), 2);
    // Deleted after it was queued, so the loss is found only when the run prepares the upload. The
    // one submission counted below is b's.
    ASSERT_TRUE(QFile::remove(gone->fullPath));
    runQueue();
    EXPECT_EQ(submits(), 1);
    EXPECT_EQ(notificationsWith(QStringLiteral("holiday.png")), 1);
    EXPECT_TRUE(queue->queue.isEmpty());
}

TEST_F(ApplyQueueTest, AliasesReachTheMainEndpointAndAreRecordedUnderTheMainSlug)
{
    // Each row gives the name a payload may carry, the holder that finishes its rows, the slug the
    // tracker must record and the endpoint that must be called. Two spellings of body shape lead
    // to the same slug and path.
    const struct {
        const char* alias;
        Kind kind;
        const char* main;
        const char* path;
    } cases[] = {
        {"visual_effect", Kind::VisualEffect, "visual-effect", "visual-effect"},
        {"head_swap", Kind::HeadSwap, "head-swap", "head-swap"},
        {"body-shape", Kind::BodyShape, "bodyshape", "bodyshape"},
        {"body_shape", Kind::BodyShape, "bodyshape", "bodyshape"},
        {"ai_enhancement", Kind::EnhanceFace, "enhance-face", "enhance-face"},
        {"style_transfer", Kind::StyleTransfer, "style-transfer", "style-transfer"},
        {"face_retouch", Kind::FaceRetouch, "face-retouch", "face-retouch"},
        {"makeup_retouch", Kind::MakeupRetouch, "makeup-retouch", "makeup-retouch"},
        {"skin_retouch", Kind::SkinRetouch, "skin-retouch", "skin-retouch"},
    };
    // The rows are placeholders for every add-on: the service's strict row
    // checks, tested with the real holders, stay out of this.
    switches().checkRows = false;
    int n = 0;
    for (const auto& c : cases) {
        // The holder lives for one pass of the loop, so each alias is tested with only its own
        // holder next to the fixture's upscale one.
        FakeApplyHolder holder(c.kind);
        // A fresh image per case, because the processes started by earlier cases are not ended
        // here and the check of tracked uuids needs one image per process.
        const ImageModelPtr image = readyImage(QStringLiteral("img-%1").arg(n++));
        const QJsonObject payload{
            {QStringLiteral("addonFunction"), QString::fromUtf8(c.alias)},
            {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("_enqueue_uuid"), image->uuid},
                                                            {QStringLiteral("template_id"), 5},
                                                            {QStringLiteral("prompt"), QStringLiteral("warm")},
                                                            {QStringLiteral("reference_image_url"),
                                                             QStringLiteral("https://cdn.test/ref.png")}}}}};
        const QString path = QStringLiteral("ai-addons/") + QString::fromUtf8(c.path);
        // Compared with the count before and not with 1, since body-shape and body_shape both post
        // to the same endpoint.
        const int before = submits(path);
        const auto outcome = submitDirect(QString::fromUtf8(c.alias), {image}, payload);
        ASSERT_TRUE(outcome->value) << c.alias;
        ASSERT_FALSE(outcome->value->failed)
            << c.alias << ": " << outcome->value->message.value_or(QString()).toStdString();
        ASSERT_EQ(outcome->value->processIds.size(), 1) << c.alias;
        EXPECT_EQ(submits(path), before + 1) << c.alias;
        const QString id = *outcome->value->processIds.begin();
        EXPECT_EQ(tracker->addonServiceSlugForProcess(id), QString::fromUtf8(c.main)) << c.alias;
        EXPECT_EQ(tracker->uuidsForAddonProcess(id), QStringList{image->uuid}) << c.alias;
    }
    // The rows a holder finishes went out finished.
    EXPECT_TRUE(rowsSent(0, QStringLiteral("ai-addons/head-swap"))
                    .at(0)
                    .toObject()
                    .value(QStringLiteral("finalized"))
                    .toBool());
    // An unknown key sends nothing.
    const auto unknown = submitDirect(QStringLiteral("Upscale"), {readyImage(QStringLiteral("u"))}, {});
    ASSERT_TRUE(unknown->value);
    EXPECT_TRUE(unknown->value->failed);
    // Keys are matched with their case: "Upscale" is not "upscale". The refusal is an ordinary
    // outcome with a text that repeats the key as it was given.
    EXPECT_EQ(unknown->value->message.value_or(QString()),
              QString::fromUtf8("Addon «Upscale» chưa hỗ trợ xử lý tự động từ hàng đợi"));
}

TEST_F(ApplyQueueTest, ResultItemsAreMappedByFileIdBeforeIndex)
{
    const ImageModelPtr x = readyImage(QStringLiteral("x"));
    const ImageModelPtr y = readyImage(QStringLiteral("y"));
    const QJsonObject payload = *AddonApplyPayloadFactory::buildForEnqueue(QStringLiteral("upscale"), {x, y});

    // Both results name y's file: both processes are y's, not x's at index 0.
    switches().renameResultFileId(1, y->fileId.value_or(QString()));
    auto outcome = submitDirect(QStringLiteral("upscale"), {x, y}, payload);
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(outcome->value->uuids, QSet<QString>{QStringLiteral("y")});
    EXPECT_EQ(outcome->value->processIds.size(), 2);

    // A result naming no image of a two-image slice, at no index: logged, not tracked.
    switches().renameResultFileId(1, QStringLiteral("nobody"));
    // The slice has indexes 0 and 1, so 9 points outside it and "nobody" matches neither file id.
    // Neither way of mapping is left, so the processes are logged and not assigned to a guessed
    // image.
    switches().moveResultIndex(1, 9);
    outcome = submitDirect(QStringLiteral("upscale"), {x, y}, payload);
    ASSERT_TRUE(outcome->value);
    EXPECT_TRUE(outcome->value->uuids.isEmpty());
    EXPECT_TRUE(logged(QString::fromUtf8("upscale queue: không map được ảnh (file_id=nobody, index=9)")));

    // In a one-image slice it can only be that image's.
    switches().renameResultFileId(1, QStringLiteral("nobody"));
    switches().moveResultIndex(1, 9);
    outcome = submitDirect(QStringLiteral("upscale"), {x}, payload);
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(outcome->value->uuids, QSet<QString>{QStringLiteral("x")});
    ASSERT_EQ(outcome->value->processIds.size(), 1);
    EXPECT_EQ(tracker->uuidsForAddonProcess(*outcome->value->processIds.begin()), QStringList{QStringLiteral("x")});
}

TEST_F(ApplyQueueTest, APartlyFailedReplyKeepsTheStartedImagesAndShowsTheFailureOnce)
{
    const ImageModelPtr x = readyImage(QStringLiteral("x"));
    switches().addFailedItem(1, QStringLiteral("The second picture was refused"));
    const auto outcome = submitDirect(QStringLiteral("upscale"), {x},
                                      *AddonApplyPayloadFactory::buildForEnqueue(QStringLiteral("upscale"), {x}));
    ASSERT_TRUE(outcome->value);
    // One started process is enough for the slice to count as successful. Reported as failed, x
    // would be removed as an error while its process is running.
    EXPECT_FALSE(outcome->value->failed);
    EXPECT_EQ(outcome->value->uuids, QSet<QString>{QStringLiteral("x")});
    EXPECT_EQ(notificationsWith(QStringLiteral("The second picture was refused")), 1);
}

TEST_F(ApplyQueueTest, ARefusedSliceSaysWhyInTheUsersLanguage)
{
    struct Case {
        AppLocale locale;
        const char* unknownAddon;
        const char* oneImageOnly;
    };
    const Case cases[] = {
        {AppLocale::vi, "Addon «no-such-tool» chưa hỗ trợ xử lý tự động từ hàng đợi", "Swap Face chỉ xử lý 1 ảnh/lượt"},
        {AppLocale::en, "The AI tool «no-such-tool» cannot be run from the queue yet",
         "Face Swap works on one photo at a time"},
        {AppLocale::zhCn, "AI 工具「no-such-tool」暂不支持从队列自动处理", "换脸一次只能处理 1 张照片"},
    };
    const ImageModelPtr x = readyImage(QStringLiteral("x"));
    const ImageModelPtr y = readyImage(QStringLiteral("y"));
    // Both refusals are decided before rows are needed, so an empty payload is enough: one for an
    // unknown key, one for two images where the add-on takes a single one.
    for (const Case& c : cases) {
        LocaleSettings::instance().setLocale(c.locale);
        auto outcome = submitDirect(QStringLiteral("no-such-tool"), {x}, {});
        ASSERT_TRUE(outcome->value);
        EXPECT_TRUE(outcome->value->failed);
        EXPECT_EQ(outcome->value->message.value_or(QString()), QString::fromUtf8(c.unknownAddon));
        outcome = submitDirect(QStringLiteral("swapface"), {x, y}, {});
        ASSERT_TRUE(outcome->value);
        EXPECT_EQ(outcome->value->message.value_or(QString()), QString::fromUtf8(c.oneImageOnly));
    }
    // The locale belongs to a program-wide object. Left at Chinese, it would change the Vietnamese
    // texts that other tests in the same process compare with.
    LocaleSettings::instance().setLocale(AppLocale::vi);
    EXPECT_EQ(submits(), 0);
}

TEST_F(ApplyQueueTest, StoredRowsThatDoNotMatchRefuseTheSliceInsteadOfTheLiveSettings)
{
    const ImageModelPtr x = readyImage(QStringLiteral("x"));
    const ImageModelPtr y = readyImage(QStringLiteral("y"));
    // These rows are marked with y's uuid, so none of them belongs to x.
    const QJsonObject payloadOfY = *AddonApplyPayloadFactory::buildForEnqueue(QStringLiteral("upscale"), {y});
    const auto outcome = submitDirect(QStringLiteral("upscale"), {x}, payloadOfY);
    ASSERT_TRUE(outcome->value);
    EXPECT_TRUE(outcome->value->failed);
    // Falling back to the live settings here could send something other than what the user
    // applied, so the slice is refused and no request is made.
    EXPECT_EQ(outcome->value->message.value_or(QString()), AddonLocalQueueSubmitService::storedRowsMissingText());
    EXPECT_EQ(submits(), 0);

    // Without stored rows at all the holder builds them.
    const auto built = submitDirect(QStringLiteral("upscale"), {x}, QJsonObject{});
    ASSERT_TRUE(built->value);
    EXPECT_FALSE(built->value->failed);
    EXPECT_EQ(submits(), 1);
}

TEST_F(ApplyQueueTest, InpaintSendsThePromptStoredAtApplyWithTheLiveMask)
{
    FakeApplyHolder inpaint(Kind::InpaintWhiteMask);
    inpaint.itemOptions = {{QStringLiteral("prompt"), QStringLiteral("a red kite")}};
    const ImageModelPtr x = readyImage(QStringLiteral("x"));
    const QJsonObject payload = *AddonApplyPayloadFactory::buildForEnqueue(QStringLiteral("inpaint-white-mask"), {x});
    // Both live values now differ from those at Apply. The submission must neither pick up the new
    // prompt nor be stopped by the failed validation.
    inpaint.promptText = QStringLiteral("changed after Apply");
    inpaint.valid = false; // the live prompt no longer passes; the stored one did
    const auto outcome = submitDirect(QStringLiteral("inpaint-white-mask"), {x}, payload);
    ASSERT_TRUE(outcome->value);
    ASSERT_FALSE(outcome->value->failed) << outcome->value->message.value_or(QString()).toStdString();
    const QJsonObject row = rowsSent(0, QStringLiteral("ai-addons/inpaint-white-mask")).at(0).toObject();
    EXPECT_EQ(row.value(QStringLiteral("prompt")).toString(), QStringLiteral("a red kite"));
    EXPECT_EQ(row.value(QStringLiteral("file_id")).toString(), x->fileId.value_or(QString()));
}

TEST_F(ApplyQueueTest, APauseDuringASubmissionSettlesItAndNeverSendsTheImageAgain)
{
    const ImageModelPtr a = addImage(QStringLiteral("a"));
    ASSERT_EQ(enqueue({a, addImage(QStringLiteral("b"))}), 2);
    // The service holds the request without a reply, which gives the test a moment in which the
    // submission is certainly on its way.
    service().setStalled(kUpscalePath);
    (void)queue->startQueueProcessing();
    ASSERT_TRUE(settle([this] { return service().stalledCount() == 1; }));
    queue->togglePause();
    // Read only now, because the upload during the run's preparation is what gave the image its
    // file id.
    const QString fileId = a->fileId.value_or(QString());
    // The process is created in the service's state first, so the id in the handwritten reply
    // below refers to a process that exists there.
    const QString id = state().startProcess(QStringLiteral("upscale"), {}, fileId, QString(), true).id;
    // Lifted before the held request is answered, so that b's submission later in the test is not
    // held as well.
    service().setStalled(kUpscalePath, false);
    service().releaseStalledWith(
        200, {{QStringLiteral("success"), true},
              {QStringLiteral("results"), QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                                 {QStringLiteral("file_id"), fileId},
                                                                 {QStringLiteral("success"), true},
                                                                 {QStringLiteral("process_id"), id}}}}});
    ASSERT_TRUE(runEnded(1));
    // The late reply still counts although the queue is paused: a leaves the queue and its process
    // is tracked. Kept in the queue, a would be sent a second time after resuming.
    EXPECT_EQ(uuidsQueued(), QStringList{QStringLiteral("b")});
    EXPECT_TRUE(tracker->processStates.contains(id));

    queue->togglePause();
    ASSERT_TRUE(runEnded(2));
    const QList<local_service::LoggedRequest> sent = service().requestsTo(kUpscalePath);
    ASSERT_EQ(sent.size(), 2);
    // The second request must carry another file id than a's, which shows that it belongs to b.
    EXPECT_NE(
        sent.at(1).jsonBody().value(QStringLiteral("data")).toArray().at(0).toObject().value(QStringLiteral("file_id")),
        QJsonValue(fileId));
}

// Stops the queue while its one submission is on its way, then lets the
// service start the process: the process must end cancelled.
void ApplyQueueTest::stopDuringASubmission(const std::function<void()>& stop, QString* cancelled)
{
    // This local pointer keeps the image within reach after stop() has emptied the queue, so its
    // file id can still be read below.
    const ImageModelPtr a = addImage(QStringLiteral("a"));
    ASSERT_EQ(enqueue({a}), 1);
    service().setStalled(kUpscalePath);
    (void)queue->startQueueProcessing();
    ASSERT_TRUE(settle([this] { return service().stalledCount() == 1; }));
    // Runs while the request is still held. The queue has to be paused and empty right away,
    // without waiting for the reply.
    stop();
    EXPECT_TRUE(queue->paused.value());
    EXPECT_TRUE(queue->queue.isEmpty());

    const QString fileId = a->fileId.value_or(QString());
    const QString id = state().startProcess(QStringLiteral("upscale"), {}, fileId, QString(), true).id;
    service().setStalled(kUpscalePath, false);
    service().releaseStalledWith(
        200, {{QStringLiteral("success"), true},
              {QStringLiteral("results"), QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                                 {QStringLiteral("file_id"), fileId},
                                                                 {QStringLiteral("success"), true},
                                                                 {QStringLiteral("process_id"), id}}}}});
    // The service must end up with the process cancelled, and the tracker must show the same. They
    // are waited for separately, since the tracker may learn of it later than the service does.
    ASSERT_TRUE(
        settle([&] { return state().process(id) && state().process(id)->status == QLatin1String("cancelled"); }));
    ASSERT_TRUE(settle([&] {
        const ProcessStatePtr processState = stateOf(id);
        return processState && processState->terminalStatus.value() == QStringLiteral("cancelled");
    }));
    EXPECT_TRUE(logged(id));
    // The stopped queue sent nothing more: the single request is the one that was held.
    EXPECT_EQ(submits(), 1);
    *cancelled = id;
}

TEST_F(ApplyQueueTest, ACancelDuringASubmissionCancelsWhatItStarted)
{
    QString cancelled;
    stopDuringASubmission([this] { (void)run(queue->cancelQueueAndActiveProcesses()); }, &cancelled);
    // A failed assertion inside the helper leaves only the helper. The id stays empty in that
    // case, so this check stops the test as well.
    ASSERT_FALSE(cancelled.isEmpty());
    EXPECT_EQ(state().process(cancelled)->status, QStringLiteral("cancelled"));
    EXPECT_TRUE(queue->paused.value());
}

TEST_F(ApplyQueueTest, ASignOutDuringASubmissionCancelsWhatItStarted)
{
    QString cancelled;
    // Unlike the cancel in the test above, this call hands back nothing to wait for. The late
    // process must be cancelled all the same.
    stopDuringASubmission([this] { queue->pauseAndClear(); }, &cancelled);
    ASSERT_FALSE(cancelled.isEmpty());
    EXPECT_EQ(state().process(cancelled)->status, QStringLiteral("cancelled"));
    EXPECT_TRUE(queue->paused.value());
}

TEST_F(ApplyQueueTest, TheDefaultLimitIsThreeJobsInFlight)
{
    Queue::Options options = queueOptions();
    options.maxConcurrent = nullptr; // the session's, 3 without a profile limit
    installQueue(options);
    // Three jobs fill the default limit. With a default of 4 or more the queue would submit at
    // once and the count below would not be 0.
    for (const char* uuid : {"x1", "x2", "x3"})
        startJob({QString::fromUtf8(uuid)});
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    runQueue();
    EXPECT_EQ(submits(), 0);
    // The service refused nothing, so no timer is needed. The end of a running job wakes the
    // queue.
    EXPECT_FALSE(queue->hasSlotRetry());

    reportEnd(tracker->addonProcessIdsInFlight().first(), QStringLiteral("cancelled"));
    ASSERT_TRUE(runEnded(2));
    EXPECT_EQ(submits(), 1);
    EXPECT_TRUE(queue->queue.isEmpty());
}

TEST_F(ApplyQueueTest, AnUnexpectedErrorDropsTheItemAndThePumpGoesOn)
{
    Queue::Options options = queueOptions();
    // The counter is shared because the lambda is copied along with the options. With a counter of
    // its own, each copy would start at 0 and could throw again.
    auto asked = std::make_shared<int>(0);
    options.workspace = [this, asked]() -> AddonDetailController* {
        // Only the first request for the workspace throws, and it has to come from the run for a.
        // Should building the queue or enqueueing ever ask for the workspace, the error would be
        // used up there.
        if ((*asked)++ == 0)
            throw std::runtime_error("the workspace is being rebuilt");
        return workspace;
    };
    installQueue(options);
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a")), addImage(QStringLiteral("b"))}), 2);
    runQueue();
    EXPECT_EQ(notificationsWith(QStringLiteral("the workspace is being rebuilt")), 1);
    EXPECT_EQ(submits(), 1);
    // The one request carries the file id of the second workspace image, so it was a that got
    // dropped and b that was sent.
    EXPECT_EQ(rowsSent(0).at(0).toObject().value(QStringLiteral("file_id")).toString(),
              workspace->workspaceImages.at(1)->fileId.value_or(QString()));
    EXPECT_TRUE(queue->queue.isEmpty());
}

TEST_F(ApplyQueueTest, OverlayTestsAskTheQueueThenTheTracker)
{
    ASSERT_EQ(enqueue({addImage(QStringLiteral("a"))}), 1);
    addImage(QStringLiteral("b"));
    startJob({QStringLiteral("b")});
    EXPECT_FALSE(addonImageInLocalApplyQueue(queue, QStringLiteral("   ")));
    EXPECT_FALSE(addonImageInLocalApplyQueue(queue, std::nullopt));
    // The uuid is trimmed before it is compared, so " a " finds a, while a blank or absent one
    // finds nothing.
    EXPECT_TRUE(addonImageInLocalApplyQueue(queue, QStringLiteral(" a ")));
    EXPECT_FALSE(addonImageInLocalApplyQueue(queue, QStringLiteral("b")));
    EXPECT_TRUE(addonImageWaitingForApply(queue, QStringLiteral("a"), tracker));
    // Image b is not queued, but it has a running job, so the overlay is shown on the tracker's
    // word.
    EXPECT_TRUE(addonShowQueueOverlayForImage(queue, QStringLiteral("b"), tracker));
    EXPECT_FALSE(addonShowQueueOverlayForImage(queue, QStringLiteral("c"), tracker));

    // Without a registered queue only the tracker is asked.
    ServiceContainer::instance().remove<Queue>();
    // The container has just removed the object. Without this line the checks below and TearDown
    // would use a dangling pointer.
    queue = nullptr;
    EXPECT_FALSE(addonImageInLocalApplyQueue(queue, QStringLiteral("a")));
    EXPECT_FALSE(addonImageWaitingForApply(queue, QStringLiteral("a"), tracker));
    EXPECT_TRUE(addonShowQueueOverlayForImage(queue, QStringLiteral("b"), tracker));
}

// A probe of the cached upload that the service leaves without a reply tells
// nothing about the upload: the image stays at the head and is checked again
// 1 s, 2 s, 4 s later, until the service replies. Only its reply decides:
// the upload is there (sent), it is gone (uploaded again, sent), or an error
// (the image leaves the queue with the probe's text).
struct SilentProbeCase {
    // Becomes the last part of the test's name, so it must be unique and use only characters that
    // GoogleTest accepts there.
    const char* name;
    int silentTries; // probes held until they time out
    int reply; // then: 0 the file as it is, else this status
    // Whether the image is submitted in the end. When it is not, the test expects the probe's text
    // to be shown once.
    bool sent;
};

class SilentProbe : public ApplyQueueTest, public ::testing::WithParamInterface<SilentProbeCase> {
protected:
    // Sets up how the service answers the next probe. For 404 the file itself is removed, so the
    // service gives that answer on its own; 0 changes nothing and the stored file is found.
    void reply(int status, const QString& fileId, const QString& path)
    {
        if (status == 404)
            ASSERT_TRUE(state().removeFile(fileId));
        else if (status != 0)
            service().failNext(path, status, status, QStringLiteral("Broken"), {}, -1);
    }
};

TEST_P(SilentProbe, OnlyTheServicesReplyDecidesWhatBecomesOfTheImage)
{
    const SilentProbeCase& c = GetParam();
    const ImageModelPtr image = readyImage(QStringLiteral("a"));
    const QString fileId = *image->fileId;
    const QString path = probePath(image);
    ASSERT_EQ(enqueue({image}), 1);
    // Without silent tries the answer must be in place before the queue starts. Otherwise the path
    // is stalled first and the answer is arranged after the last timeout.
    if (c.silentTries > 0)
        service().setStalled(path);
    else
        reply(c.reply, fileId, path);

    // Entry i - 1 is the wait before probe i + 1. The table has three entries, so a case with more
    // than three silent tries needs more of them.
    const qint64 waits[] = {1000, 2000, 4000};
    (void)queue->startQueueProcessing();
    for (int i = 0; i < c.silentTries; ++i) {
        if (i > 0) {
            // Stops 1 ms short of the wait to show that no probe goes out early. For the second
            // probe that is 999 ms with the count still at 1, then 1 ms more.
            clock.advance(waits[i - 1] - 1);
            QCoreApplication::processEvents();
            EXPECT_EQ(probes(path), i) << "checked again too early";
            clock.advance(1);
        }
        // The probe must have reached the service before the clock moves on, since it is this
        // probe's time limit that the next advance has to exceed.
        ASSERT_TRUE(settle([&] { return probes(path) == i + 1; }));
        const int runs = queue->pumpRunsEnded();
        // Ends the held probe by its time limit. The run ends with it, while the image stays in
        // the queue and a retry is scheduled.
        clock.advance(FileRepository::kProbeReceiveTimeoutMs);
        ASSERT_TRUE(runEnded(runs + 1));
        EXPECT_EQ(uuidsQueued(), QStringList{QStringLiteral("a")}) << "no reply drops nothing";
        EXPECT_TRUE(queue->hasProbeRetry());
        EXPECT_EQ(queue->probeRetries(), i + 1);
        EXPECT_EQ(submits(), 0);
    }
    if (c.silentTries > 0) {
        // The stall is lifted and the answer prepared before the clock reaches the next retry. In
        // the other order the probe could be held again.
        service().setStalled(path, false);
        reply(c.reply, fileId, path);
        // The wait after the last silent try: 4000 ms after three of them, 1000 ms after one.
        clock.advance(waits[c.silentTries - 1]);
    }

    ASSERT_TRUE(settle([&] { return queue->queue.isEmpty() && !queue->pumpRunning(); }));
    EXPECT_EQ(probes(path), c.silentTries + 1);
    EXPECT_EQ(submits(), c.sent ? 1 : 0);
    EXPECT_EQ(notificationsWith(AddonServerPrepController::probeUnknownText()), c.sent ? 0 : 1);
    // A new file id means the picture was uploaded again. An upload that is still there, or one
    // whose check ended in a server error, keeps its id.
    EXPECT_EQ(image->fileId != fileId, c.reply == 404) << "only a gone upload is redone";
    EXPECT_FALSE(queue->hasProbeRetry());
    EXPECT_FALSE(queue->paused.value());
}

// The cases cover the longest row of waits, each kind of final answer after a time-out, and an
// error with no silence before it, where the loop does not run at all.
INSTANTIATE_TEST_SUITE_P(ApplyQueue, SilentProbe,
                         ::testing::Values(SilentProbeCase{"ThreeTimeOutsThenTheFile", 3, 0, true},
                                           SilentProbeCase{"ATimeOutThenGone", 1, 404, true},
                                           SilentProbeCase{"ATimeOutThenAServerError", 1, 500, false},
                                           SilentProbeCase{"AServerErrorAtOnce", 0, 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyQueueTest, AServiceSilentForTenMinutesPausesTheQueueWithTheImageKeptAndResumingSendsIt)
{
    const ImageModelPtr image = readyImage(QStringLiteral("a"));
    // Kept so that the image can be pointed back at the working service later in the test.
    const QString served = *image->imageUrl;
    // Nothing answers at that address: every check ends in a connection error.
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    QUrl silent(served);
    // Only the port changes, so the path still names the uploaded file and the checks fail solely
    // because the connection is refused.
    silent.setPort(refusing.port());
    image->imageUrl = silent.toString();
    ASSERT_EQ(enqueue({image}), 1);

    const qint64 started = clock.monotonicMs();
    (void)queue->startQueueProcessing();
    // The fake clock is moved along until the queue gives up and pauses itself, so ten minutes of
    // retries pass without a real wait.
    ASSERT_TRUE(drive([&] { return queue->paused.value(); }));
    const qint64 silentFor = clock.monotonicMs() - started;
    EXPECT_GE(silentFor, Queue::kProbeRetryGiveUpMs);
    // The limit is noticed only when a check fails. The pause can therefore come later by at most
    // one full wait between checks and one connection time-out.
    EXPECT_LE(silentFor, Queue::kProbeRetryGiveUpMs + Queue::kProbeRetryMaxMs + FileRepository::kProbeConnectTimeoutMs);
    // Checked again all along, never more than 30 s apart.
    int tries = 0;
    for (const QString& line : queueLog)
        tries += line.contains(QStringLiteral("No reply to the check of a.png")) ? 1 : 0;
    // Ten minutes with at most 30 s between checks: 600,000 / 30,000 gives at least 20 of them.
    // The short waits at the beginning only add to that.
    EXPECT_GE(tries, int(Queue::kProbeRetryGiveUpMs / Queue::kProbeRetryMaxMs));
    EXPECT_EQ(uuidsQueued(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(submits(), 0);
    EXPECT_FALSE(queue->hasProbeRetry());
    // The user is told once that the server cannot be reached. The text for a failed probe is not
    // used, because the service gave no answer about the upload.
    EXPECT_EQ(notificationsWith(t().addons().queueServerUnreachable({.filename = QStringLiteral("a.png")})), 1);
    EXPECT_EQ(notificationsWith(AddonServerPrepController::probeUnknownText()), 0);

    // The service is back: resuming checks again at once and sends the image.
    image->imageUrl = served;
    queue->togglePause();
    // The clock is not moved here, so the check has to start from the resume itself and not from a
    // leftover retry wait.
    ASSERT_TRUE(settle([&] { return submits() == 1 && queue->queue.isEmpty() && !queue->pumpRunning(); }));
    EXPECT_FALSE(queue->paused.value());
}

// A submitter built for a container of its own sends with that container's
// add-on calls; the program's (of a service that is not there) are not made.
TEST_F(ApplyQueueTest, ASubmitterOfALocalContainerSendsWithItsAddonCalls)
{
    OtherServiceRepositories elsewhere;
    // Puts the repositories of another service into the program's container. A submitter that
    // looked there would not reach the test's service, and the count of submissions would not
    // rise.
    elsewhere.registerIn(ServiceContainer::instance());
    ServiceContainer local;
    local.lazyPutShared<AddonRepository>([this] { return addons.get(); });
    // With null as the add-on client the submitter has to take one from the container it was
    // given. `local` is declared before `own` and so outlives it.
    AddonLocalQueueSubmitService own(local, AddonLocalQueueSubmitService::Options{
                                                nullptr, [this] { return tracker; },
                                                [this](const QString& line) { queueLog.append(line); }});
    const ImageModelPtr x = readyImage(QStringLiteral("x"));
    const int before = submits();
    const auto outcome = run(own.submitSlice(QStringLiteral("upscale"), {x},
                                             *AddonApplyPayloadFactory::buildForEnqueue(QStringLiteral("upscale"), {x})));
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(outcome->value->failed) << outcome->value->message.value_or(QString()).toStdString();
    // The request arrived at the test's own service, so the client came from `local`.
    EXPECT_EQ(submits(), before + 1);
    EXPECT_EQ(outcome->value->uuids, QSet<QString>{QStringLiteral("x")});
}

} // namespace
} // namespace zarvi::test
