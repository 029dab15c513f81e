// Selection, viewing and delete mode of the workspace state holder.
#include "workspace_support.h"

namespace zarvi::test {
namespace {

using Selection = WorkspaceTest;

// The expected uuids are listed in the order of selection, not of the strip, because the
// comparison is between ordered lists.
struct ShiftCase {
    const char* name;
    int anchor; // tapped first (plain click), -1: none
    int clicked; // shift-clicked
    QStringList busy; // uuids busy for apply
    bool multi;
    QStringList selected;
    QString viewed;
};

// WorkspaceTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ShiftRange : public WorkspaceTest, public ::testing::WithParamInterface<ShiftCase> {};

// The range runs from the anchor to the clicked image and is appended in strip order to what is
// already selected. From anchor 4 to image 1 the result is u4, u1, u2, u3: u4 was there first, and
// the rest follow in ascending order even though the click went backward.
TEST_P(ShiftRange, AddsTheRangeSkippingBusyImages)
{
    const ShiftCase& t = GetParam();
    const auto images = fill(6);
    auto& queue = installQueue();
    c().allowMultiSelect.set(t.multi);
    // The anchor tap comes before Shift is held and before any image is marked busy, so it is an
    // ordinary click and only the second tap meets those conditions.
    if (t.anchor >= 0)
        c().onImageTap(images.at(t.anchor));
    for (const QString& uuid : t.busy)
        queue.busy.insert(uuid);

    hold(Qt::ShiftModifier);
    c().onImageTap(images.at(t.clicked));

    EXPECT_EQ(uuidsOf(c().selectedImages.values()), t.selected);
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr)->uuid, t.viewed);
    // The anchor moves to the clicked image in every case, also when only that image is selected.
    // Delete mode differs: there a Shift range leaves its anchor in place.
    EXPECT_EQ(c().selectionAnchorIndex, t.clicked);
}

INSTANTIATE_TEST_SUITE_P(Workspace, ShiftRange,
                         ::testing::Values(ShiftCase{"ForwardSkipsBusy", 2, 5, {"u4"}, true, {"u2", "u3", "u5"}, "u5"},
                                           ShiftCase{"Backward", 4, 1, {}, true, {"u4", "u1", "u2", "u3"}, "u1"},
                                           ShiftCase{
                                               "SingleSelectAddonSelectsOnlyTheClicked", 2, 5, {}, false, {"u5"}, "u5"},
                                           ShiftCase{"NoAnchorIsAPlainClick", -1, 3, {}, true, {"u3"}, "u3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image that is not in the strip has no position to build a range from. The tap must be dropped
// whole and not fall back to a plain click, which would replace the selection, the view and the
// anchor.
TEST_F(Selection, ShiftClickOnAnImageOutsideTheWorkspaceChangesNothing)
{
    const auto images = fill(4);
    c().onImageTap(images.at(1));
    hold(Qt::ShiftModifier);
    const auto stranger = image(QStringLiteral("stranger"));

    c().onImageTap(stranger);

    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u1"});
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(1));
    EXPECT_EQ(c().selectionAnchorIndex, 1);
}

// The steps build on each other: the selection grows from u0 to three images, shrinks to two, and
// is then left alone by a tap on a busy image.
TEST_F(Selection, CtrlTogglesAndKeepsTheLastSelected)
{
    const auto images = fill(4);
    auto& queue = installQueue();
    auto& prep = installServerPrep();
    c().onImageTap(images.at(0));
    hold(Qt::ControlModifier);

    // Ctrl-click on the only selected image changes nothing.
    c().onImageTap(images.at(0));
    // A toggle would empty the selection here, so the last selected image is kept.
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u0"});

    c().onImageTap(images.at(1));
    hold(Qt::MetaModifier); // Meta counts as Ctrl
    c().onImageTap(images.at(2));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList({"u0", "u1", "u2"}));
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(2));

    // Removing the viewed image views the last of the remaining two.
    prep.prefetched.clear();
    c().onImageTap(images.at(2));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList({"u0", "u1"}));
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(1));
    // The anchor follows the click, not the view: it is 2, the position of the image just removed,
    // while the viewed image is now at 1.
    EXPECT_EQ(c().selectionAnchorIndex, 2);
    // Server preparation is asked for the newly viewed image (its own
    // single-flight makes a repeated ask free).
    ASSERT_FALSE(prep.prefetched.isEmpty());
    // Comparing as sets lets repeated requests for u1 pass but fails if another image was asked
    // for. The list was emptied before the click, so earlier requests do not count.
    EXPECT_EQ(QSet<QString>(prep.prefetched.begin(), prep.prefetched.end()), QSet<QString>{"u1"});

    // A busy unselected image is viewed without being selected.
    queue.busy.insert(QStringLiteral("u3"));
    c().onImageTap(images.at(3));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList({"u0", "u1"}));
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(3));
}

// With multiple selection off, the modifier is ignored and the tap replaces u0 with u2 instead of
// adding to it.
TEST_F(Selection, CtrlOnASingleSelectAddonIsAPlainClick)
{
    const auto images = fill(3);
    c().allowMultiSelect.set(false);
    c().onImageTap(images.at(0));
    hold(Qt::ControlModifier);
    c().onImageTap(images.at(2));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u2"});
}

// The second argument of onImageTap overrides both obstacles set up here: the held Shift key and
// the busy mark on u1. The image is selected and viewed as if neither were there.
TEST_F(Selection, ForceViewSelectsAndViewsWithoutBusyTest)
{
    const auto images = fill(3);
    installQueue().busy.insert(QStringLiteral("u1"));
    hold(Qt::ShiftModifier);
    // The view starts with a threefold zoom so that the final identity check proves a reset and
    // not just an untouched default.
    QMatrix4x4 zoomed;
    zoomed.scale(3.0f);
    c().viewTransform.set(zoomed);
    c().onImageTap(images.at(1), true);
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u1"});
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(1));
    EXPECT_EQ(c().selectionAnchorIndex, 1);
    EXPECT_TRUE(c().viewTransform.value().isIdentity());
}

struct ArrowCase {
    const char* name;
    int viewed; // -1: none
    bool next;
    int expected; // -1: nothing viewed
};

class Arrows : public WorkspaceTest, public ::testing::WithParamInterface<ArrowCase> {};

// Steps stop at the ends: with three images, next on index 2 stays at 2 and previous on index 0
// stays at 0. With nothing viewed, a step to the right does not start at the first image but
// leaves the view empty.
TEST_P(Arrows, StepWithoutWrapping)
{
    const auto images = fill(3);
    if (GetParam().viewed >= 0)
        c().onImageTap(images.at(GetParam().viewed));
    if (GetParam().next)
        c().selectNextImage(true);
    else
        c().selectPreviousImage(true);
    const ImageModelPtr viewed = c().viewingImage.value().value_or(nullptr);
    EXPECT_EQ(viewed, GetParam().expected < 0 ? nullptr : images.at(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Workspace, Arrows,
                         ::testing::Values(ArrowCase{"RightFromMiddle", 1, true, 2},
                                           ArrowCase{"RightOnLastStays", 2, true, 2},
                                           ArrowCase{"LeftOnFirstStays", 0, false, 0},
                                           ArrowCase{"LeftFromMiddle", 1, false, 0},
                                           ArrowCase{"RightWithNothingViewed", -1, true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here the busy state comes from jobs in flight and not from the apply queue, so the selection has
// to respect both sources. The result is in strip order, although u4 was selected first, and the
// view stays on u4.
TEST_F(Selection, SelectAllLeavesBusyImagesOut)
{
    const auto images = fill(5);
    auto& tracker = installTracker();
    tracker.inFlight = {QStringLiteral("u1"), QStringLiteral("u3")};
    c().onImageTap(images.at(4));
    c().onSelectAll();
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList({"u0", "u2", "u4"}));
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(4));
}

// A long press turns select mode on and adds its image to the selection. In this mode selection
// and view are independent, so u0 can be deselected while it is still viewed.
TEST_F(Selection, SelectModeTogglesWithoutChangingTheView)
{
    const auto images = fill(3);
    c().onImageTap(images.at(0));
    c().onImageLongPress(images.at(1));
    EXPECT_TRUE(c().isSelectMode.value());
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList({"u0", "u1"}));
    c().onImageSelect(images.at(0));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u1"});
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(0));
    // Clearing ends select mode and empties both the selection and the view.
    c().clearSelection();
    EXPECT_FALSE(c().isSelectMode.value());
    EXPECT_TRUE(c().selectedImages.isEmpty());
    EXPECT_FALSE(c().viewingImage.hasValue());
}

TEST_F(Selection, ClearKeepingTheViewedImage)
{
    const auto images = fill(3);
    // The state is written directly and not through taps, so no click has set the anchor to 2
    // before the call under test.
    c().selectedImages.assign({images.at(0), images.at(2)});
    c().viewingImage.set(images.at(2));
    c().isSelectMode.set(true);
    c().clearSelectionKeepViewingImage();
    // The selection shrinks to the viewed image, and the anchor is set to its position in the
    // strip.
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u2"});
    EXPECT_EQ(c().selectionAnchorIndex, 2);
    EXPECT_FALSE(c().isSelectMode.value());

    // Nothing viewed: the first image becomes viewed and selected.
    c().selectedImages.clear();
    c().viewingImage.clear();
    c().clearSelectionKeepViewingImage();
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(0));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u0"});
}

// Covers two ways to move the focus by uuid: naming the image to view, and handing over the list
// of images just applied.
TEST_F(Selection, SyncAndAfterApplyFocus)
{
    const auto images = fill(3);
    c().syncSelectionWithViewingImage(QStringLiteral("u1"));
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(1));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u1"});

    auto& queue = installQueue();
    queue.busy = {QStringLiteral("u2")};
    c().viewingImage.set(images.at(0));
    // The viewed image was not applied: the first busy applied image.
    c().afterApplyClearSelectionAndFocusFirst({image(QStringLiteral("u1")), image(QStringLiteral("u2"))});
    // The view was on u0, which is not in the applied list. Of the applied images u1 is not busy,
    // so the choice falls on u2 at index 2. The arguments are fresh objects, so they are matched
    // to the strip by uuid.
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(2));
    EXPECT_EQ(uuidsOf(c().selectedImages.values()), QStringList{"u2"});
    EXPECT_EQ(c().selectionAnchorIndex, 2);

    // The viewed image was applied: it stays.
    c().afterApplyClearSelectionAndFocusFirst({image(QStringLiteral("u0")), image(QStringLiteral("u2"))});
    EXPECT_EQ(c().viewingImage.value().value_or(nullptr), images.at(2));
}

// The indices in deleted and viewed refer to the strip as it was before the deletion.
struct DeleteCase {
    const char* name;
    int count;
    QList<int> deleted;
    int viewed;
    QString expectViewed; // empty: nothing viewed
};

class Deleting : public WorkspaceTest, public ::testing::WithParamInterface<DeleteCase> {};

// When the viewed image goes, the view moves to the first survivor after it, or, if there is none,
// to the closest one before it. With three images, index 1 viewed and 1 and 2 deleted, nothing is
// left after it, so u0 is viewed.
TEST_P(Deleting, PicksTheNextViewedImage)
{
    const DeleteCase& t = GetParam();
    const auto images = fill(t.count);
    c().onImageTap(images.at(t.viewed));
    QList<ImageModelPtr> doomed;
    for (int k : t.deleted)
        doomed.append(images.at(k));

    c().deleteImages(doomed);

    const ImageModelPtr viewed = c().viewingImage.value().value_or(nullptr);
    // A null QString equals an empty one, so the empty expected text matches when nothing is
    // viewed.
    EXPECT_EQ(viewed ? viewed->uuid : QString(), t.expectViewed);
    if (viewed) {
        EXPECT_TRUE(c().selectedImages.values().contains(viewed));
        // The anchor is an index into the shortened strip. After the middle one of three images is
        // deleted, u2 has moved from position 2 to 1, and the anchor must be 1.
        EXPECT_EQ(c().selectionAnchorIndex, c().workspaceImages.values().indexOf(viewed));
    } else {
        EXPECT_TRUE(c().selectedImages.isEmpty());
        EXPECT_EQ(c().selectionAnchorIndex, -1);
    }
    EXPECT_EQ(c().workspaceImages.size(), t.count - t.deleted.size());
}

INSTANTIATE_TEST_SUITE_P(Workspace, Deleting,
                         ::testing::Values(DeleteCase{"ViewedMiddleGoesToTheNext", 3, {1}, 1, "u2"},
                                           DeleteCase{"ViewedAndNextGoToThePrevious", 3, {1, 2}, 1, "u0"},
                                           DeleteCase{"LastGoesToTheOneBefore", 3, {2}, 2, "u1"},
                                           DeleteCase{"EveryImageLeavesNothing", 3, {0, 1, 2}, 0, ""},
                                           DeleteCase{"OtherImageKeepsTheViewedOne", 4, {0}, 2, "u2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Being busy does not protect an image from deletion. Waiting work is withdrawn by uuid, while a
// job already in flight keeps running and being counted.
TEST_F(Selection, DeletingPurgesQueueItemsAndLeavesServerJobs)
{
    const auto images = fill(3);
    auto& queue = installQueue();
    auto& tracker = installTracker();
    auto& prep = installServerPrep();
    queue.busy = {QStringLiteral("u0")};
    tracker.inFlight = {QStringLiteral("u1")};
    tracker.jobs = 1;

    // A copy with the same uuid counts as the image.
    c().deleteImages({image(QStringLiteral("u0")), images.at(1)});

    // Removal is requested for both deleted images, although only u0 was marked busy in the queue.
    EXPECT_EQ(queue.removed, QStringList({"u0", "u1"}));
    EXPECT_EQ(prep.dequeued, QStringList({"u0", "u1"}));
    EXPECT_EQ(tracker.jobs, 1);
    EXPECT_TRUE(tracker.inFlight.contains(QStringLiteral("u1")));
    EXPECT_EQ(uuidsOf(c().workspaceImages.values()), QStringList{"u2"});
}

// A uuid counts without the white space around it, on either side: the
// record in the strip and the one named for deletion.
TEST_F(Selection, DeletingMatchesUuidsWithoutTheirWhiteSpace)
{
    // The padding is put on the strip's record for u1 and on the request for u3, so trimming just
    // one side of the comparison would miss one of them.
    auto padded = image(QStringLiteral(" u1\t"));
    c().workspaceImages.assign({image(QStringLiteral("u0")), padded, image(QStringLiteral("u2")),
                                image(QStringLiteral("u3"))});
    auto& queue = installQueue();
    // The third entry is blank after trimming. It matches no image and leads to no removal from
    // the queue, which receives the trimmed uuids u1 and u3.
    c().deleteImages({image(QStringLiteral("u1")), image(QStringLiteral(" u3 ")), image(QStringLiteral("  "))});
    EXPECT_EQ(uuidsOf(c().workspaceImages.values()), QStringList({"u0", "u2"}));
    EXPECT_EQ(queue.removed, QStringList({"u1", "u3"}));
}

// Delete mode has its own selection and anchor, separate from the ordinary ones. Entering it on u2
// selects that image and sets the anchor to 2.
TEST_F(Selection, DeleteModeShiftRangeKeepsTheAnchor)
{
    const auto images = fill(6);
    c().enterDeleteMode(images.at(2));
    EXPECT_TRUE(c().isDeleteMode.value());
    hold(Qt::ShiftModifier);
    c().onImageDeleteTap(images.at(4));
    EXPECT_EQ(uuidsOf(c().deleteSelection.values()), QStringList({"u2", "u3", "u4"}));
    EXPECT_EQ(c().deleteAnchorIndex, 2);
    // The range is again measured from 2, not from the last click at 4. It covers 0 to 2 and adds
    // u0 and u1 behind the existing entries, while u2 is not entered twice.
    c().onImageDeleteTap(images.at(0));
    EXPECT_EQ(uuidsOf(c().deleteSelection.values()), QStringList({"u2", "u3", "u4", "u0", "u1"}));

    hold(Qt::ControlModifier); // no meaning here: a plain toggle
    c().onImageDeleteTap(images.at(3));
    EXPECT_FALSE(c().isDeleteImageSelected(image(QStringLiteral("u3"))));
    // Unlike a Shift range, a plain toggle moves the anchor, even when it removes the image.
    EXPECT_EQ(c().deleteAnchorIndex, 3);
    c().onImageDeleteTap(image(QStringLiteral("stranger")));
    // Five images were selected and u3 was taken out, so four remain. The tap on an image outside
    // the strip adds nothing.
    EXPECT_EQ(c().deleteSelection.size(), 4);

    c().deleteSelectedDeleteImages();
    EXPECT_FALSE(c().isDeleteMode.value());
    // The deleted images are u2, u4, u0 and u1. What stays is u3, which was toggled off, and u5,
    // which was never selected.
    EXPECT_EQ(uuidsOf(c().workspaceImages.values()), QStringList({"u3", "u5"}));
}

TEST_F(Selection, DeleteAllEmptiesAndLeavesDeleteMode)
{
    const auto images = fill(3);
    c().onImageTap(images.at(1));
    c().enterDeleteMode(images.at(0));
    c().deleteAllImages();
    EXPECT_TRUE(c().workspaceImages.isEmpty());
    EXPECT_FALSE(c().isDeleteMode.value());
    EXPECT_FALSE(c().viewingImage.hasValue());
}

} // namespace
} // namespace zarvi::test
