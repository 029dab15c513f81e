// The rows of the task list built from the apply queue, the tracker's
// processes and the workspace images: tab membership, phases, texts,
// thumbnails and order.
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/screen/addon_server_eta_progress.h"
#include "features/workspace/screen/apply_queue_row_tile.h"
#include "tests/task_list/task_list_support.h"

#include <QJsonObject>

using namespace zarvi;
using namespace zarvi::test;

namespace {
// Checks how queue items, processes and images turn into task list rows. A test opens a workspace
// with a number of images, adds processes or held queue items for them through helpers of the base
// fixture, and then asks ApplyQueueMerged for the rows of one tab or of the flat list. The rows
// are built from what sources() gives at the time of the call, so all state has to be set before
// it. Images are addressed by uuids counting from "u0" in workspace order.
class RowListsTest : public TaskListTest {};
} // namespace

TEST_F(RowListsTest, ProgressDecidesPhaseAndFraction)
{
    const QList<ImageModelPtr> images = openWithImages(2);
    process(QStringLiteral("p-wait"), {QStringLiteral("u0")}, 0);
    process(QStringLiteral("p-run"), {QStringLiteral("u1")}, 35);
    const QList<ApplyQueueRowUi> rows = ApplyQueueMerged::rowsForProcessingTab(sources());
    // The running process comes first although its image is second in the workspace: the phase
    // outweighs the place. The extra parentheses keep the macro from splitting the braced list at
    // its comma.
    ASSERT_EQ(ids(rows), (QStringList{QStringLiteral("p-run"), QStringLiteral("p-wait")}));
    EXPECT_EQ(rows[0].phase, ApplyQueueRowPhase::processing);
    EXPECT_DOUBLE_EQ(rows[0].progress, 0.35);
    EXPECT_EQ(rows[0].title, images[1]->fileName.value());
    EXPECT_EQ(rows[0].imageUuid, QStringLiteral("u1"));
    // Zero progress means the server has not begun, so the row waits; 35 becomes the fraction 0.35
    // and counts as processing.
    EXPECT_EQ(rows[1].phase, ApplyQueueRowPhase::queuedWaitingServer);
    EXPECT_DOUBLE_EQ(rows[1].progress, 0);
}

TEST_F(RowListsTest, TabMembershipFollowsTheProcessState)
{
    openWithImages(4);
    // This process is given no final status; reaching 100 alone puts it in the success tab, where
    // with no finish time set its label is plain "Done".
    process(QStringLiteral("a-done100"), {QStringLiteral("u0")}, 100, false);
    const ProcessStatePtr cancelled = process(QStringLiteral("b-cancel"), {QStringLiteral("u1")}, 10);
    end(cancelled, QStringLiteral("cancelled"));
    const ProcessStatePtr failed = process(QStringLiteral("c-fail"), {QStringLiteral("u2")}, 10);
    // The spaces around the message are expected to be gone from the row.
    end(failed, QStringLiteral("failed"), QStringLiteral("  Server refused  "));
    const ProcessStatePtr errorOnly = process(QStringLiteral("d-error"), {QStringLiteral("u3")}, 10);
    // Only the error flag is set, with no status and no message. That is enough to move the row
    // from processing to failed, and its message stays empty instead of being made up.
    errorOnly->isError.set(true);

    EXPECT_TRUE(ApplyQueueMerged::rowsForProcessingTab(sources()).isEmpty());
    const QList<ApplyQueueRowUi> success = ApplyQueueMerged::rowsForSuccessTab(sources());
    ASSERT_EQ(ids(success), QStringList{QStringLiteral("a-done100")}) << "100 without status succeeds";
    EXPECT_EQ(success[0].statusLabel, QStringLiteral("Done"));

    const QList<ApplyQueueRowUi> failedRows = ApplyQueueMerged::rowsForFailedTab(sources());
    ASSERT_EQ(failedRows.size(), 3);
    // Keyed by id so that the check does not depend on the order of the failed rows.
    QHash<QString, std::optional<QString>> errors;
    for (const ApplyQueueRowUi& row : failedRows)
        errors.insert(row.id, row.errorMessage);
    // No message was passed for the cancelled process; the row supplies this text itself.
    EXPECT_EQ(errors.value(QStringLiteral("b-cancel")), QStringLiteral("Cancelled"));
    EXPECT_EQ(errors.value(QStringLiteral("c-fail")), QStringLiteral("Server refused"));
    EXPECT_EQ(errors.value(QStringLiteral("d-error")), std::nullopt);
}

TEST_F(RowListsTest, SuccessRowsShowTheResultAndTheFinishTimeNewestFirst)
{
    const QList<ImageModelPtr> images = openWithImages(3);
    // This image gets both an edited and an upload address but no recorded result, so the row
    // shows which of the two is preferred.
    images[2]->imageEditedUrl = QStringLiteral("https://cdn.example/edited-u2.png");
    images[2]->imageUrl = QStringLiteral("https://cdn.example/upload-u2.png");
    const ProcessStatePtr older = process(QStringLiteral("p-old"), {QStringLiteral("u0")}, 100);
    end(older, QStringLiteral("success"));
    // Both finish within 09:30, at 5 and 40 seconds. The label shows only minutes, so sorting by
    // the shown time could not tell them apart.
    older->completedAt.set(QDateTime(QDate(2026, 1, 1), QTime(9, 30, 5)));
    const ProcessStatePtr newer = process(QStringLiteral("p-new"), {QStringLiteral("u2")}, 100);
    end(newer, QStringLiteral("success"));
    newer->completedAt.set(QDateTime(QDate(2026, 1, 1), QTime(9, 30, 40)));
    // The key joins process and image, since one process can cover several images, each with its
    // own result.
    tracker->resultImageUrls.insert(
        AddonProcessManagementController::addonResultUrlKey(QStringLiteral("p-old"), QStringLiteral("u0")),
        QStringLiteral("https://cdn.example/result-u0.png"));

    const QList<ApplyQueueRowUi> rows = ApplyQueueMerged::rowsForSuccessTab(sources());
    ASSERT_EQ(ids(rows), (QStringList{QStringLiteral("p-new"), QStringLiteral("p-old")})) << "same minute, exact time";
    EXPECT_EQ(rows[1].thumbNetworkUrl, QStringLiteral("https://cdn.example/result-u0.png"));
    // No recorded result: the edited result of the image, then its upload.
    EXPECT_EQ(rows[0].thumbNetworkUrl, QStringLiteral("https://cdn.example/edited-u2.png"));
    EXPECT_EQ(rows[0].statusLabel, QStringLiteral("Finished at 09:30 · 01/01/2026"));
}

TEST_F(RowListsTest, FourKExportSuccessCarriesItsBadgeAndPathAndLeavesTheAddonSection)
{
    openWithImages(1);
    const QString saved = temp.filePath(QStringLiteral("exports/photo-0_4k.png"));
    // The add-on key is what marks this process as a 4K export.
    const ProcessStatePtr state = process(QStringLiteral("exp-1"), {QStringLiteral("u0")}, 100, true,
                                          AddonProcessManagementController::kExport4kKey);
    // The pointer is used right after, so the test has to stop here if no process was created.
    ASSERT_TRUE(state);
    end(state, QStringLiteral("success"));
    // Stored under the process id alone, unlike the result addresses, which also need the image.
    tracker->export4kSavedPaths.insert(QStringLiteral("exp-1"), saved);

    const QList<ApplyQueueRowUi> rows = ApplyQueueMerged::rowsForSuccessTab(sources());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].titleBadgeText, QStringLiteral("Export"));
    // The label holds a line break followed by the full path, which is why the tile is allowed
    // three lines.
    EXPECT_EQ(rows[0].statusLabel, QStringLiteral("Done\n") + saved);
    EXPECT_EQ(rows[0].thumbFilePath, saved);
    EXPECT_EQ(ApplyQueueRowTile::subtitleMaxLines(rows[0]), 3);
    EXPECT_TRUE(ApplyQueueMerged::isTaskManagerExportProcessRow(rows[0], tracker));
}

TEST_F(RowListsTest, QueuedItemsTellWhetherTheyWaitForASlotOrAreBeingPrepared)
{
    openWithImages(3);
    holdInQueue(QStringLiteral("u0"));
    holdInQueue(QStringLiteral("u1"));
    holdInQueue(QStringLiteral("u2"));
    // Only the second item is marked, so the first shows the text for an item still being prepared
    // and carries no badge.
    queue->_markItemWaitingSlot(QStringLiteral("u1"), true);
    // An item whose batch is gone.
    queue->queue.update([](QList<LocalApplyQueueItem>& items) { items[2].batchId = QStringLiteral("gone"); });

    const QList<ApplyQueueRowUi> rows = ApplyQueueMerged::rowsForProcessingTab(sources());
    ASSERT_EQ(ids(rows), (QStringList{QStringLiteral("u0"), QStringLiteral("u1"), QStringLiteral("u2")}));
    for (const ApplyQueueRowUi& row : rows)
        EXPECT_EQ(row.phase, ApplyQueueRowPhase::localQueued);
    EXPECT_EQ(rows[0].queueNote, QStringLiteral("Preparing to process, please wait"));
    EXPECT_EQ(rows[0].titleBadgeText, std::nullopt);
    EXPECT_EQ(rows[1].queueNote, QStringLiteral("Waiting for processing slot..."));
    EXPECT_EQ(rows[1].titleBadgeText, QStringLiteral("Waiting for processing slot..."));
    EXPECT_EQ(ApplyQueueRowTile::subtitleColor(rows[1]), QColor::fromRgba(0xFFF79009));
    EXPECT_EQ(rows[2].queueNote, QStringLiteral("Not sent yet · in the queue"));

    // An item whose image left the workspace still has its row.
    workspace().workspaceImages.assign({});
    EXPECT_EQ(ApplyQueueMerged::rowsForProcessingTab(sources()).size(), 3);
}

// Running processes come first, then those waiting for the server, then local queue items, then
// finished ones. So "u0" comes sixth although its image is first, and the percentage does not
// count: 10 % on the third image stands before 20 % on the fifth.
TEST_F(RowListsTest, FlatListOrdersByRankThenWorkspacePlaceThenId)
{
    openWithImages(6);
    holdInQueue(QStringLiteral("u0"));
    process(QStringLiteral("z-fifth"), {QStringLiteral("u4")}, 20);
    process(QStringLiteral("y-second"), {QStringLiteral("u1")}, 60);
    process(QStringLiteral("w-waiting"), {QStringLiteral("u3")}, 0);
    // Two processes of one image: equal rank and place, then by id.
    process(QStringLiteral("b-same"), {QStringLiteral("u2")}, 10);
    // Added after "b-same" but expected before it, so the order must come from the id and not from
    // the time of adding.
    process(QStringLiteral("a-same"), {QStringLiteral("u2")}, 10);
    const ProcessStatePtr done = process(QStringLiteral("s-done"), {QStringLiteral("u5")}, 100);
    end(done, QStringLiteral("success"));

    const QStringList expected = {QStringLiteral("y-second"), QStringLiteral("a-same"),    QStringLiteral("b-same"),
                                  QStringLiteral("z-fifth"),  QStringLiteral("w-waiting"), QStringLiteral("u0"),
                                  QStringLiteral("s-done")};
    EXPECT_EQ(ids(ApplyQueueMerged::rowsForTaskManagerFlat(sources())), expected);
    // A rebuild gives the very same order.
    EXPECT_EQ(ids(ApplyQueueMerged::rowsForTaskManagerFlat(sources())), expected);
}

TEST_F(RowListsTest, ProcessesWithoutAWorkspaceImageGiveNoRow)
{
    openWithImages(1);
    // One process names an image that is not in the workspace and the next names none; both are
    // left out of the list.
    process(QStringLiteral("p-gone"), {QStringLiteral("not-here")}, 40);
    process(QStringLiteral("p-none"), {}, 40);
    EXPECT_TRUE(ApplyQueueMerged::rowsForTaskManagerFlat(sources()).isEmpty());
}

TEST_F(RowListsTest, PlaceholderColourIsStableAcrossRunsAndOpaque)
{
    // The colour of "u0" is the same in every run and every build (a seeded
    // hash would give another one each start).
    const QColor colour = ApplyQueueMerged::_thumbForKey(QStringLiteral("u0"));
    EXPECT_EQ(colour.alpha(), 255);
    // rgb() carries the alpha in its top byte, so the mask leaves only the 24 colour bits. The
    // exact value ties down the calculation: any change to how the key is hashed shows up here.
    EXPECT_EQ(colour.rgb() & 0xFFFFFF, 0x42A660u);
    // Different keys may share a colour in principle; this checks only that these two neighbours
    // differ.
    EXPECT_NE(colour, ApplyQueueMerged::_thumbForKey(QStringLiteral("u1")));
}
