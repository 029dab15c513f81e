// Per-image mask records and their undo history.
#include "core/service_container.h"
#include "features/workspace/settings/mask/inpaint_white_mask_settings_controller.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "mask_tools_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

using namespace testing_masks;

// Two keys, so a test can show that an edit of one image leaves the history of the other alone.
const QString kA = QStringLiteral("img-a");
const QString kB = QStringLiteral("img-b");

// Each test gets a new holder with empty records. The members are public because the lambdas in
// AnUploadIsDroppedByTheNextEditUndoOrRedo reach the holder through a MaskHistoryTest reference,
// which protected access would refuse.
class MaskHistoryTest : public ::testing::Test {
public:
    // Must stay above the holder: members are initialised in the order of declaration, and the
    // holder's initialiser reads this one.
    std::shared_ptr<FakeSegmenter> segmenter = std::make_shared<FakeSegmenter>();
    RemoveObjectSettingsController holder{ServiceContainer::instance(), segmenter};

    // A record of `uuid` that carries an upload.
    void markUploaded(const QString& uuid)
    {
        // Writes the record through _putState(), past the edit methods, so no undo step is added.
        // copyWith() starts from the present record, which keeps the strokes, regions and segments
        // already there.
        RemoveObjectMaskStateChanges uploaded;
        uploaded.localCompositePath = QStringLiteral("/tmp/x_mask.png");
        uploaded.maskFileId = QStringLiteral("file-1");
        uploaded.maskImageUrl = QStringLiteral("https://cdn.example/x_mask.png");
        // Clean on purpose. When a test later finds the record dirty, the action under test must
        // have done it.
        uploaded.isDirty = false;
        holder._putState(uuid, holder.maskStateFor(uuid).copyWith(MaskUploadStatus::ready, uploaded));
    }
    // An upload counts as dropped when its path, id, address and error are unset and the status is
    // back to idle. A leftover in one field would pair an old upload with a changed mask.
    static void expectNoUpload(const RemoveObjectMaskState& state)
    {
        EXPECT_FALSE(state.localCompositePath());
        EXPECT_FALSE(state.maskFileId());
        EXPECT_FALSE(state.maskImageUrl());
        EXPECT_FALSE(state.uploadError());
        EXPECT_EQ(state.uploadStatus(), MaskUploadStatus::idle);
    }
};

TEST_F(MaskHistoryTest, AnImageNeverEditedOrABlankKeyHasNothing)
{
    // An id that was never edited, a null string and a string of blanks have to behave alike.
    for (const QString& key : {kA, QString(), QStringLiteral("   ")}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(holder.hasMask(key));
        EXPECT_FALSE(holder.canUndo(key));
        EXPECT_FALSE(holder.canRedo(key));
        // maskStateFor() hands back an empty record for an unknown key, whereas stateFor() below
        // hands back nothing. Callers of the first need no check, callers of the second do.
        const RemoveObjectMaskState state = holder.maskStateFor(key);
        EXPECT_FALSE(state.hasMaskContent());
        EXPECT_FALSE(state.isDirty());
        expectNoUpload(state);
        EXPECT_FALSE(holder.stateFor(key)); // the strip shows no mask mark
        // Both stacks are empty here, so these calls must do nothing. The counters checked after
        // the loop would give a change away.
        holder.undo(key);
        holder.redo(key);
    }
    holder.undo(QStringLiteral("  "));
    // Both counters still at 0 shows that neither the look-ups nor the undo and redo calls were
    // taken for a change.
    EXPECT_EQ(holder.maskHistoryRevision.value(), 0);
    EXPECT_EQ(holder.maskRevision()->value(), 0);
}

TEST_F(MaskHistoryTest, TheFiftyFirstStepDropsTheOldest)
{
    // Each dot is one step, and its x is 0.01 times its number, so the surviving stroke can be
    // told apart later.
    for (int i = 0; i < 51; ++i)
        paintDot(holder, kA, 0.01 * i, 0.5);
    EXPECT_EQ(holder._undoStackFor(kA).size(), 50);
    int undos = 0;
    // Ends because each undo takes one step off the stack. Counting the rounds checks the cap from
    // the outside, next to the stack size read above.
    while (holder.canUndo(kA)) {
        holder.undo(kA);
        ++undos;
    }
    EXPECT_EQ(undos, 50);
    // The step before the first stroke is gone: one stroke stays.
    ASSERT_EQ(holder.strokesFor(kA).size(), 1);
    // A step holds the layers as they were before its edit. The dropped one was the empty mask
    // before dot 0, so the oldest left is the mask with dot 0 alone, whose x is 0.0.
    EXPECT_DOUBLE_EQ(holder.strokesFor(kA).first().points.first().x, 0.0);
    EXPECT_EQ(holder._redoStackFor(kA).size(), 50);
}

TEST_F(MaskHistoryTest, AnEditAfterUndoEmptiesThatImagesRedoOnly)
{
    paintDot(holder, kA);
    paintDot(holder, kA);
    paintDot(holder, kB);
    holder.undo(kA);
    holder.undo(kB);
    ASSERT_TRUE(holder.canRedo(kA));
    ASSERT_TRUE(holder.canRedo(kB));
    // The new edit on the first image makes its undone step unreachable. The second image was
    // undone as well but not edited, so its redo has to survive and is used below.
    paintDot(holder, kA, 0.2, 0.2);
    EXPECT_FALSE(holder.canRedo(kA));
    EXPECT_TRUE(holder.canRedo(kB));
    holder.redo(kB);
    EXPECT_EQ(holder.strokesFor(kB).size(), 1);
}

TEST_F(MaskHistoryTest, ClearWithContentIsOneUndoableStepRestoringAllThreeLayers)
{
    paintDot(holder, kA);
    selectSquare(holder, kA);
    addSegment(holder, kA);
    markUploaded(kA);
    // Kept as a number to compare with, so the test does not depend on how many steps the three
    // helpers make.
    const int steps = holder._undoStackFor(kA).size();

    // Clearing strokes, region and segment together must cost one step, not one per layer.
    holder.clearMask(kA);
    EXPECT_FALSE(holder.hasMask(kA));
    EXPECT_TRUE(holder.maskStateFor(kA).isDirty());
    expectNoUpload(holder.maskStateFor(kA));
    EXPECT_EQ(holder._undoStackFor(kA).size(), steps + 1);

    // One undo brings back the layers but not the upload that was there before the clear. The
    // record is therefore dirty and has to be uploaded again.
    holder.undo(kA);
    const RemoveObjectMaskState restored = holder.maskStateFor(kA);
    EXPECT_EQ(restored.strokes().size(), 1);
    EXPECT_EQ(restored.regions().size(), 1);
    EXPECT_EQ(restored.segments().size(), 1);
    EXPECT_TRUE(restored.isDirty());
    expectNoUpload(restored);
}

TEST_F(MaskHistoryTest, ClearWithoutContentRecordsNoStepButLeavesADirtyEmptyRecord)
{
    // Gives the image a record with an upload but no strokes, regions or segments, so clearing has
    // nothing to put on the undo stack.
    markUploaded(kA);
    const int history = holder.maskHistoryRevision.value();
    holder.clearMask(kA);
    EXPECT_FALSE(holder.canUndo(kA));
    EXPECT_EQ(holder.maskHistoryRevision.value(), history);
    // The record does change although the history does not: the old upload is gone and the empty
    // mask counts as new.
    EXPECT_TRUE(holder.maskStateFor(kA).isDirty());
    expectNoUpload(holder.maskStateFor(kA));
}

TEST_F(MaskHistoryTest, AnUploadIsDroppedByTheNextEditUndoOrRedo)
{
    // The actions take the fixture as an argument, so the table can hold plain lambdas without
    // captures.
    const std::vector<std::pair<const char*, std::function<void(MaskHistoryTest&)>>> cases{
        {"edit", [](MaskHistoryTest& t) { paintDot(t.holder, kA, 0.3, 0.3); }},
        {"undo", [](MaskHistoryTest& t) { t.holder.undo(kA); }},
        {"redo", [](MaskHistoryTest& t) { t.holder.redo(kA); }},
    };
    // The cases share one holder and its history grows from case to case. Each round therefore
    // sets up its own start: two dots and one undo leave something on both stacks, so undo and
    // redo both have work to do.
    for (const auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        paintDot(holder, kA);
        paintDot(holder, kA);
        holder.undo(kA); // something to redo
        markUploaded(kA);
        // Without an upload in place, the checks after the action would pass for no reason.
        ASSERT_TRUE(holder.maskStateFor(kA).maskFileId());
        action(*this);
        EXPECT_TRUE(holder.maskStateFor(kA).isDirty());
        expectNoUpload(holder.maskStateFor(kA));
    }
}

TEST_F(MaskHistoryTest, UndoAndRedoTwiceKeepEveryPreview)
{
    // Three different alpha values act as labels. Two undos leave the 200 segment, and two redos
    // must bring back 100 and then 50, in that order.
    addSegment(holder, kA, makeSegment(8, 6, 200));
    addSegment(holder, kA, makeSegment(8, 6, 100));
    addSegment(holder, kA, makeSegment(8, 6, 50));
    holder.undo(kA);
    holder.undo(kA);
    holder.redo(kA);
    holder.redo(kA);
    const QList<MaskSegment> segments = holder.segmentsFor(kA);
    ASSERT_EQ(segments.size(), 3);
    const int alphas[] = {200, 100, 50};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(segments[i].previewImage()) << i;
        ASSERT_FALSE(segments[i].previewImage()->isNull()) << i;
        // Reads a pixel inside the 8 x 6 preview, so the picture itself has to have survived the
        // round trip and not just its pointer.
        EXPECT_EQ(qAlpha(segments[i].previewImage()->pixel(3, 3)), alphas[i]) << i;
    }
}

TEST_F(MaskHistoryTest, FiftyStepsShareOneBufferPerSegment)
{
    // A segment of a 24-megapixel picture.
    addSegment(holder, kA, makeSegment(6000, 4000, 255));
    // With the segment this makes 51 edits, one above the cap. The dropped step is the one from
    // before the segment, so the 50 that remain each hold it.
    for (int i = 0; i < 50; ++i)
        paintDot(holder, kA, 0.01 * i, 0.3);
    const MaskSegmentPtr live = holder.maskStateFor(kA).segments().first();
    const QList<RemoveObjectMaskLayersSnapshot> steps = holder._undoStackFor(kA);
    ASSERT_EQ(steps.size(), 50);
    for (const RemoveObjectMaskLayersSnapshot& step : steps) {
        ASSERT_EQ(step.segments.size(), 1);
        // Compares addresses, not contents. 6000 x 4000 is 24 million pixels, so 50 copies at even
        // one byte each would take 1.2 GB. constData() and constBits() are used because they never
        // detach, while the non-const calls could make the very copy this test rules out.
        EXPECT_EQ(step.segments.first()->maskBytes().constData(), live->maskBytes().constData());
        EXPECT_EQ(step.segments.first()->previewImage()->constBits(), live->previewImage()->constBits());
    }
    // segmentsFor hands out values that share the bytes too.
    EXPECT_EQ(holder.segmentsFor(kA).first().maskBytes().constData(), live->maskBytes().constData());
}

TEST_F(MaskHistoryTest, CountersFollowRecordsAndHistory)
{
    const int revision = holder.maskRevision()->value();
    // Beginning and extending a stroke each raise the mask counter by one, so the view can repaint
    // while drawing. The history counter stays at 0 until the stroke ends.
    holder.beginStroke({0.1, 0.1}, false, 0.02);
    holder.appendStrokePoint({0.2, 0.2});
    EXPECT_EQ(holder.maskRevision()->value(), revision + 2);
    EXPECT_EQ(holder.maskHistoryRevision.value(), 0);
    holder.endStroke(kA);
    // Asks for a rise and not for an exact number, as ending a stroke may count more than once.
    EXPECT_GT(holder.maskRevision()->value(), revision + 2);
    EXPECT_EQ(holder.maskHistoryRevision.value(), 1);
    holder.undo(kA);
    // Undo raises the counter as well. It counts changes to the history, not its depth, so it
    // never goes back.
    EXPECT_EQ(holder.maskHistoryRevision.value(), 2);
    holder.redo(kA);
    EXPECT_EQ(holder.maskHistoryRevision.value(), 3);
    ASSERT_TRUE(holder.stateFor(kA));
    EXPECT_EQ(holder.stateFor(kA)->uploadStatus, MaskUploadStatus::idle);
}

TEST_F(MaskHistoryTest, TheWorkspaceSeesTheUploadStateOfImagesWithAMaskOrAnUpload)
{
    EXPECT_FALSE(holder.stateFor(kB));
    RemoveObjectMaskStateChanges failed;
    failed.uploadError = QStringLiteral("upload failed");
    // No strokes here, just a failed upload. That alone must be enough for stateFor() to report
    // the image.
    holder._putState(kB, holder.maskStateFor(kB).copyWith(MaskUploadStatus::error, failed));
    // The key is trimmed before the look-up, so " img-b " finds the record of "img-b".
    ASSERT_TRUE(holder.stateFor(QStringLiteral(" img-b ")));
    EXPECT_EQ(holder.stateFor(kB)->uploadStatus, MaskUploadStatus::error);
    EXPECT_EQ(holder.stateFor(kB)->uploadError, QStringLiteral("upload failed"));
    // A copy carries no error over.
    holder._putState(kB, holder.maskStateFor(kB).copyWith(MaskUploadStatus::saving));
    EXPECT_EQ(holder.stateFor(kB)->uploadStatus, MaskUploadStatus::saving);
    EXPECT_FALSE(holder.stateFor(kB)->uploadError);
    holder.clearMask(kB); // an empty idle record: nothing to show
    EXPECT_FALSE(holder.stateFor(kB));
}

TEST_F(MaskHistoryTest, TheRedoStackIsCappedToo)
{
    // 55 dots leave 50 undo steps, so the 50 undos that follow each find one and fill the redo
    // stack to the same limit.
    for (int i = 0; i < 55; ++i)
        paintDot(holder, kA, 0.01 * i, 0.5);
    for (int i = 0; i < 50; ++i)
        holder.undo(kA);
    EXPECT_EQ(holder._redoStackFor(kA).size(), 50);
    paintDot(holder, kA); // a new edit: the redo stack goes
    EXPECT_TRUE(holder._redoStackFor(kA).isEmpty());
}

// This holder works with strokes alone. The first half sends a segment through reading, undo and
// redo, the second tries the selection calls and the tools it does not offer.
TEST(InpaintMaskHistory, HoldsStrokesOnly)
{
    InpaintWhiteMaskSettingsController inpaint{ServiceContainer::instance()};
    paintDot(inpaint, kA);
    addSegment(inpaint, kA); // a segment that reached the record anyway
    // The reader leaves the segment out even though the helper put one into the record.
    EXPECT_TRUE(inpaint.segmentsFor(kA).isEmpty());
    EXPECT_TRUE(inpaint.regionsFor(kA).isEmpty());
    inpaint.undo(kA);
    inpaint.redo(kA);
    EXPECT_TRUE(inpaint.maskStateFor(kA).segments().isEmpty()); // restored without segments
    EXPECT_EQ(inpaint.strokesFor(kA).size(), 1);

    // Neither call may start a draft. They are ignored without an error, so shared code can call
    // them on both kinds of holder.
    inpaint.beginSelection(kA, {0.1, 0.1}, false);
    EXPECT_FALSE(inpaint.isSelectionDrafting());
    inpaint.addPolygonVertex(kA, {0.1, 0.1}, false);
    EXPECT_TRUE(inpaint.selectionDraftPoints().isEmpty());
    for (RemoveObjectToolMode mode : {RemoveObjectToolMode::clickSelect, RemoveObjectToolMode::selection}) {
        // A tool this holder lacks ends in navigate, not in the mode asked for.
        inpaint.selectTool(mode);
        EXPECT_EQ(inpaint.toolMode.value(), RemoveObjectToolMode::navigate);
    }
    // Without an argument the call switches the brush: from navigate to draw here, and back to
    // navigate three lines further down.
    inpaint.selectTool();
    EXPECT_EQ(inpaint.toolMode.value(), RemoveObjectToolMode::draw);
    inpaint.beginStroke({0.4, 0.4}, false, 0.02);
    inpaint.selectTool();
    EXPECT_EQ(inpaint.toolMode.value(), RemoveObjectToolMode::navigate);
    EXPECT_EQ(inpaint.strokesFor(kA).size(), 1); // the stroke in progress went
}

} // namespace
} // namespace zarvi
