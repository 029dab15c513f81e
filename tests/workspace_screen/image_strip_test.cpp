// The image strip: header texts, the delete-mode bar and its dialogs, the
// import tile, keeping the viewed image in view, the wheel, and tiles that
// keep their pulses and repaint only when their own state changes or a
// scroll uncovers them.
#include "common/services/file_operation/file_operation_service.h"
#include "core/service_container.h"
#include "features/workspace/canvas/compare_button.h"
#include "features/workspace/canvas/image_info_popup.h"
#include "features/workspace/output_history/output_history_button.h"
#include "tests/workspace_screen/screen_support.h"
#include "utils/popups/z_full_screen_loader.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

using namespace zarvi;
using namespace zarvi::test;

namespace {

class RecordingFileDialogs final : public IFileOperationService {
public:
    QCoro::Task<FilePickResult> pickFiles(FilePickKind, PickFilesOptions) override
    {
        ++picks;
        // Read inside the call because a check after the click could not tell whether delete mode
        // ended before or after the pick. A pick made with no controller in the container records
        // false instead of dereferencing null.
        deleteModeAtPick = AddonDetailController::existingIn(ServiceContainer::instance()) &&
                           AddonDetailController::existingIn(ServiceContainer::instance())->isDeleteMode.value();
        co_return FilePickResult{};
    }
    QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString>, std::optional<QString>) override
    {
        co_return std::nullopt;
    }
    int picks = 0;
    // Starts true so that an expected false can only come from a pick that took place and saw the
    // mode off.
    bool deleteModeAtPick = true;
};

// Reads the dynamic property rather than the label's shown text. A label without the property
// yields an empty string, which fails against the non-empty texts of the table.
QString fullText(QLabel* label)
{
    return label->property("fullText").toString();
}

} // namespace

// One row of the header table. The index in viewed counts from 0 while the title counts from 1, so
// viewed 2 of 5 images reads "Image 3/5".
struct HeaderCase {
    const char* name;
    int images;
    int viewed; // -1: none
    int selected; // images selected from the first
    bool selectMode;
    const char* title;
    const char* subtitle; // nullptr: hidden
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeaderCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class StripHeader : public WorkspaceScreenTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(StripHeader, ShowsPositionOrSelection)
{
    const HeaderCase& c = GetParam();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(c.images);
    // With -1 nothing is set, so the NoneViewed row also shows that adding images does not choose
    // one to view.
    if (c.viewed >= 0)
        workspace().viewingImage.set(images.at(c.viewed));
    // mid(0, n) gives the first n images, and an empty list for 0, so the assignment also fixes
    // the rows with no selection.
    workspace().selectedImages.assign(images.mid(0, c.selected));
    // Set apart from the selection because either can bring up the selection title: two images
    // without the mode do, and so does the mode with one image. One image without the mode keeps
    // the position title.
    workspace().isSelectMode.set(c.selectMode);
    spin();
    EXPECT_EQ(fullText(strip()->titleLabel()), QString::fromUtf8(c.title));
    if (c.subtitle) {
        EXPECT_TRUE(strip()->subtitleLabel()->isVisible());
        EXPECT_EQ(fullText(strip()->subtitleLabel()), QString::fromUtf8(c.subtitle));
    } else {
        EXPECT_FALSE(strip()->subtitleLabel()->isVisible());
    }
}

// The last argument names the instances after the rows, so a row's name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, StripHeader,
    ::testing::Values(HeaderCase{"Viewed", 5, 2, 1, false, "Image 3/5", "photo-2.png"},
                      HeaderCase{"NoneViewed", 5, -1, 0, false, "Image 0/5", nullptr},
                      HeaderCase{"Empty", 0, -1, 0, false, "No photos", nullptr},
                      HeaderCase{"TwoSelected", 5, 0, 2, false, "Select Photos", "Selected 2/5 photos"},
                      HeaderCase{"SelectMode", 5, 0, 1, true, "Select Photos", "Selected 1/5 photos"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceScreenTest, EmptyStripHoldsTheImportTileAndNoPhotos)
{
    openWorkspace();
    EXPECT_TRUE(list()->builtTiles().isEmpty());
    EXPECT_TRUE(list()->importTile()->isVisible());
    EXPECT_TRUE(list()->emptyLabel()->isVisible());
    EXPECT_EQ(list()->emptyLabel()->text(), QStringLiteral("No photos"));
    EXPECT_GT(list()->emptyLabel()->x(), list()->importTile()->geometry().right());
    // One image is enough to hide the label, and addImages has already run the event loop when the
    // check is made.
    addImages(1);
    EXPECT_FALSE(list()->emptyLabel()->isVisible());
}

TEST_F(WorkspaceScreenTest, DeleteBarWithNothingMarkedIsFadedAndDeleteAllAsks)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(4);
    // Entering delete mode marks the image it is given, so toggling that same image unmarks it.
    // This leaves the mode on with nothing marked, the state under test.
    workspace().enterDeleteMode(images.at(0));
    workspace().toggleDeleteImageSelection(images.at(0));
    spin();
    ASSERT_TRUE(workspace().deleteSelection.isEmpty());
    EXPECT_TRUE(strip()->deleteHeader()->isVisible());
    EXPECT_EQ(fullText(strip()->deleteCountLabel()), QStringLiteral("Selected 0 photos"));
    EXPECT_EQ(strip()->deleteSelectedButton()->text(), QStringLiteral("Delete (0)"));
    EXPECT_TRUE(strip()->deleteSelectedButton()->isFaded());
    // The faded button still receives the press and release. What is checked is that they open no
    // dialog when the count is 0.
    click(strip()->deleteSelectedButton());
    EXPECT_FALSE(navigator->isModalOpen());

    // Deleting the whole list does not depend on marks, so this button asks even with an empty
    // selection.
    click(strip()->deleteAllButton());
    ASSERT_TRUE(navigator->isModalOpen());
    EXPECT_EQ(int(workspace().workspaceImages.size()), 4); // nothing before the confirmation
}

TEST_F(WorkspaceScreenTest, DeleteAllConfirmedRemovesFromTheListButKeepsTheFiles)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(3);
    workspace().enterDeleteMode(images.at(1));
    spin();
    // Opens the dialog directly rather than through the button, which the test above covers.
    strip()->showDeleteAllConfirmation();
    spin();
    ASSERT_TRUE(navigator->isModalOpen());
    const QString routeName = navigator->top()->name;
    EXPECT_EQ(routeName, QStringLiteral("DeleteAllImagesDialog"));
    QList<QAbstractButton*> buttons;
    // Searches inside the dialog's own widget, so a button of the strip behind it cannot match.
    // Gathering the matches instead of taking the first lets the size check catch a missing or
    // doubled button.
    for (QAbstractButton* button : navigator->widgetOf(navigator->top()->id)->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Delete all"))
            buttons.append(button);
    ASSERT_EQ(buttons.size(), 1);
    click(buttons.first());
    EXPECT_FALSE(navigator->isModalOpen());
    EXPECT_TRUE(workspace().workspaceImages.isEmpty());
    EXPECT_FALSE(workspace().isDeleteMode.value());
    // The test's own list still holds the models after the workspace has dropped them, so their
    // paths can be checked on disk.
    for (const ImageModelPtr& image : images)
        EXPECT_TRUE(QFileInfo::exists(image->fullPath)) << image->fullPath.toStdString();
}

TEST_F(WorkspaceScreenTest, DeleteSelectedConfirmedRemovesTheMarkedOnes)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(4);
    // Entering with the second image marks u1 and the toggle adds u3, which makes the count 2.
    // After the deletion u0 and u2 remain, in their old order.
    workspace().enterDeleteMode(images.at(1));
    workspace().toggleDeleteImageSelection(images.at(3));
    spin();
    EXPECT_FALSE(strip()->deleteSelectedButton()->isFaded());
    EXPECT_EQ(strip()->deleteSelectedButton()->text(), QStringLiteral("Delete (2)"));
    click(strip()->deleteSelectedButton());
    ASSERT_TRUE(navigator->isModalOpen());
    QWidget* dialog = navigator->widgetOf(navigator->top()->id);
    bool titled = false;
    // Looks through the dialog's labels for the title, so the check does not depend on where the
    // dialog places it.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("Delete (2 photos) from list");
    EXPECT_TRUE(titled);
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Delete")) {
            // The click can close the dialog and destroy its buttons, so the loop must end here
            // and not touch the remaining pointers.
            click(button);
            break;
        }
    EXPECT_FALSE(navigator->isModalOpen());
    ASSERT_EQ(int(workspace().workspaceImages.size()), 2);
    EXPECT_EQ(workspace().workspaceImages.at(0)->uuid, QStringLiteral("u0"));
    EXPECT_EQ(workspace().workspaceImages.at(1)->uuid, QStringLiteral("u2"));
    EXPECT_FALSE(workspace().isDeleteMode.value());
}

TEST_F(WorkspaceScreenTest, ImportTileLeavesDeleteModeBeforeThePicker)
{
    auto* dialogs = new RecordingFileDialogs;
    // Put in place before the workspace opens, so that a lookup made while the screen is built
    // already finds the recording service.
    ServiceContainer::instance().put<IFileOperationService>(dialogs, true);
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(2);
    workspace().enterDeleteMode(images.at(0));
    spin();
    click(list()->importTile());
    // The picker may be reached some turns after the click, so the test waits for the count.
    // Exactly one pick is expected.
    ASSERT_TRUE(waitUntil([&] { return dialogs->picks == 1; }));
    EXPECT_FALSE(dialogs->deleteModeAtPick);
    EXPECT_FALSE(workspace().isDeleteMode.value());
}

TEST_F(WorkspaceScreenTest, CancelLeavesDeleteMode)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(2);
    workspace().enterDeleteMode(images.at(0));
    spin();
    click(strip()->cancelDeleteButton());
    EXPECT_FALSE(workspace().isDeleteMode.value());
    EXPECT_TRUE(strip()->defaultHeader()->isVisible());
}

TEST_F(WorkspaceScreenTest, ViewedImageScrollsIntoViewClampedAndAVisibleOneStays)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(50);
    AddonImageStripList* strip = list();
    const double viewport = strip->viewportWidth();
    // Guarantees that image 2 counts as visible: with a viewport over 300 the limit is beyond 0 +
    // 300 - 90 = 210, and the image starts at 2 * 98 = 196.
    ASSERT_GT(viewport, 300);

    // Already visible: no scroll.
    workspace().onImageTap(images.at(2), true);
    EXPECT_FALSE(strip->isAnimatingScroll());
    EXPECT_EQ(strip->offset(), 0);

    // Past offset + viewport - 90: to its left edge, over 300 ms.
    workspace().onImageTap(images.at(20), true);
    // Asserted, not expected, because the next line dereferences the target.
    ASSERT_TRUE(strip->isAnimatingScroll());
    EXPECT_DOUBLE_EQ(*strip->scrollTarget(), 20 * 98.0);
    // Half of the 300 ms, so the offset must lie strictly between the start and 1960. A jump or a
    // scroll that has not begun would fail here.
    advance(150);
    EXPECT_GT(strip->offset(), 0);
    EXPECT_LT(strip->offset(), 20 * 98.0);
    // Brings the total to 310 ms, just past the end of the animation.
    advance(160);
    EXPECT_FALSE(strip->isAnimatingScroll());
    EXPECT_DOUBLE_EQ(strip->offset(), 20 * 98.0);

    // Left of the visible range: to its left edge.
    workspace().onImageTap(images.at(5), true);
    // Image 5 starts at 490, left of the offset 1960, so the strip has to run backwards. 320 ms is
    // 20 steps of 16 ms and covers the whole animation.
    advance(320);
    EXPECT_DOUBLE_EQ(strip->offset(), 5 * 98.0);

    // The last one: clamped at the end.
    workspace().onImageTap(images.at(49), true);
    advance(320);
    EXPECT_DOUBLE_EQ(strip->offset(), strip->maxScrollExtent());
    // Shows that the clamp was needed: the last image starts at 49 * 98 = 4802, beyond the
    // furthest offset the strip can take.
    EXPECT_LT(strip->maxScrollExtent(), 49 * 98.0);
}

TEST_F(WorkspaceScreenTest, WheelScrollsSidewaysAtOnceAndClamps)
{
    openWorkspace();
    addImages(30);
    AddonImageStripList* strip = list();
    // Sends a wheel event with an angle delta and an empty pixel delta, as a notched mouse does.
    // sendEvent handles it before returning, so the offset can be read straight after without
    // moving the clock.
    auto wheel = [&](QPoint angle) {
        QWheelEvent event(QPointF(50, 50), strip->mapToGlobal(QPointF(50, 50)), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip, &event);
    };
    // A negative delta moves towards the end of the strip. No time passes before the check, so an
    // animated scroll would still stand at 0.
    wheel(QPoint(0, -120));
    EXPECT_GT(strip->offset(), 0);
    EXPECT_FALSE(strip->isAnimatingScroll());
    const double once = strip->offset();
    wheel(QPoint(-120, 0)); // horizontal only
    EXPECT_GT(strip->offset(), once);
    // Far more notches than 30 tiles need, so the last ones arrive at the end and must leave the
    // offset there. The run back does the same at the start.
    for (int i = 0; i < 200; ++i)
        wheel(QPoint(0, -120));
    EXPECT_DOUBLE_EQ(strip->offset(), strip->maxScrollExtent());
    for (int i = 0; i < 400; ++i)
        wheel(QPoint(0, 120));
    EXPECT_DOUBLE_EQ(strip->offset(), 0);
}

// A left-button drag scrolls the strip wherever it starts, on a tile or in
// the gap between two, through the window as the system delivers it; held
// past the long-press time it still selects nothing. A press and release in
// place still taps the tile.
TEST_F(WorkspaceScreenTest, ADragFromATileOrAGapScrollsAndAClickInPlaceStillSelects)
{
    openWorkspace();
    addImages(30);
    AddonImageStripList* strip = list();
    ASSERT_TRUE(strip->isAttached());
    // Events sent to the QWindow go through Qt's own choice of the receiving widget. Sending them
    // to a widget would skip that step, and with it the question of who gets a press in the gap.
    QWindow* handle = window->windowHandle();
    ASSERT_TRUE(handle);
    // Events for the QWindow carry window coordinates, so points within a tile have to be mapped
    // first.
    const auto inWindow = [&](QWidget* widget, QPoint local) { return widget->mapTo(window, local); };
    const struct {
        const char* name;
        QPoint fromInTile; // where the press lands, in the tile's coordinates
    } cases[] = {
        {"on a tile", QPoint(ImageAddonItem::kSize / 2, ImageAddonItem::kSize / 2)},
        {"in the gap after it", QPoint(ImageAddonItem::kSize + 4, ImageAddonItem::kSize / 2)},
    };
    for (const auto& c : cases) {
        // The previous case leaves the offset at 150, so both start again from 0 with the third
        // tile at the same place.
        strip->jumpTo(0);
        spin();
        ImageAddonItem* tile = strip->builtTiles().at(2);
        const QPoint from = inWindow(tile, c.fromInTile);
        // Taken before the press, since the drag must leave both the viewed image and the
        // selection as they were.
        const std::optional<ImageModelPtr> viewed = workspace().viewingImage.value();
        const QList<ImageModelPtr> selected = workspace().selectedImages.values();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
        // Five moves of 30 px add up to 150 px to the left. The offset expected below is exactly
        // 150, so the distance it takes to recognise the drag must not be lost.
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(handle, from - QPoint(step * 30, 0));
        // The button is still down and the pointer rests, so a long press that the drag had not
        // called off would fire now and turn on select mode.
        advance(ImageAddonItem::kLongPressMs + 100);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from - QPoint(150, 0));
        spin();
        EXPECT_DOUBLE_EQ(strip->offset(), 150) << c.name;
        EXPECT_EQ(workspace().viewingImage.value(), viewed) << c.name;
        EXPECT_EQ(workspace().selectedImages.values(), selected) << c.name;
        EXPECT_FALSE(workspace().isSelectMode.value()) << c.name << ": no long press";
    }

    // At offset 150 the fourth tile starts at 3 * 98 - 150 = 144, inside the view, so the press
    // can reach it.
    ImageAddonItem* tile = strip->builtTiles().at(3);
    // If this image were already viewed, the check after the tap would pass without a tap.
    ASSERT_NE(workspace().viewingImage.value().value_or(nullptr), tile->image());
    const QPoint on = inWindow(tile, tile->rect().center());
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, on);
    QTest::mouseMove(handle, on + QPoint(2, 0)); // a tremble is no drag
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, on + QPoint(2, 0));
    spin();
    EXPECT_EQ(workspace().viewingImage.value().value_or(nullptr), tile->image());
    EXPECT_DOUBLE_EQ(strip->offset(), 150);
}

// A strip made for a container of its own shows that container's images
// with the state of its tracker and apply queue, and a tap views the image
// in that container's workspace; the program's workspace keeps its own.
TEST_F(WorkspaceScreenTest, AStripOfALocalContainerFollowsItsWorkspace)
{
    openWorkspace();
    addImages(2);
    const std::optional<ImageModelPtr> programViewed = workspace().viewingImage.value();
    ServiceContainer local;
    AddonDetailController::Options options;
    // Points at the fixture's flag, which outlives the local container, so this controller shares
    // its connection state with the program's one.
    options.connectedFlag = &connected;
    options.devicePixelRatio = [] { return 1.0; };
    auto* own = local.put(new AddonDetailController(local, std::move(options)), true);
    own->currentAddonKey.set(QStringLiteral("upscale"));
    auto* ownTracker = new AddonProcessManagementController(local, processes.get());
    // Waits on a future of the fixture that stays unfinished, so this tracker does not become
    // ready during the test.
    ownTracker->setMqReadiness([this]() -> QCoro::Task<> {
        auto waiting = neverReady.future();
        co_await waiting;
    });
    local.put<AddonProcessManagementController>(ownTracker, true);
    auto* ownQueue = local.put(new AddonLocalApplyQueueController(local), true);
    const QList<ImageModelPtr> images{makeImage(QStringLiteral("l0")), makeImage(QStringLiteral("l1")),
                                      makeImage(QStringLiteral("l2"))};
    own->workspaceImages.assign(images);
    // The result is the number of images taken into the queue. Just the middle one goes in, so its
    // neighbours show that the state is kept per image.
    ASSERT_EQ(ownQueue->enqueueBatch(QStringLiteral("upscale"), QJsonObject{}, {images.at(1)}), 1);
    {
        // The inner scope destroys the strip before local.clear() removes the controllers it
        // follows.
        BottomImageAddonView localStrip(local);
        localStrip.resize(900, 170);
        localStrip.show();
        spin();
        const QList<ImageAddonItem*> tiles = localStrip.list()->builtTiles();
        ASSERT_EQ(tiles.size(), 3);
        EXPECT_EQ(tiles.at(1)->image(), images.at(1));
        EXPECT_TRUE(tiles.at(1)->state().trackerRegistered);
        EXPECT_TRUE(tiles.at(1)->state().inQueue);
        EXPECT_FALSE(tiles.at(2)->state().inQueue);
        click(tiles.at(2));
        EXPECT_EQ(own->viewingImage.value().value_or(nullptr), images.at(2));
        // Compares with the value taken at the start, which shows that the tap did not reach the
        // program's workspace through the global container.
        EXPECT_EQ(workspace().viewingImage.value(), programViewed);
    }
    local.clear();
    // Lets events left by the clearing run while the container object still exists.
    spin();
}

TEST_F(WorkspaceScreenTest, StripBuildsTheVisibleRangeAndTwoThousandPixels)
{
    openWorkspace();
    addImages(200);
    const int built = int(list()->builtTiles().size());
    // The most tiles that may be built at offset 0: the view plus the reach in widths of 98 px,
    // rounded up, and one more for a tile cut by the edge.
    const int expected = int(std::ceil((list()->viewportWidth() + AddonImageStripList::kBuildReach) / 98.0)) + 1;
    EXPECT_LE(built, expected);
    // The lower bound is the number of whole tiles that fit the view, so a strip that built too
    // few would fail as well.
    EXPECT_GT(built, int(list()->viewportWidth() / 98.0));
    EXPECT_LT(built, 200);
}

TEST_F(WorkspaceScreenTest, PulsesStayWithTheirImagesWhenOthersAreRemoved)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(5);
    workspace().uploadingUuids.insert(QStringLiteral("u3"));
    spin();
    const StripTileAnimations* before = list()->animationsFor(QStringLiteral("u3"));
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(before->uploadSinceMs.has_value());
    // Copied out as a number, because the pointer into the list's animations may not survive the
    // deletion below.
    const qint64 started = *before->uploadSinceMs;
    // Moves the clock on, so that a pulse started anew by the deletion would carry a later start
    // and fail the comparison.
    advance(500);
    workspace().deleteImages({images.at(1)});
    spin();
    const StripTileAnimations* after = list()->animationsFor(QStringLiteral("u3"));
    ASSERT_NE(after, nullptr);
    ASSERT_TRUE(after->uploadSinceMs.has_value());
    EXPECT_EQ(*after->uploadSinceMs, started);
    EXPECT_EQ(list()->animationsFor(QStringLiteral("u1")), nullptr);
    // Without u1 the order is u0, u2, u3, u4, which puts u3 at 2 and the import tile, placed after
    // the images, at 4.
    EXPECT_EQ(list()->indexForKey(QStringLiteral("u3")), 2);
    EXPECT_EQ(list()->indexForKey(kStripImportTileKey), 4);
}

TEST_F(WorkspaceScreenTest, QueueChangeRepaintsOnlyTheTilesOfItsImage)
{
    startTracker();
    installQueue();
    openWorkspace();
    addImages(6);
    // A thumbnail that arrived later would repaint its tile and spoil the counts, so they are
    // taken only once the pictures are settled.
    ASSERT_TRUE(settleThumbnails());
    spin();
    QList<int> before;
    for (ImageAddonItem* tile : list()->builtTiles())
        before.append(tile->repaintCount());
    holdInQueue(QStringLiteral("u2"));
    spin();
    // Read again after the change. Positions still match the earlier counts because queueing adds
    // and removes no image.
    const QList<ImageAddonItem*> tiles = list()->builtTiles();
    for (int i = 0; i < tiles.size(); ++i) {
        if (i == 2)
            EXPECT_GT(tiles.at(i)->repaintCount(), before.at(i));
        else
            EXPECT_EQ(tiles.at(i)->repaintCount(), before.at(i)) << "tile " << i;
    }
    EXPECT_TRUE(tiles.at(2)->state().waiting);
}

// Two records with the same path must get different keys, or they would share one tile's state. A
// uuid of blanks counts as missing, and blanks around a real one are trimmed.
TEST(StripItemKey, ImagesWithoutUuidAreKeyedByRecordNotPath)
{
    auto a = ImageModel::create(QString());
    auto b = ImageModel::create(QStringLiteral("  "));
    a->fullPath = b->fullPath = QStringLiteral("/same/path.png");
    EXPECT_NE(stripItemKey(a), stripItemKey(b));
    EXPECT_EQ(stripItemKey(ImageModel::create(QStringLiteral(" u7 "))), QStringLiteral("u7"));
}

TEST_F(WorkspaceScreenTest, HeaderButtonsInOrderAndCompareIsOffWhileTheViewedImagesJobRuns)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(2);
    // The edited picture is the image's own file, so the image has a result that exists on disk
    // without writing a second one.
    images.at(0)->imageEditedUrl = images.at(0)->fullPath;
    workspace().onImageTap(images.at(0), true);
    spin();
    auto* history = strip()->findChild<OutputHistoryButton*>();
    auto* info = strip()->findChild<ImageInfoButton*>();
    auto* compare = strip()->findChild<CompareButton*>();
    auto* fit = strip()->findChild<FitScreenButton*>();
    ASSERT_TRUE(history && info && compare && fit);
    // Left to right, 8 px apart.
    QList<QWidget*> order{history, info, compare, fit};
    for (int i = 1; i < order.size(); ++i) {
        // The buttons need not share a parent, so their corners are mapped into the strip before
        // they are compared.
        const QRect left(order.at(i - 1)->mapTo(strip(), QPoint(0, 0)), order.at(i - 1)->size());
        const QRect right(order.at(i)->mapTo(strip(), QPoint(0, 0)), order.at(i)->size());
        // QRect::right() is the last column inside the rectangle, hence the extra 1: a button on
        // columns 0 to 31 followed by one at 40 gives 40 - 31 - 1 = 8.
        EXPECT_EQ(right.left() - left.right() - 1, 8) << i;
    }
    EXPECT_TRUE(compare->isActive());
    click(compare);
    EXPECT_EQ(workspace().compareMode.value(), QStringLiteral("split"));

    // The job runs again: the mode stays, taps do nothing.
    const ProcessStatePtr state = registerProcess(QStringLiteral("p1"), {QStringLiteral("u0")});
    ASSERT_TRUE(state);
    spin();
    EXPECT_FALSE(compare->isActive());
    click(compare);
    // A click that counted would have moved the mode on to "slider", as the one after the job's
    // end does.
    EXPECT_EQ(workspace().compareMode.value(), QStringLiteral("split"));
    // Ends the job by setting its state directly, since no broker reports to the tracker in these
    // tests.
    state->terminalStatus.set(QStringLiteral("success"));
    spin();
    EXPECT_TRUE(compare->isActive());
    click(compare);
    EXPECT_EQ(workspace().compareMode.value(), QStringLiteral("slider"));

    // The fit button resets the view, also with no image viewed.
    QMatrix4x4 zoomed;
    zoomed.scale(3.0f);
    workspace().viewTransform.set(zoomed);
    // Cleared before the click so that the reset is shown to work without an image.
    workspace().viewingImage.clear();
    spin();
    click(fit);
    EXPECT_TRUE(workspace().viewTransform.value().isIdentity());
}

// The list paints the band's colour under its tiles itself (so a scroll
// repaints the list alone): the gaps between tiles and the room after the
// import tile show the band's background as the band around the list does.
TEST_F(WorkspaceScreenTest, TheListShowsTheBandsColourBetweenItsTiles)
{
    startTracker();
    openWorkspace();
    addImages(2);
    ASSERT_TRUE(settleThumbnails());
    list()->jumpTo(0);
    // Renders the strip with its children into an image. The points below are used as pixel
    // positions, which holds at a device pixel ratio of 1.
    const QImage band = strip()->grab().toImage();
    const QPoint origin = list()->mapTo(strip(), QPoint(0, 0));
    const QColor bandColour(0x16, 0x16, 0x18);
    const QPoint gap = origin + QPoint(ImageAddonItem::kSize + 4, AddonImageStripList::kHeight / 2);
    // Two images and the import tile take three item widths, so 20 px further on lies in the empty
    // room behind them.
    const QPoint afterImport =
        origin + QPoint(3 * AddonImageStripList::kItemExtent + 20, AddonImageStripList::kHeight / 2);
    const QPoint aboveTile = origin + QPoint(ImageAddonItem::kSize / 2, 2);
    // Lies outside the list, on the band itself, and so serves as the reference for the other
    // three points.
    const QPoint leftOfList = origin + QPoint(-6, AddonImageStripList::kHeight / 2);
    for (const QPoint& at : {gap, afterImport, aboveTile, leftOfList})
        EXPECT_EQ(band.pixelColor(at), bandColour) << at.x() << "," << at.y();
}

// A scroll step moves what is painted with one scroll of the list: the
// tiles that stay in view are not painted again, the ones uncovered are,
// and what the window shows then is what painting the list anew gives.
TEST_F(WorkspaceScreenTest, AScrollStepPaintsOnlyTheTilesItUncovers)
{
    startTracker();
    openWorkspace();
    addImages(60);
    ASSERT_TRUE(settleThumbnails());
    spin();
    AddonImageStripList* strip = list();
    // Built tiles reach beyond the view, so those that do not touch the list's rectangle are left
    // out.
    const auto visible = [&] {
        QList<ImageAddonItem*> shown;
        for (ImageAddonItem* tile : strip->builtTiles())
            if (tile->geometry().intersects(strip->rect()))
                shown.append(tile);
        return shown;
    };
    for (int step = 1; step <= 3; ++step) {
        QHash<ImageAddonItem*, int> before;
        for (ImageAddonItem* tile : visible())
            before.insert(tile, tile->repaintCount());
        // Moves on by two tiles a step. The added quarter pixel makes the offset fractional, so
        // the rounding of tile positions is tested too.
        strip->jumpTo(step * 2.0 * AddonImageStripList::kItemExtent + 0.25);
        spin();
        int kept = 0;
        int uncovered = 0;
        for (ImageAddonItem* tile : visible()) {
            const bool wasShown = before.contains(tile);
            // Where the tile stood before the step, two item widths further right. Only a tile
            // that was wholly in view there has all its pixels ready to be moved; one cut by the
            // edge needs painting and counts as uncovered.
            const QRect place = tile->geometry().translated(2 * AddonImageStripList::kItemExtent, 0);
            if (wasShown && strip->rect().contains(place)) {
                ++kept;
                EXPECT_EQ(tile->repaintCount(), before.value(tile)) << "step " << step;
            } else {
                ++uncovered;
                // A tile that was out of view has no earlier count, so it just has to have been
                // painted at least once.
                EXPECT_GT(tile->repaintCount(), wasShown ? before.value(tile) : 0) << "step " << step;
            }
        }
        // Keeps the loop from passing without having checked tiles of both kinds.
        EXPECT_GE(kept, 3);
        EXPECT_GE(uncovered, 2);
        for (ImageAddonItem* tile : strip->builtTiles()) {
            const int index = workspace().workspaceIndexOf(tile->image());
            // Positions come from the rounded offset: at 196.25 the tile with index 5 lies at 490
            // - 196 = 294.
            EXPECT_EQ(tile->x(), index * AddonImageStripList::kItemExtent - std::lround(strip->offset()));
        }
    }
    const QRect onWindow(strip->mapTo(window, QPoint(0, 0)), strip->size());
    // Reads the pixels the window really shows, including those moved by the scroll, while grab()
    // below paints the list afresh. A wrongly moved or stale area shows up as a difference.
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage().copy(onWindow);
    const QImage painted = strip->grab().toImage();
    ASSERT_EQ(shown.size(), painted.size());
    // Counts the pixels so that a mismatch gives one failure with its size instead of one for each
    // pixel.
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != painted.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

// An import of many photos builds the tiles in view at once and the rest of
// the reach a few at a time over the next turns of the event loop, so that
// no single turn makes (and shows) them all.
TEST_F(WorkspaceScreenTest, ALargeImportBuildsTheViewFirstAndTheReachInTurns)
{
    openWorkspace();
    QList<ImageModelPtr> images;
    // The images are made here because addImages runs the event loop, which would let later
    // building turns pass before the first count.
    for (int i = 0; i < 80; ++i)
        images.append(makeImage(QStringLiteral("u%1").arg(i)));
    workspace().workspaceImages.assign(images);
    const int inView = int(std::ceil(list()->viewportWidth() / AddonImageStripList::kItemExtent)) + 1;
    const int reach = int(std::ceil((list()->viewportWidth() + AddonImageStripList::kBuildReach) /
                                    AddonImageStripList::kItemExtent)) +
                      1;
    // Makes sure that the first pass cannot cover the whole reach, or there would be nothing left
    // for later turns to build.
    ASSERT_GT(reach, inView + AddonImageStripList::kShownBeyondViewPerPass);
    // Counted before any event is processed, so these are the tiles built within the assignment
    // itself.
    const int first = int(list()->builtTiles().size());
    EXPECT_GE(first, inView - 1);
    EXPECT_LE(first, inView + AddonImageStripList::kShownBeyondViewPerPass);
    for (int i = 0; i < first; ++i)
        EXPECT_EQ(list()->builtTiles().at(i)->image(), images.at(i)) << "the view's tiles come first";
    // A single call, after which the number must have grown but need not be complete.
    QApplication::processEvents();
    EXPECT_GT(int(list()->builtTiles().size()), first);
    // One tile fewer than the computed reach is accepted, because the rounding up and the extra
    // tile can count one too many.
    EXPECT_TRUE(waitUntil([&] { return int(list()->builtTiles().size()) >= reach - 1; }));
    EXPECT_LE(int(list()->builtTiles().size()), reach);
}
