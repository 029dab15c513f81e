// Cancelling add-on processes (one, all, at sign-out) and the file
// watchdog that cancels a process or drops a queued image whose file
// vanished, each once.
#include "core/service_container.h"
#include "data/models/image_model.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tests/support/other_service_repositories.h"
#include "tools/local_service/local_photo_service.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Sends cancels through the tracker to the local service and checks what the service received
// against what the tracker kept: the process state, the stored row and the backup polling.
// startCancel begins a cancel and hands back a flag without waiting, so a test can stall the
// request, look at the tracker in the middle of the cancel and then release an answer. The
// watchdog tests move a fake clock with tick and count requests, warnings, log lines and queue
// removals, which is where a repeated reaction to the same lost file would show.
class TrackerCancel : public TrackerTest {
protected:
    void SetUp() override
    {
        TrackerTest::SetUp();
        if (!IsSkipped())
            startTracker();
    }
    static QString cancelPath(const QString& id) { return QStringLiteral("proceed/") + id + QStringLiteral("/cancel"); }
    int cancels(const QString& id) { return int(service().requestsTo(cancelPath(id)).size()); }
    // The coroutine runs at once up to its first suspension, and the caller gets the flag while
    // the request may still be open. The flag is shared so that it lives as long as either side
    // needs it. It turns true only when cancelAddonProcess returns normally; an exception leaves
    // it false.
    std::shared_ptr<bool> startCancel(const QString& id)
    {
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing: parameters are copied into the coroutine's frame, while
        // captures would be gone with the temporary lambda once the coroutine suspends.
        [](AddonProcessManagementController* t, QString p, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            auto cancelling = t->cancelAddonProcess(p);
            co_await cancelling;
            *finished = true;
        }(tracker, id, done);
        return done;
    }
    // One watchdog run on the fake clock, to its end.
    bool tick()
    {
        // Read before the clock moves, because the run is recognised by the count rising above
        // this value; a later reading could already include it.
        const int before = tracker->fileChecksRun();
        clock.advance(AddonProcessManagementController::kFileCheckIntervalMs);
        return settle([&] { return tracker->fileChecksRun() > before && !tracker->isCheckingFiles(); });
    }
    int warnings() const { return debugCount(QStringLiteral("[ZLoaders.warningSnackBar]")); }
};

TEST_F(TrackerCancel, RunningReportsWaitOutACancelUnderWayAndASecondCancelSendsNothing)
{
    addImage(QStringLiteral("c1"));
    const QString p = startJob({QStringLiteral("c1")});
    // The stall is set before the cancel is sent, so the request arrives but gets no answer and
    // the process stays in cancelling.
    service().setStalled(cancelPath(p));
    auto done = startCancel(p);
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    EXPECT_TRUE(tracker->isCancelling(p));

    AddonResponse running;
    running.processId = p;
    running.status = QStringLiteral("processing");
    running.progress = 60;
    auto applied = run(tracker->handleProcessResult(p, running));
    ASSERT_FALSE(applied->error);
    EXPECT_TRUE(trackerLogged(QStringLiteral("Skip non-terminal update while cancel in progress for process: ") + p));
    // The report's 60 never reached the state, which still reads 0.
    EXPECT_EQ(stateOf(p)->progress.value(), 0.0);

    auto second = startCancel(p);
    // The second call returns while the first is still stalled, so it neither sends a request nor
    // waits for the first answer.
    ASSERT_TRUE(settle([&] { return *second; }));
    EXPECT_EQ(cancels(p), 1);

    service().releaseStalledWith(200, QJsonObject{{"success", true}, {"data", QJsonObject{{"status", "cancelled"}}}});
    ASSERT_TRUE(settle([&] { return *done; }));
    EXPECT_FALSE(tracker->isCancelling(p));
    EXPECT_EQ(stateOf(p)->terminalStatus.value(), std::optional<QString>(QStringLiteral("cancelled")));
    EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("cancelled")));
    EXPECT_FALSE(polling->isPolling(p));

    // An ended process is not cancelled again.
    auto third = startCancel(p);
    ASSERT_TRUE(settle([&] { return *third; }));
    EXPECT_EQ(cancels(p), 1);
}

// A tracker that closes while a cancel is on its way ends the cancel with
// it: the request is the tracker's, and nothing after it runs on the
// closed tracker (the row is not marked).
TEST_F(TrackerCancel, ACancelUnderWayEndsWithTheClosedTracker)
{
    addImage(QStringLiteral("c9"));
    const QString p = startJob({QStringLiteral("c9")});
    service().setStalled(cancelPath(p));
    // Begun with start and not with startCancel because the exception itself is checked below;
    // startCancel's flag would merely stay false.
    auto cancelling = start([](AddonProcessManagementController* t, QString id) -> QCoro::Task<bool> {
        auto sending = t->cancelAddonProcess(id);
        co_await sending;
        co_return true;
    }(tracker, p));
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    tracker->close();
    ASSERT_TRUE(settle([&] { return cancelling->done; })) << "the cancel ends with the tracker";
    EXPECT_TRUE(cancelling->errorAs<CancelledError>());
    service().releaseStalledWith(200, QJsonObject{{"success", true}, {"data", QJsonObject{{"status", "cancelled"}}}});
    EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("pending")));
    EXPECT_FALSE(stateOf(p)->terminalStatus.value());
}

// A tracker built in a container of its own cancels with that container's
// AI calls; the program's (of a service that is not there) are not made.
TEST_F(TrackerCancel, ATrackerOfALocalContainerCancelsWithItsAiCalls)
{
    OtherServiceRepositories elsewhere;
    // The program's container now holds the repositories of another service, so a tracker that
    // looked there would leave the cancel count on the local service at 0.
    elsewhere.registerIn(ServiceContainer::instance());
    ServiceContainer local;
    local.lazyPutShared<AiRepository>([this] { return ai.get(); });
    local.lazyPutShared<RabbitMQHandlerService>([this] { return handler; });
    auto* own = local.put(new AddonDetailController(local), true);
    own->workspaceImages.assign({ImageModel::create(QStringLiteral("l1"))});
    auto* localTracker = local.put(new AddonProcessManagementController(local, processes.get()), true);
    AddonProcessManagementController::NewProcess process;
    // No process with this id was started on the service. The test counts the cancel request that
    // arrives and does not look at its outcome.
    process.processId = QStringLiteral("p-local-cancel");
    process.serviceName = QStringLiteral("portrait");
    process.status = QStringLiteral("pending");
    process.imageUuids = {QStringLiteral("l1")};
    process.polling = false;
    auto created = start([](AddonProcessManagementController* t, AddonProcessManagementController::NewProcess p)
                             -> QCoro::Task<bool> {
        auto creating = t->createProcess(p);
        co_await creating;
        co_return true;
    }(localTracker, process));
    ASSERT_TRUE(settle([&] { return created->done; }));
    auto cancelled = start([](AddonProcessManagementController* t, QString id) -> QCoro::Task<bool> {
        auto sending = t->cancelAddonProcess(id);
        co_await sending;
        co_return true;
    }(localTracker, process.processId));
    ASSERT_TRUE(settle([&] { return cancelled->done; }));
    EXPECT_EQ(cancels(process.processId), 1) << "the cancel reached the local service";
    local.clear();
}

TEST_F(TrackerCancel, ARefusedCancelLeavesTheProcessRunning)
{
    addImage(QStringLiteral("c2"));
    // Its first backup poll is held: an answer would move the process on
    // and rewrite its row, so the row keeps what registration stored.
    const QString p = startJob({QStringLiteral("c2")}, QStringLiteral("portrait"), true, {}, true);
    // The one stalled request is the poll, so the cancel below is sent while that poll is under
    // way.
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    service().failNext(cancelPath(p), 500, 500, QStringLiteral("cannot cancel"));
    auto done = startCancel(p);
    // A true flag means that the refusal did not leave cancelAddonProcess as an exception; the
    // caller learns of it from the log and from the unchanged state.
    ASSERT_TRUE(settle([&] { return *done; }));
    EXPECT_TRUE(stateOf(p)->addonStillInFlight());
    EXPECT_EQ(row(p)->status, std::optional<QString>(QStringLiteral("pending")));
    EXPECT_TRUE(polling->isPolling(p));
    EXPECT_TRUE(trackerLogged(QStringLiteral("Error cancelling process ") + p));
    // The poll fails and is armed again: the process is still followed.
    service().setStalled(statusPath(p), false);
    service().releaseStalled();
    // The poll has to end first: isPolling read during it would not show that polling was armed
    // again.
    ASSERT_TRUE(settle([&] { return polling->pollsUnderway() == 0; }));
    EXPECT_TRUE(polling->isPolling(p));
}

TEST_F(TrackerCancel, CancelAllGoesThroughEveryProcessWhenOneCancelFails)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        addImage(QStringLiteral("all-%1").arg(i));
        ids.append(startJob({QStringLiteral("all-%1").arg(i)}));
    }
    // The refused job is the middle one, so a loop that stopped at the first failure would leave
    // the third without its cancel.
    service().failNext(cancelPath(ids.at(1)), 500, 500, QStringLiteral("refused"));
    auto outcome = run(tracker->cancelAllActiveProcessesReportingFailures());
    ASSERT_TRUE(outcome->value);
    // The refusal comes back as an id in the returned list, not as an error of the call.
    EXPECT_EQ(*outcome->value, QStringList{ids.at(1)});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cancels(ids.at(i)), 1);
        // The mark is cleared for the refused process too; if it stayed, a later cancel of that
        // process would send nothing.
        EXPECT_FALSE(tracker->isCancelling(ids.at(i)));
        if (i == 1) {
            EXPECT_TRUE(stateOf(ids.at(i))->addonStillInFlight());
            continue;
        }
        EXPECT_EQ(stateOf(ids.at(i))->terminalStatus.value(), std::optional<QString>(QStringLiteral("cancelled")));
        EXPECT_EQ(row(ids.at(i))->status, std::optional<QString>(QStringLiteral("cancelled")));
        EXPECT_TRUE(tracker->hasDelayedUnsubscribe(ids.at(i)));
    }
    EXPECT_TRUE(trackerLogged(QStringLiteral("Error in cancelAllActiveProcesses: ") + ids.at(1)));
    EXPECT_EQ(tracker->addonProcessIdsInFlight(), QStringList{ids.at(1)});
}

TEST_F(TrackerCancel, TheWatchdogCancelsAProcessWhoseFileVanishedOnceAndWarnsOnce)
{
    const ImageModelPtr kept = addImage(QStringLiteral("w-kept"));
    const ImageModelPtr lost = addImage(QStringLiteral("w-lost"), QStringLiteral("holiday.png"));
    const QString p = startJob({QStringLiteral("w-kept"), QStringLiteral("w-lost")});
    // A run with both files present raises no warning, so the one counted later comes from the
    // removal.
    ASSERT_TRUE(tick());
    EXPECT_EQ(warnings(), 0);
    // Holding the cancel keeps the process in flight over the next four runs, each of which could
    // react to the missing file again.
    service().setStalled(cancelPath(p));
    ASSERT_TRUE(QFile::remove(lost->fullPath));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(tick());
    // tick waits for the file check, not for the cancel it sets off, so the request's arrival is
    // awaited separately.
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    EXPECT_EQ(cancels(p), 1) << "no second cancel while one is under way";
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(debugCount(QStringLiteral("holiday.png")), 1);
    EXPECT_EQ(trackerLogCount(QStringLiteral("Detected missing file for in-flight process: ") + lost->fullPath), 1);

    // This answer carries no status in its data, and the process still ends as cancelled: the
    // accepted request is enough.
    service().releaseStalledWith(200, QJsonObject{{"success", true}, {"data", QJsonObject{}}});
    ASSERT_TRUE(settle([&] { return stateOf(p)->terminalStatus.hasValue(); }));
    EXPECT_EQ(stateOf(p)->terminalStatus.value(), std::optional<QString>(QStringLiteral("cancelled")));
    // The file is still missing on this run, but an ended process brings no further cancel or
    // warning.
    ASSERT_TRUE(tick());
    EXPECT_EQ(cancels(p), 1);
    EXPECT_EQ(warnings(), 1);
}

TEST_F(TrackerCancel, TheWatchdogDropsAQueuedImageWhoseFileVanishedOnce)
{
    auto* queue = new FakeApplyQueue;
    // Registered under the interface the watchdog uses. The tracker has been running since SetUp,
    // so it has to look the queue up later than its own start.
    ServiceContainer::instance().put<ApplyQueueFileWatch>(queue, true);
    for (const char* uuid : {"q-a", "q-b", "q-c"}) {
        addImage(QString::fromLatin1(uuid));
        queue->items.append({QString::fromLatin1(uuid), QStringLiteral("queued ") + QString::fromLatin1(uuid)});
    }
    ASSERT_TRUE(tick());
    ASSERT_TRUE(
        QFile::remove(ImageModel::validDisplayPath(workspace->workspaceImages.values().at(1)->fullPath).value()));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tick());
    // Index 1 is q-b by the order of adding. It leaves the queue once, and the later runs find
    // only q-a and q-c, whose files exist.
    EXPECT_EQ(queue->removed, QStringList{QStringLiteral("q-b")});
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(trackerLogCount(QStringLiteral("Detected missing file in local queue item: ")), 1);
    EXPECT_EQ(queue->items.size(), 2);
}

TEST_F(TrackerCancel, APausedQueueKeepsItsImagesAndOnlyTheHeadIsWatched)
{
    auto* queue = new FakeApplyQueue;
    ServiceContainer::instance().put<ApplyQueueFileWatch>(queue, true);
    QList<ImageModelPtr> images;
    for (int i = 0; i < 4; ++i) {
        images.append(addImage(QStringLiteral("h-%1").arg(i)));
        queue->items.append({images.last()->uuid, images.last()->uuid});
    }
    // Without an account the head is the first 3 items.
    ASSERT_TRUE(QFile::remove(images.at(3)->fullPath));
    queue->paused = true;
    ASSERT_TRUE(QFile::remove(images.at(0)->fullPath));
    // Two runs pass with the file of h-0, the first item, already gone, so only the pause keeps it
    // in the queue.
    ASSERT_TRUE(tick());
    ASSERT_TRUE(tick());
    EXPECT_TRUE(queue->removed.isEmpty()) << "a paused queue is not watched";
    queue->paused = false;
    ASSERT_TRUE(tick());
    // The file of h-3 is gone as well, but it is the fourth item. Once h-0 is dropped, h-3 moves
    // into the first three, so this check holds for a single run after the pause and not for a
    // second one.
    EXPECT_EQ(queue->removed, QStringList{QStringLiteral("h-0")});
    EXPECT_EQ(warnings(), 1);
}

TEST_F(TrackerCancel, AFourKExportIsNoAddonWorkAndCancelAllLeavesIt)
{
    addImage(QStringLiteral("x4k"));
    const QString job = startJob({QStringLiteral("x4k")});
    // The export works on the same image as the job above, so the answers for the image have to
    // tell the two apart by service key.
    const QString exportId =
        state().startProcess(AddonProcessManagementController::kExport4kKey, {}, QString(), QString(), false).id;
    AddonProcessManagementController::NewProcess process;
    process.processId = exportId;
    process.serviceName = AddonProcessManagementController::kExport4kKey;
    process.status = QStringLiteral("pending");
    process.statusText = AddonProcessManagementController::kExport4kMessage;
    process.imageUuids = {QStringLiteral("x4k")};
    process.polling = false;
    ASSERT_FALSE(run(tracker->createProcess(process))->error);

    EXPECT_TRUE(tracker->isExport4kProcess(exportId));
    EXPECT_FALSE(tracker->isExport4kProcess(job));
    EXPECT_FALSE(tracker->isAddonUiWorkingForImage(QStringLiteral("x4k"))) << "no overlay after a 4K export";
    // The padded id still matches, so the lookup ignores spaces around it.
    EXPECT_TRUE(tracker->hasInFlightAddonWorkForUuid(QStringLiteral(" x4k "))) << "its add-on job still runs";
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 1);
    EXPECT_EQ(tracker->countExport4kJobsInFlight(), 1);
    EXPECT_EQ(tracker->addonProcessIdsInFlight(), QStringList{job});

    auto outcome = run(tracker->cancelAllActiveProcessesReportingFailures());
    ASSERT_TRUE(outcome->value);
    // The list holds failed cancels only; the export is passed over and not reported as a failure.
    EXPECT_TRUE(outcome->value->isEmpty());
    EXPECT_EQ(cancels(job), 1);
    EXPECT_EQ(cancels(exportId), 0) << "4K exports belong to the export queue";
    EXPECT_TRUE(stateOf(exportId)->addonStillInFlight());
    // With the job cancelled, the export is all that still runs for this image, and it does not
    // count as add-on work.
    EXPECT_FALSE(tracker->hasInFlightAddonWorkForUuid(QStringLiteral("x4k")));
}

} // namespace
