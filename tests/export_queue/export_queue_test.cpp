// The export queue with the real add-on tracker, the local photo service
// over real HTTP and a real broker: enqueueing and the batch registration,
// local jobs one at a time, 4K jobs within the account's limit, the
// terminal handler and orphan reconciliation, real cancelling of local and
// 4K jobs, and the session reset.
#include "core/completer.h"
#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/export/export_4k_registrar.h"
#include "features/services/export/unified_export_service.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"
#include "features/workspace/export_queue/export_psd_sidecar.h"
#include "localization/locale_settings.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tests/image_utils/image_test_support.h"
#include "tools/local_service/media_files.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QScopeGuard>

using namespace zarvi;

namespace {

using Status = LocalExportJobStatus;

// Drives the export queue controller from enqueueing to the saved file. The queue downloads and
// writes a local job itself, while it submits a 4K job to the server and leaves it to the tracker,
// which saves the file and calls the queue back when the process ends. The fixture builds the
// queue with callbacks into its own fields and records finished jobs, log lines and the highest
// number of local jobs exporting at once. Tests wait with settle for a condition instead of a
// fixed time. The PSD sidecar is replaced by one that records its calls and writes nothing.
class CountingPsd : public ExportPsdSidecar {
public:
    QCoro::Task<> exportPsdAlongside(ImageModelPtr image, QString savedPath, QString psdPath) override
    {
        calls.append({savedPath, psdPath});
        // A missing image or original is recorded as an empty string, so originals and calls keep
        // matching by index.
        originals.append(image ? image->originalFullPath.value_or(QString()) : QString());
        co_return;
    }
    QList<QPair<QString, QString>> calls;
    QStringList originals; // the image's local original, per call
};

class ExportQueueTest : public test::TrackerTest {
protected:
    // Two tests call TearDown and SetUp again in their body, so this has to work more than once on
    // the same fixture object.
    void SetUp() override
    {
        TrackerTest::SetUp();
        // A failed ASSERT or a skip in the base SetUp returns from that function alone; going on
        // would use a client that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        ServiceContainer& container = ServiceContainer::instance();
        container.put(new FileRepository(*client), true);
        startTracker();
        // Whoever asks the container for Export4kProcessRegistrar gets the
        // AddonProcessManagementController registered there.
        container.alias<Export4kProcessRegistrar, AddonProcessManagementController>();
        out = folder.filePath(QStringLiteral("exports"));
        ASSERT_TRUE(QDir().mkpath(out));

        AddonLocalExportQueueController::Options options;
        options.tracker = [this] { return tracker; };
        options.workspace = [this] { return workspace; };
        // The options are callbacks that read the fixture's fields when they are called, so the
        // fixture must outlive the queue.
        options.maxConcurrent = [this] { return limit; };
        options.psd = [this] { return &psd; };
        options.log = [this](const QString& line) { queueLog.append(line); };
        // The field is read here, while the queue is being built. A test that sets prepare in its
        // body has to run TearDown and SetUp again, or the queue keeps the options it was built
        // without. Reporting the server as not ready is what sends a 4K job through the hook.
        if (prepare) {
            options.isServerReady = [](const ImageModelPtr&) { return false; };
            options.ensureServerReady = [this](ImageModelPtr image) { return prepare(image); };
        }
        queue = container.put(new AddonLocalExportQueueController(container, std::move(options)), true);
        QObject::connect(queue, &AddonLocalExportQueueController::jobFinished, [this](const QString& id) {
            // The job is fetched during the signal because a finished 4K job leaves the list soon
            // after; the shared pointer kept in finished still gives its status, path and error
            // later.
            if (const LocalExportJobPtr job = queue->jobById(id))
                finished.insert(id, job);
        });
        // How many local jobs export at once, at every change of the list.
        QObject::connect(&queue->jobs, &ObservableBase::changed, [this] {
            int running = 0;
            for (const LocalExportJobPtr& job : queue->jobs.values())
                if (!job->is4k() && job->status.value() == Status::exporting)
                    ++running;
            // A running maximum catches an overlap that is over by the time a test looks. 4K jobs
            // are left out because several of them may be under way at once.
            maxLocalRunning = std::max(maxLocalRunning, running);
        });
    }
    void TearDown() override
    {
        // Null if SetUp stopped early or the test removed the queue itself.
        if (queue) {
            // Held answers are let go before the wait: a download stuck on one would keep the pump
            // running and the wait would be in vain.
            service().setStalled(QStringLiteral("*"), false);
            service().releaseStalled();
            (void)settle([this] { return !queue->pumpRunning(); });
            // The queue goes before the file repository and the tracker it works with, and the
            // pointer is cleared because the container has let go of the object.
            ServiceContainer::instance().remove<AddonLocalExportQueueController>();
            queue = nullptr;
        }
        ServiceContainer::instance().remove<FileRepository>();
        TrackerTest::TearDown();
    }

    local_service::MediaFiles& media() { return local_service::MediaFiles::of(service()); }
    QString picture(const QString& name, QSize size = {800, 600})
    {
        return media().publish(name, test::encode(test::quadrants(size, false), "JPEG"), "image/jpeg").toString();
    }
    LocalExportEnqueueItem item(const QString& url, const QString& name, std::optional<QString> fileId = std::nullopt)
    {
        LocalExportEnqueueItem it;
        it.sourceUrl = url;
        it.fileName = name;
        it.fileId = fileId;
        it.thumbnailUrl = url;
        it.exportFileName = name;
        // An item with a file id counts as already on the server; one without has to be prepared
        // before a 4K submission. A test that needs the contradictory mix sets the flag itself.
        it.serverReady = fileId.has_value();
        return it;
    }
    // Waits for the enqueueing call, not for the exports it starts. The outcome holds either the
    // number of jobs added or the error, so a test looks at value or error first.
    std::shared_ptr<test::CallOutcome<int>> enqueue(QList<LocalExportEnqueueItem> items, const QString& quality,
                                                    const QString& format = QStringLiteral("JPEG"))
    {
        return run(queue->enqueueBatchAndStart(QStringLiteral("addon_upscale"), format, items, quality, out));
    }
    QStringList written() const { return QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    int posts4k() { return int(service().requestsTo(QStringLiteral("file-streaming/export/v2")).size()); }
    // The tracker's reports count as well, since it may still be saving after the pump has
    // stopped. A 4K job whose process is still running on the server does not prevent idleness,
    // which lets tests wait for "submitted and waiting".
    bool idle() { return !queue->pumpRunning() && tracker->reportsInProgress() == 0; }
    // The server process of the job (by list position), once registered.
    QString processOf(int index) const { return queue->jobs.at(index)->trimmedProcessId(); }

    QString out;
    // Slots for 4K jobs; local jobs run one at a time whatever its value.
    int limit = 3;
    CountingPsd psd;
    std::function<QCoro::Task<bool>(ImageModelPtr)> prepare;
    AddonLocalExportQueueController* queue = nullptr;
    QHash<QString, LocalExportJobPtr> finished;
    // Not reset between batches by the fixture; a test that measures a later batch sets it back to
    // zero first.
    int maxLocalRunning = 0;
    QStringList queueLog;
};

TEST_F(ExportQueueTest, BlankSourcesAreDroppedAndAllBlankAddsNothing)
{
    auto none = enqueue({item(QStringLiteral("  "), QStringLiteral("a")), item(QString(), QStringLiteral("b"))},
                        QStringLiteral("HD"));
    ASSERT_TRUE(none->value);
    EXPECT_EQ(*none->value, 0);
    EXPECT_TRUE(queue->jobs.isEmpty());
    EXPECT_FALSE(queue->pumpRunning());
    EXPECT_TRUE(service().requestsTo(QStringLiteral("file-streaming/export/v2/create")).isEmpty());
    // No pump run has ended and none is running, so a batch of blanks does not even start the
    // pump.
    EXPECT_EQ(queue->pumpRunsEnded(), 0);

    const QString url = picture(QStringLiteral("one.jpg"));
    // The blank source is dropped before positions are given out, so the second item becomes
    // number 1 of 2 and, having no name, "export_1". The blank in front of its address is trimmed.
    auto added = enqueue({item(QStringLiteral(" "), QStringLiteral("x")), item(QStringLiteral(" ") + url, QString()),
                          item(url, QStringLiteral("second"))},
                         QStringLiteral("HD"));
    ASSERT_TRUE(added->value);
    EXPECT_EQ(*added->value, 2);
    ASSERT_EQ(queue->jobs.size(), 2);
    const LocalExportJobPtr first = queue->jobs.at(0);
    EXPECT_TRUE(first->id.startsWith(QStringLiteral("local_export_")));
    EXPECT_EQ(first->sourceUrl, url);
    EXPECT_EQ(first->fileName, QStringLiteral("export_1")) << "an empty name takes its position among the kept";
    EXPECT_EQ(first->batchIndex, 1);
    EXPECT_EQ(first->batchTotal, 2);
    EXPECT_EQ(queue->jobs.at(1)->fileName, QStringLiteral("second"));
    EXPECT_TRUE(service().requestsTo(QStringLiteral("file-streaming/export/v2/create")).isEmpty())
        << "no item has a file id: nothing to register";
    // The downloads are waited for even though the checks are done, so the test ends with no work
    // under way.
    ASSERT_TRUE(settle([&] { return finished.size() == 2 && idle(); }));
}

TEST_F(ExportQueueTest, ASecondNamelessItemIsExportTwo)
{
    const QString url = picture(QStringLiteral("two.jpg"));
    auto added = enqueue({item(url, QStringLiteral("first")), item(url, QString())}, QStringLiteral("HD"));
    ASSERT_TRUE(added->value);
    ASSERT_EQ(queue->jobs.size(), 2);
    // The number is the item's position in the batch, not a count of the nameless ones, which
    // would have given "export_1".
    EXPECT_EQ(queue->jobs.at(1)->fileName, QStringLiteral("export_2"));
    ASSERT_TRUE(settle([&] { return finished.size() == 2 && idle(); }));
}

TEST_F(ExportQueueTest, ALocalBatchIsRegisteredFirstAndARefusalAddsNoJob)
{
    // Larger than the HD size, so that the saved file shows whether it was scaled down.
    const QString url = picture(QStringLiteral("reg.jpg"), {4000, 3000});
    // One item has a file id with blanks around it and one has none. The first must be registered
    // as "f-1" and the second left out of the registration, yet both become jobs.
    auto added =
        enqueue({item(url, QStringLiteral("reg"), QStringLiteral(" f-1 ")), item(url, QStringLiteral("plain"))},
                QStringLiteral("HD"));
    ASSERT_TRUE(added->value) << added->serviceError().toStdString();
    EXPECT_EQ(*added->value, 2);
    ASSERT_EQ(state().exportBatches.size(), 1);
    const auto& batch = state().exportBatches.at(0);
    ASSERT_EQ(batch.items.size(), 1) << "only items with a file id are registered";
    EXPECT_EQ(batch.items.at(0).toObject().value("file_id").toString(), QStringLiteral("f-1"));
    EXPECT_EQ(batch.items.at(0).toObject().value("image_url").toString(), url);
    EXPECT_TRUE(state().processes().isEmpty()) << "a local batch starts no server process";

    ASSERT_TRUE(settle([&] { return finished.size() == 2 && idle(); }));
    for (const LocalExportJobPtr& job : finished) {
        EXPECT_EQ(job->status.value(), Status::success);
        ASSERT_TRUE(job->savedPath.value());
        // The factor is 1920 / 4000 = 0.48, and 3000 * 0.48 = 1440, so the proportions are kept.
        EXPECT_EQ(QImageReader(*job->savedPath.value()).size(), QSize(1920, 1440));
    }
    EXPECT_EQ(written(), (QStringList{QStringLiteral("plain.jpg"), QStringLiteral("reg.jpg")}));
    // Two jobs were queued together, so a maximum of one shows that the second waited for the
    // first.
    EXPECT_EQ(maxLocalRunning, 1);

    // The daily limit refuses the next registration: the caller gets the
    // error and no job is added.
    state().exports.used = state().exports.limit;
    const qsizetype before = queue->jobs.size();
    auto refused = enqueue({item(url, QStringLiteral("late"), QStringLiteral("f-2"))}, QStringLiteral("2K"));
    // A refusal reaches the caller as an error, not as a count of zero, which stands for a batch
    // of blank sources.
    ASSERT_TRUE(refused->error);
    EXPECT_FALSE(refused->value);
    EXPECT_EQ(queue->jobs.size(), before);
    EXPECT_TRUE(queueLog.join('\n').contains(QStringLiteral("--- [EXPORT QUEUE API V2 ERROR] --- ")));
}

// Closing the queue while the batch registration is on its way ends the
// call with it: the registration is the queue's request, nothing resumes
// into the closed queue and no job is added.
TEST_F(ExportQueueTest, AQueueClosedDuringTheBatchRegistrationEndsTheCallAndAddsNoJob)
{
    const QString url = picture(QStringLiteral("closing.jpg"));
    service().setStalled(QStringLiteral("file-streaming/export/v2/create"));
    // Started without waiting for its end, because the call hangs on the held answer until the
    // queue is closed.
    auto added = start(queue->enqueueBatchAndStart(QStringLiteral("addon_upscale"), QStringLiteral("JPEG"),
                                                   {item(url, QStringLiteral("closing"), QStringLiteral("f-9"))},
                                                   QStringLiteral("HD"), out));
    // The close must come after the request has reached the service; earlier, it would test a call
    // that had not begun to register.
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    // Closing does not remove the queue from the container, so the object can still be examined
    // below and TearDown removes it as usual.
    queue->close();
    ASSERT_TRUE(settle([&] { return added->done; })) << "the call ends with the queue";
    EXPECT_TRUE(added->errorAs<CancelledError>());
    EXPECT_FALSE(added->value);
    EXPECT_TRUE(queue->jobs.values().isEmpty());
    EXPECT_FALSE(queue->pumpRunning());
}

// A queue built over a container of its own registers its batches through
// the file repository of that container, not of the program's one.
TEST_F(ExportQueueTest, AQueueOverItsOwnContainerRegistersThroughItsRepository)
{
    // With the program's repository gone, a queue that reached for it would fail instead of
    // passing unnoticed.
    ServiceContainer::instance().remove<FileRepository>();
    ServiceContainer local;
    local.put(new FileRepository(*client), true);
    AddonLocalExportQueueController::Options options;
    options.maxConcurrent = [] { return 1; };
    options.log = [this](const QString& line) { queueLog.append(line); };
    auto* own = local.put(new AddonLocalExportQueueController(local, std::move(options)), true);
    const QString url = picture(QStringLiteral("own.jpg"));
    auto added = run(own->enqueueBatchAndStart(QStringLiteral("addon_upscale"), QStringLiteral("JPEG"),
                                               {item(url, QStringLiteral("own"), QStringLiteral("f-own"))},
                                               QStringLiteral("HD"), out));
    ASSERT_TRUE(added->value) << added->serviceError().toStdString();
    EXPECT_EQ(*added->value, 1);
    ASSERT_EQ(state().exportBatches.size(), 1);
    EXPECT_EQ(state().exportBatches.at(0).items.at(0).toObject().value("file_id").toString(), QStringLiteral("f-own"));
    // The local container dies at the end of the test, so its queue has to finish the download
    // before that.
    ASSERT_TRUE(settle([&] { return !own->pumpRunning() && own->jobs.at(0)->status.value() == Status::success; }));
    // Puts the program's container back to the state SetUp left it in, which the fixture's
    // TearDown works from.
    ServiceContainer::instance().put(new FileRepository(*client), true);
}

// Its container holds no file repository: the batch fails there and then,
// without borrowing the program's repository.
TEST_F(ExportQueueTest, AQueueOverAContainerWithoutARepositoryRegistersNothing)
{
    // The failure below means something only while the program has a repository that could have
    // been borrowed.
    ASSERT_TRUE(ServiceContainer::instance().isRegistered<FileRepository>());
    ServiceContainer local;
    AddonLocalExportQueueController::Options options;
    options.maxConcurrent = [] { return 1; };
    options.log = [this](const QString& line) { queueLog.append(line); };
    auto* own = local.put(new AddonLocalExportQueueController(local, std::move(options)), true);
    const QString url = picture(QStringLiteral("own.jpg"));
    auto added = run(own->enqueueBatchAndStart(QStringLiteral("addon_upscale"), QStringLiteral("JPEG"),
                                               {item(url, QStringLiteral("own"), QStringLiteral("f-own"))},
                                               QStringLiteral("HD"), out));
    ASSERT_TRUE(added->done);
    EXPECT_TRUE(added->error);
    EXPECT_FALSE(added->value);
    EXPECT_TRUE(state().exportBatches.isEmpty());
    EXPECT_TRUE(own->jobs.values().isEmpty());
    // The queue goes on the next turn of the loop: what it posted runs while
    // its container is still there.
    local.clear();
    // Ordinary posted calls run first, then the deferred deletions. Those are asked for by type
    // because a plain sendPostedEvents can hold them back when no event loop turns around them.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ExportQueueTest, FiveFourKJobsWithALimitOfThreeAndLocalJobsOneAtATime)
{
    const QString url = picture(QStringLiteral("k.jpg"));
    // These take the list positions 0 to 4 and the local jobs 5 to 7, which the checks by index
    // below depend on.
    QList<LocalExportEnqueueItem> fourK;
    for (int i = 1; i <= 5; ++i)
        fourK.append(item(url, QStringLiteral("k%1").arg(i), QStringLiteral("file-%1").arg(i)));
    ASSERT_EQ(*enqueue(fourK, QStringLiteral("4K"))->value, 5);
    auto locals =
        enqueue({item(url, QStringLiteral("l1")), item(url, QStringLiteral("l2")), item(url, QStringLiteral("l3"))},
                QStringLiteral("HD"));
    ASSERT_EQ(*locals->value, 3);
    // The three finished jobs are the local ones: no server process has been completed yet, so no
    // 4K job can have ended.
    ASSERT_TRUE(settle([&] { return finished.size() == 3 && idle(); }));
    EXPECT_EQ(posts4k(), 3) << "three slots";
    EXPECT_EQ(maxLocalRunning, 1);
    EXPECT_EQ(written().size(), 3);
    EXPECT_EQ(tracker->countExport4kJobsInFlight(), 3);
    // A job enters this map when its process id is known, so the fourth and fifth are missing from
    // it.
    EXPECT_EQ(queue->_jobIdByProcessId.size(), 3);
    EXPECT_EQ(queue->jobs.at(3)->status.value(), Status::queued);
    // Of the five unfinished jobs three are registered with the tracker and two wait. This count
    // takes the two, while the badge adds the tracker's three and shows five.
    EXPECT_EQ(queue->processingCount(), 2) << "the registered ones are the tracker's";
    EXPECT_EQ(queue->exportProcessingCountForBadge(), 5);
    EXPECT_TRUE(queue->hasActiveWork());
    EXPECT_EQ(queue->buildTaskManagerRows().size(), 5) << "three local successes and two queued 4K jobs";

    // One server process ends: the tracker writes its file and calls the
    // queue back, which frees a slot for the fourth.
    const QString firstProcess = processOf(0);
    // The ids are read before the process ends, because the job then leaves the list and position
    // 0 belongs to another one.
    const QString firstJob = queue->jobs.at(0)->id;
    state().completeProcess(firstProcess);
    ASSERT_TRUE(settle([&] { return posts4k() == 4 && idle(); })) << queueLog.join('\n').toStdString();
    ASSERT_TRUE(finished.contains(firstJob));
    EXPECT_EQ(finished.value(firstJob)->status.value(), Status::success);
    EXPECT_TRUE(QFileInfo(finished.value(firstJob)->savedPath.value().value_or(QString())).isFile());
    EXPECT_FALSE(queue->jobById(firstJob)) << "a finished 4K job leaves the list";
    int waiting = 0;
    for (const LocalExportJobPtr& job : queue->jobs.values())
        if (job->is4k() && job->status.value() == Status::queued)
            ++waiting;
    EXPECT_EQ(waiting, 1) << "the fifth still waits";
    // One process ended and the fourth job took its slot, so the number in flight is three again.
    EXPECT_EQ(tracker->countExport4kJobsInFlight(), 3);
}

TEST_F(ExportQueueTest, AProcessThatEndedWhileTheHandlerWasAwayIsReconciled)
{
    const QString url = picture(QStringLiteral("o.jpg"));
    ASSERT_EQ(*enqueue({item(url, QStringLiteral("orphan"), QStringLiteral("file-o"))}, QStringLiteral("4K"))->value,
              1);
    // The process id has to be there before the handler is taken away; it is what links the job to
    // the process that ends unseen.
    ASSERT_TRUE(settle([&] { return idle() && queue->jobs.size() == 1 && !processOf(0).isEmpty(); }));
    const QString jobId = queue->jobs.at(0)->id;
    const QString processId = processOf(0);
    tracker->onExport4kProcessTerminal = nullptr; // as if it had never been wired
    state().completeProcess(processId);
    // Waits until the tracker has the final status and has finished saving. Resuming earlier could
    // find a process whose file is not yet recorded, and a success without a file counts as a
    // failure.
    ASSERT_TRUE(settle([&] {
        const ProcessStatePtr s = stateOf(processId);
        return s && s->terminalStatus.hasValue() && !tracker->isSavingExport4k(processId) &&
               tracker->reportsInProgress() == 0;
    }));
    EXPECT_TRUE(queue->jobById(jobId)) << "nobody told the queue";
    // Nobody will report this process again, so the resume itself has to compare the listed jobs
    // with what the tracker knows and settle those that have ended.
    queue->ensureWiredAndResumePump();
    ASSERT_TRUE(settle([&] { return finished.contains(jobId) && idle(); }));
    EXPECT_EQ(finished.value(jobId)->status.value(), Status::success);
    EXPECT_FALSE(queue->jobById(jobId));
    EXPECT_TRUE(bool(tracker->onExport4kProcessTerminal)) << "the resume wires the handler";
}

TEST_F(ExportQueueTest, ALocalJobDismissedDuringAStalledDownloadIsCancelledAndWritesNothing)
{
    const QString url = picture(QStringLiteral("stall.jpg"));
    // The service names its paths without the leading slash, so the first character is cut off.
    service().setStalled(QUrl(url).path().mid(1));
    ASSERT_EQ(*enqueue({item(url, QStringLiteral("stalled"))}, QStringLiteral("HD"))->value, 1);
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    const LocalExportJobPtr job = queue->jobs.at(0);
    EXPECT_EQ(job->status.value(), Status::exporting);
    // For a running local job this asks for a stop. The job ends on its own path, which is why the
    // status is checked after the wait and not here.
    queue->removeById(job->id);
    ASSERT_TRUE(settle([&] { return finished.contains(job->id) && idle(); }));
    EXPECT_EQ(job->status.value(), Status::cancelled);
    EXPECT_FALSE(job->savedPath.value());
    // The stop flag concerned this job alone; left set, it would cancel the next local job as
    // well.
    EXPECT_FALSE(queue->stopCurrentLocal());
    EXPECT_TRUE(written().isEmpty());
    // A cancelled local job stays in the list and is shown under the failed tab.
    EXPECT_EQ(queue->buildTaskManagerRows().at(0).tab, ApplyQueueTab::failed);
}

TEST_F(ExportQueueTest, CancelAllWithoutALocalJobLeavesTheNextBatchRunning)
{
    // With nothing running there is no job whose end would clear the flags, so the call has to
    // leave them clear itself. A flag left behind would stop the batch enqueued next.
    ASSERT_FALSE(run(queue->cancelAllActive())->error);
    EXPECT_FALSE(queue->stopCurrentLocal());
    EXPECT_FALSE(queue->cancellingAll());
    const QString url = picture(QStringLiteral("after.jpg"));
    ASSERT_EQ(*enqueue({item(url, QStringLiteral("after"))}, QStringLiteral("SD"))->value, 1);
    ASSERT_TRUE(settle([&] { return finished.size() == 1 && idle(); }));
    EXPECT_EQ(finished.begin().value()->status.value(), Status::success);
    EXPECT_EQ(written(), QStringList{QStringLiteral("after.jpg")});
}

TEST_F(ExportQueueTest, ServerReadyWithoutAFileIdFailsWithoutPreparing)
{
    int prepared = 0;
    prepare = [&](ImageModelPtr) -> QCoro::Task<bool> {
        ++prepared;
        co_return true;
    };
    // The queue is built anew so that it takes up the prepare hook just set.
    TearDown();
    SetUp();
    LocalExportEnqueueItem it = item(picture(QStringLiteral("r.jpg")), QStringLiteral("ready"));
    // Marked as ready although it has no file id. The item's own flag decides here: the hook is
    // not called even though isServerReady answers no, and the job fails before a submission is
    // made.
    it.serverReady = true;
    ASSERT_EQ(*enqueue({it}, QStringLiteral("4K"))->value, 1);
    ASSERT_TRUE(settle([&] { return finished.size() == 1 && idle(); }));
    const LocalExportJobPtr job = finished.begin().value();
    EXPECT_EQ(job->status.value(), Status::failed);
    EXPECT_EQ(job->errorMessage.value(), std::optional<QString>(t().export_().fourKMissingFileId()));
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(posts4k(), 0);
}

TEST_F(ExportQueueTest, ALocalExportOfAnUnreadablePictureFailsTheJobWithItsText)
{
    // The download itself succeeds and claims to be a JPEG, so the failure comes from decoding the
    // bytes.
    const QString junk = media().publish(QStringLiteral("junk.jpg"), "this is no picture", "image/jpeg").toString();
    ASSERT_EQ(*enqueue({item(junk, QStringLiteral("junk"))}, QStringLiteral("HD"))->value, 1);
    ASSERT_TRUE(settle([&] { return finished.size() == 1 && idle(); }));
    const LocalExportJobPtr job = finished.begin().value();
    EXPECT_EQ(job->status.value(), Status::failed);
    EXPECT_EQ(job->errorMessage.value(),
              std::optional<QString>(QStringLiteral("Exception: ") + t().export_().cannotReadToSave()));
    EXPECT_EQ(written(), QStringList{});
}

TEST_F(ExportQueueTest, ARefusedFourKSubmissionFailsTheJobWithItsText)
{
    struct Case {
        QJsonObject answer;
        QString shown;
    };
    // Both answers come with HTTP status 200, so the refusal has to be read from the body: once a
    // message, shown without its outer blanks, and once a success that lists no result.
    const QList<Case> cases = {
        {QJsonObject{{"success", false}, {"message", " Hết lượt "}}, QStringLiteral("Exception: Hết lượt")},
        {QJsonObject{{"success", true}, {"results", QJsonArray{}}},
         QStringLiteral("Exception: ") + t().export_().fourKNoResult()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // The job of the round before would satisfy the wait for one finished job and be checked
        // in place of the new one.
        finished.clear();
        // The scripted answer is used for one request, so it is set again in each round.
        service().script(QStringLiteral("file-streaming/export/v2"), 200, c.answer, 1);
        ASSERT_EQ(*enqueue({item(picture(QStringLiteral("k.jpg")), QStringLiteral("k"), QStringLiteral("file-k"))},
                           QStringLiteral("4K"))
                       ->value,
                  1);
        ASSERT_TRUE(settle([&] { return finished.size() == 1 && idle(); }));
        const LocalExportJobPtr job = finished.begin().value();
        EXPECT_EQ(job->status.value(), Status::failed);
        EXPECT_EQ(job->errorMessage.value(), std::optional<QString>(c.shown));
        EXPECT_TRUE(job->trimmedProcessId().isEmpty());
    }
}

TEST_F(ExportQueueTest, AFourKJobDismissedWhileBeingPreparedIsCancelledOnTheServer)
{
    // Holds the preparation open until the test completes it, which leaves time to dismiss the job
    // in between. The hook keeps its own share of the gate.
    auto gate = std::make_shared<Completer<bool>>();
    ImageModelPtr preparedImage;
    prepare = [&, gate](ImageModelPtr image) -> QCoro::Task<bool> {
        preparedImage = image;
        auto waiting = gate->future();
        const bool ok = co_await waiting;
        // The file id appears once the gate has opened, so the dismissal comes before anything
        // could be submitted.
        image->fileId = QStringLiteral("file-late");
        co_return ok;
    };
    TearDown();
    SetUp();
    ASSERT_EQ(
        *enqueue({item(picture(QStringLiteral("d.jpg")), QStringLiteral("dismissed"))}, QStringLiteral("4K"))->value,
        1);
    ASSERT_TRUE(settle([&] { return bool(preparedImage); }));
    const LocalExportJobPtr job = queue->jobs.at(0);
    queue->removeById(job->id);
    EXPECT_EQ(job->status.value(), Status::exporting) << "a submission under way is not cut off";
    gate->complete(true);
    // The order is dismissal, file id, submission, process id, cancel. The process has to be on
    // the server before its id can be read below.
    ASSERT_TRUE(settle([&] { return finished.contains(job->id) && idle() && !state().processes().isEmpty(); }));
    EXPECT_EQ(job->status.value(), Status::cancelled);
    // The submission goes out in spite of the dismissal. The cancel request needs a process id,
    // and that comes with the answer to the submission.
    EXPECT_EQ(posts4k(), 1);
    const QString processId = state().processes().value(0).id;
    ASSERT_TRUE(settle([&] {
        const ProcessStatePtr s = stateOf(processId);
        return s && s->terminalStatus.value() == std::optional<QString>(QStringLiteral("cancelled"));
    })) << "the started process is cancelled once its id arrived";
    EXPECT_FALSE(service().requestsTo(QStringLiteral("proceed/") + processId + QStringLiteral("/cancel")).isEmpty());
    // The job is finished, so no entry may remain that would link a later report of this process
    // to it.
    EXPECT_TRUE(queue->_jobIdByProcessId.isEmpty());
}

TEST_F(ExportQueueTest, AFourKSuccessWithoutASavedFileIsAFailure)
{
    LocalExportEnqueueItem it =
        item(picture(QStringLiteral("n.jpg")), QStringLiteral("nosave"), QStringLiteral("file-n"));
    // With a PSD asked for, the empty call list below shows that the failure held it back, not
    // that none was wanted.
    it.includePsd = true;
    ASSERT_EQ(*enqueue({it}, QStringLiteral("4K"))->value, 1);
    ASSERT_TRUE(settle([&] { return idle() && !processOf(0).isEmpty(); }));
    const LocalExportJobPtr job = queue->jobs.at(0);
    const QString processId = processOf(0);
    // The tracker reports success but recorded no file.
    stateOf(processId)->terminalStatus.set(QStringLiteral("success"));
    // Called directly in place of the tracker, whose own way to success would have saved a file
    // first.
    queue->_onExport4kProcessTerminal(processId);
    EXPECT_EQ(job->status.value(), Status::failed);
    EXPECT_EQ(job->errorMessage.value(), std::optional<QString>(QStringLiteral("processingComplete.export4kFailed")));
    EXPECT_FALSE(job->savedPath.value());
    EXPECT_TRUE(psd.calls.isEmpty());
    // A failed 4K job leaves the list just like a successful one.
    EXPECT_FALSE(queue->jobById(job->id));
    ASSERT_TRUE(settle([&] { return idle(); }));
}

TEST_F(ExportQueueTest, ATerminalCallForAnUnknownProcessOnlyRunsThePump)
{
    // Runs are counted, not looked at while under way, because a run with nothing to do may be
    // over before the test can see it.
    const int before = queue->pumpRunsEnded();
    queue->_onExport4kProcessTerminal(QStringLiteral("  nobody  "));
    ASSERT_TRUE(settle([&] { return queue->pumpRunsEnded() == before + 1; }));
    EXPECT_TRUE(queue->jobs.isEmpty());
}

TEST_F(ExportQueueTest, TheSessionResetEmptiesListMapAndFlags)
{
    const QString url = picture(QStringLiteral("s.jpg"));
    ASSERT_EQ(*enqueue({item(url, QStringLiteral("r1"), QStringLiteral("file-r1")),
                        item(url, QStringLiteral("r2"), QStringLiteral("file-r2"))},
                       QStringLiteral("4K"))
                   ->value,
              2);
    ASSERT_TRUE(settle([&] { return idle() && queue->_jobIdByProcessId.size() == 2; }));
    // Copied before the reset, which empties the map; the ids are needed afterwards to look up the
    // processes.
    const QStringList processIds = queue->_jobIdByProcessId.keys();
    // Holds the first local download, so the reset meets four jobs in three states: two registered
    // 4K jobs, a local one exporting and a local one waiting.
    service().setStalled(QUrl(url).path().mid(1));
    ASSERT_EQ(*enqueue({item(url, QStringLiteral("local")), item(url, QStringLiteral("waiting"))}, QStringLiteral("HD"))
                   ->value,
              2);
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    // These shared pointers keep the jobs alive once the list is empty, so their final status can
    // still be read.
    const QList<LocalExportJobPtr> jobs = queue->jobs.values();

    ASSERT_FALSE(run(queue->resetSession())->error);
    EXPECT_TRUE(queue->jobs.isEmpty());
    EXPECT_TRUE(queue->_jobIdByProcessId.isEmpty());
    EXPECT_FALSE(queue->pumpAgain());
    EXPECT_FALSE(queue->stopCurrentLocal());
    EXPECT_FALSE(queue->cancellingAll());
    for (const LocalExportJobPtr& job : jobs)
        EXPECT_EQ(job->status.value(), Status::cancelled) << job->fileName.toStdString();
    // Clearing the list is not enough: the processes on the server have to be cancelled as well,
    // or they would go on without a job.
    for (const QString& id : processIds)
        EXPECT_EQ(stateOf(id)->terminalStatus.value(), std::optional<QString>(QStringLiteral("cancelled")));
    EXPECT_FALSE(queue->hasActiveWork());
    // The pump may still be winding down when the reset returns; its end is awaited before the
    // folder is checked, so that a late write would be seen.
    ASSERT_TRUE(settle([&] { return !queue->pumpRunning(); }));
    EXPECT_TRUE(written().isEmpty()) << "the stalled local export writes nothing";

    // The next session's exports run, one at a time, with nothing of the
    // last one left.
    maxLocalRunning = 0;
    finished.clear();
    // A new picture, because the path of the old one is still held at the service until TearDown
    // releases it.
    const QString fresh = picture(QStringLiteral("fresh.jpg"));
    ASSERT_EQ(
        *enqueue({item(fresh, QStringLiteral("fresh1")), item(fresh, QStringLiteral("fresh2"))}, QStringLiteral("HD"))
             ->value,
        2);
    ASSERT_TRUE(settle([&] { return finished.size() == 2 && idle(); }));
    EXPECT_EQ(written(), (QStringList{QStringLiteral("fresh1.jpg"), QStringLiteral("fresh2.jpg")}));
    EXPECT_EQ(maxLocalRunning, 1);
}

TEST_F(ExportQueueTest, EndToEndAFourKJobBecomesAFileInItsFolder)
{
    const QString fileId = uploadedFileId();
    const auto* file = state().file(fileId);
    ASSERT_TRUE(file);
    LocalExportEnqueueItem it = item(state().fileUrl(*file), QStringLiteral("poster"), fileId);
    it.includePsd = true;
    ASSERT_EQ(*enqueue({it}, QStringLiteral("4K"), QStringLiteral("PNG"))->value, 1);
    ASSERT_TRUE(settle([&] { return idle() && !processOf(0).isEmpty(); }));
    const QString jobId = queue->jobs.at(0)->id;
    EXPECT_TRUE(queue->buildTaskManagerRows().isEmpty()) << "the tracker shows a registered 4K job";
    state().completeProcess(processOf(0));
    // The PSD call is part of the condition, because it need not have been made by the time the
    // job is reported as finished.
    ASSERT_TRUE(settle([&] { return finished.contains(jobId) && idle() && !psd.calls.isEmpty(); }));
    const LocalExportJobPtr job = finished.value(jobId);
    EXPECT_EQ(job->status.value(), Status::success);
    EXPECT_EQ(job->savedPath.value(), std::optional<QString>(QDir(out).filePath(QStringLiteral("poster.png"))));
    EXPECT_EQ(written(), QStringList{QStringLiteral("poster.png")});
    EXPECT_FALSE(QImageReader(QDir(out).filePath(QStringLiteral("poster.png"))).size().isEmpty());
    ASSERT_EQ(psd.calls.size(), 1);
    // The PSD goes next to the saved picture under the same base name: "poster.png" gives
    // "poster.psd".
    EXPECT_EQ(psd.calls.at(0).second, QDir(out).filePath(QStringLiteral("poster.psd")));
    EXPECT_FALSE(queue->hasActiveWork());
}

// The 4K job of a picture the user fed from disk: the job itself only knows
// the service's copy, and the saved list still knows the local file. The PSD
// is built over that local original.
TEST_F(ExportQueueTest, AFourKJobFindsItsLocalOriginalInTheSavedLists)
{
    KeyValueStore kv;
    ASSERT_TRUE(kv.open(folder.filePath(QStringLiteral("kv"))));
    SavedAddonImagesStore::setStore(&kv);
    // The store is used through a pointer to the local kv. The guard is declared after kv and so
    // runs before kv is destroyed; it also drops the cache, which would carry this picture into
    // later tests.
    const auto restore = qScopeGuard([] {
        SavedAddonImagesStore::setStore(nullptr);
        SavedAddonImagesStore::resetCache();
    });
    const QString fileId = uploadedFileId();
    const auto* file = state().file(fileId);
    ASSERT_TRUE(file);
    const QString local = folder.filePath(QStringLiteral("poster-original.jpg"));
    ASSERT_TRUE(test::quadrants({64, 48}, false).save(local));
    // The file id is what the saved picture and the queued item have in common; the uuid and the
    // name differ from those of the job.
    ImageModelPtr fed = ImageModel::create(QStringLiteral("fed-uuid"), fileId, QStringLiteral("poster-original.jpg"));
    fed->originalFullPath = local;
    fed->fullPath = local;
    SavedAddonImagesStore::saveImage(QStringLiteral("upscale"), fed);

    LocalExportEnqueueItem it = item(state().fileUrl(*file), QStringLiteral("poster"), fileId);
    it.includePsd = true;
    ASSERT_EQ(*enqueue({it}, QStringLiteral("4K"), QStringLiteral("PNG"))->value, 1);
    ASSERT_TRUE(settle([&] { return idle() && !processOf(0).isEmpty(); }));
    state().completeProcess(processOf(0));
    ASSERT_TRUE(settle([&] { return idle() && !psd.calls.isEmpty(); }));
    ASSERT_EQ(psd.originals.size(), 1);
    EXPECT_EQ(psd.originals.at(0), local);
}
} // namespace

namespace {

TEST_F(ExportQueueTest, TheHandlerIsWiredAtInitAndOnlyItsOwnIsClearedAtClose)
{
    // The wiring is a queued call, so it happens once the event loop has turned, not in the
    // constructor.
    ASSERT_TRUE(settle([&] { return bool(tracker->onExport4kProcessTerminal); })) << "wired by a queued call at init";
    ServiceContainer::instance().remove<AddonLocalExportQueueController>();
    // Tells TearDown that there is no queue left to wait for or remove.
    queue = nullptr;
    EXPECT_FALSE(tracker->onExport4kProcessTerminal) << "a closed queue leaves the slot empty";

    // A handler somebody else installed stays when a queue closes.
    AddonLocalExportQueueController::Options options;
    options.tracker = [this] { return tracker; };
    auto* second = new AddonLocalExportQueueController(ServiceContainer::instance(), std::move(options));
    ServiceContainer::instance().put(second, true);
    ASSERT_TRUE(settle([&] { return bool(tracker->onExport4kProcessTerminal); }));
    int otherCalls = 0;
    tracker->onExport4kProcessTerminal = [&](const QString&) { ++otherCalls; };
    // The property marks whose handler is in the slot. Emptying it makes the handler foreign to
    // the queue, which must then leave it in place when it closes.
    tracker->setProperty("exportTerminalOwner", QVariant());
    ServiceContainer::instance().remove<AddonLocalExportQueueController>();
    ASSERT_TRUE(bool(tracker->onExport4kProcessTerminal));
    tracker->onExport4kProcessTerminal(QStringLiteral("p"));
    EXPECT_EQ(otherCalls, 1);
    // The handler refers to the local otherCalls, so it must not stay in the tracker after the
    // test returns.
    tracker->onExport4kProcessTerminal = nullptr;
}

} // namespace
