// The strip's tiles: their states against the real process tracker and a
// stand-in apply queue, the primary job's rank, the close button, gestures
// and the thumbnails' fallbacks.
#include "core/service_container.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "tests/workspace_screen/screen_support.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <cmath>

using namespace zarvi;
using namespace zarvi::test;

namespace {
using Label = StripTileState::Label;
} // namespace

// Runs without startTracker(), so there is no process tracker for the tiles to read:
// trackerRegistered must stay false on each of the three tiles, and building them must still work.
TEST_F(WorkspaceScreenTest, WithoutTrackerEveryTileIsEmpty)
{
    openWorkspace();
    addImages(3);
    const QList<ImageAddonItem*> tiles = list()->builtTiles();
    ASSERT_EQ(tiles.size(), 3);
    for (ImageAddonItem* tile : tiles)
        EXPECT_FALSE(tile->state().trackerRegistered);
    const QImage picture = tiles.first()->grab().toImage();
    EXPECT_EQ(picture.pixelColor(45, 45).alpha() == 0 || picture.pixelColor(45, 45) == picture.pixelColor(2, 2), true);
}

// The queue is paused, so the held entry can't turn into a running job during the checks: the tile
// is waiting without being working. That combination still has to dim it, label it and offer the
// close button.
TEST_F(WorkspaceScreenTest, QueuedImageIsDimmedWaitingAndItsCloseButtonDequeues)
{
    startTracker();
    installQueue();
    openWorkspace();
    addImages(3);
    holdInQueue(QStringLiteral("u1"));
    spin();
    ImageAddonItem* tile = list()->builtTiles().at(1);
    const StripTileState& s = tile->state();
    EXPECT_TRUE(s.inQueue);
    EXPECT_TRUE(s.waiting);
    EXPECT_FALSE(s.working);
    EXPECT_TRUE(s.dimmed);
    EXPECT_TRUE(s.dismissible);
    EXPECT_EQ(s.label, Label::waiting);
    // The click lands on the centre of the close button's rectangle, inside the tile's own area.
    // It must take the image out of the queue and leave viewingImage unset, which a tap on the
    // tile would have set.
    click(tile, tile->closeButtonRect().center());
    EXPECT_FALSE(addonImageInLocalApplyQueue(queue, QStringLiteral("u1")));
    EXPECT_TRUE(queue->queue.isEmpty());
    EXPECT_FALSE(tile->state().inQueue);
    EXPECT_FALSE(tile->state().dismissible);
    EXPECT_FALSE(workspace().viewingImage.hasValue());
    // The request ends (no service answers here) before the test does.
    EXPECT_TRUE(waitUntil(
        [&] { return !tracker->isCancelling(QStringLiteral("p-run")); })); // the close button is no tap on the tile
}

// The tile takes its state from the registered process: a server percent above zero is enough for
// the ring, without an estimate. The fraction is the percent over 100, so 40 gives 0.4 and, after
// the update below, 70 gives 0.7.
TEST_F(WorkspaceScreenTest, RunningJobShowsTheRingProcessingAndCloseCancels)
{
    startTracker();
    openWorkspace();
    addImages(3);
    ProcessStatePtr state = registerProcess(QStringLiteral("p-run"), {QStringLiteral("u0")}, 40);
    ASSERT_TRUE(state);
    ImageAddonItem* tile = list()->builtTiles().at(0);
    EXPECT_TRUE(tile->state().working);
    EXPECT_FALSE(tile->state().waiting);
    EXPECT_TRUE(tile->state().showsRing);
    EXPECT_DOUBLE_EQ(tile->state().ring.serverProgressFraction, 0.4);
    EXPECT_EQ(tile->state().label, Label::processing);
    EXPECT_TRUE(tile->state().dismissible);
    EXPECT_EQ(tile->state().primaryProcessId, QStringLiteral("p-run"));
    // Changes the live process state the tracker handed out, with no new registration. The tile
    // has to follow the observable, and spin() gives that change time to reach it.
    state->progress.set(70);
    spin();
    EXPECT_DOUBLE_EQ(tile->state().ring.serverProgressFraction, 0.7);
    QStringList lines;
    // The sink goes in before the click, because the cancel may fail at once. A failure logged
    // earlier than the sink would leave neither sign that the check below accepts.
    tracker->setLogSink([&lines](const QString& line) { lines.append(line); });
    QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, tile->closeButtonRect().center());
    QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, tile->closeButtonRect().center());
    // The tracker took the cancel (its request to the service is under way,
    // or has already failed here, where no service answers).
    EXPECT_TRUE(tracker->isCancelling(QStringLiteral("p-run")) ||
                lines.join(QLatin1Char('\n')).contains(QStringLiteral("Error cancelling process p-run")));
    EXPECT_FALSE(workspace().viewingImage.hasValue());
}

// The ring can be driven by time as well as by the server's percent. The fake clock fixes the
// elapsed time, so the shares can be compared exactly without waiting.
TEST_F(WorkspaceScreenTest, TheRingFollowsTheEstimateWhileTheServerSaysNoPercent)
{
    startTracker();
    openWorkspace();
    addImages(1);
    // Registered at 0 % and without estimated seconds, so the ring has neither a percent nor a
    // time share to show.
    ProcessStatePtr state = registerProcess(QStringLiteral("p-eta"), {QStringLiteral("u0")}, 0);
    ASSERT_TRUE(state);
    ImageAddonItem* tile = list()->builtTiles().at(0);
    EXPECT_FALSE(tile->state().showsRing) << "nothing measurable yet: the spinner";
    // The service sends its estimate: 20 s from now, still at 0 %.
    state->recordFirstServerEstimatedEndAt(clock.now().addSecs(20));
    spin();
    ASSERT_TRUE(tile->state().showsRing) << "an estimate makes the ring, as on the task rows";
    EXPECT_DOUBLE_EQ(tile->shownRingFraction(), 0.0);
    // Five of the estimated 20 seconds have passed, so the share is 5 / 20 = 0.25.
    clock.advance(5000);
    EXPECT_NEAR(tile->shownRingFraction(), 0.25, 1e-9);
    // Past the estimate it waits at 99 % until the job ends; a server
    // percent above the time share wins.
    clock.advance(20000);
    EXPECT_NEAR(tile->shownRingFraction(), 0.99, 1e-9);
    // The elapsed time is now 25 s of 20 s and the ring stands at its cap of 0.99. A server
    // percent of 40 is only 0.4, below what is already shown, so it must not pull the ring back.
    state->progress.set(40);
    spin();
    EXPECT_NEAR(tile->shownRingFraction(), 0.99, 1e-9) << "the share never goes back";
}

// A process at 0 % that is registered with 60 estimated seconds counts as working and as waiting
// in the service's queue at once. The queue wait decides the look: no ring, and the waiting label
// instead of the processing one.
TEST_F(WorkspaceScreenTest, JobInTheQueueWindowShowsTheSpinnerAndWaiting)
{
    startTracker();
    openWorkspace();
    addImages(2);
    ASSERT_TRUE(registerProcess(QStringLiteral("p-window"), {QStringLiteral("u1")}, 0, QStringLiteral("upscale"), 60));
    const StripTileState& s = list()->builtTiles().at(1)->state();
    EXPECT_TRUE(s.working);
    EXPECT_TRUE(s.queueWait);
    EXPECT_FALSE(s.showsRing);
    EXPECT_EQ(s.label, Label::waiting);
}

TEST_F(WorkspaceScreenTest, UploadingQueuedImageShowsNoCloseButton)
{
    startTracker();
    installQueue();
    openWorkspace();
    addImages(2);
    holdInQueue(QStringLiteral("u0"));
    // The only difference from a plainly queued image is this entry in uploadingUuids. The tile
    // stays dimmed and waiting, but dismissible turns false, so the upload takes precedence over
    // the queue entry's close button.
    workspace().uploadingUuids.insert(QStringLiteral("u0"));
    spin();
    const StripTileState& s = list()->builtTiles().at(0)->state();
    EXPECT_TRUE(s.uploading);
    EXPECT_TRUE(s.waiting);
    EXPECT_TRUE(s.dimmed);
    EXPECT_EQ(s.label, Label::waiting);
    EXPECT_FALSE(s.dismissible);
}

// An export at 20 % would make the tile busy if it counted like other jobs. The tile's state and
// the direct lookup are both checked, so the job must be left out as the image's primary and not
// merely hidden by the tile.
TEST_F(WorkspaceScreenTest, ExportOf4kDoesNotMakeTheTileBusy)
{
    startTracker();
    openWorkspace();
    addImages(2);
    // Told apart by its slug, whatever its message says.
    ASSERT_TRUE(registerProcess(QStringLiteral("p-4k"), {QStringLiteral("u0")}, 20, QStringLiteral("export-4k"), {},
                                QStringLiteral("Exporting")));
    const StripTileState& s = list()->builtTiles().at(0)->state();
    EXPECT_FALSE(s.working);
    EXPECT_FALSE(s.waiting);
    EXPECT_FALSE(s.dimmed);
    EXPECT_FALSE(s.hasPrimary);
    EXPECT_EQ(s.label, Label::none);
    EXPECT_FALSE(primaryInFlightForImage(*tracker, QStringLiteral("u0")));
}

// The reverse of the slug case: the service name is an ordinary one and only the message marks the
// export. Either sign alone must keep the job from becoming primary. The lookup needs just the
// tracker, so no workspace is opened.
TEST_F(WorkspaceScreenTest, StateOfA4kExportMessageIsNoPrimary)
{
    startTracker();
    addImages(1);
    ASSERT_TRUE(registerProcess(QStringLiteral("p-msg"), {QStringLiteral("u0")}, 20, QStringLiteral("upscale"), {},
                                AddonProcessManagementController::kExport4kMessage));
    EXPECT_FALSE(primaryInFlightForImage(*tracker, QStringLiteral("u0")));
}

// One ranking case: the progress of p-a, registered first, that of p-b, registered second, and the
// id of the process expected to win.
struct RankCase {
    const char* name;
    double first;
    double second;
    const char* primary;
};
// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as RankCase. Without it a failing case is printed as raw bytes.
void PrintTo(const RankCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrimaryJobRank : public WorkspaceScreenTest, public ::testing::WithParamInterface<RankCase> {};

// Progress counts here only as present or absent. With 0 and 30 the second job wins; with 10 and
// 30 the first one stays, although its percent is lower, because it has already started.
TEST_P(PrimaryJobRank, ProgressWinsElseTheFirstFound)
{
    const RankCase& c = GetParam();
    startTracker();
    addImages(2);
    // Both list the image; the image's own state is the later one's.
    ProcessStatePtr first =
        registerProcess(QStringLiteral("p-a"), {QStringLiteral("u0"), QStringLiteral("u1")}, c.first);
    ASSERT_TRUE(first);
    ProcessStatePtr second = registerProcess(QStringLiteral("p-b"), {QStringLiteral("u1")}, c.second);
    ASSERT_TRUE(second);
    // Removes the state stored under the image itself, which would be p-b's. The lookup then can't
    // answer from that entry and has to choose among the processes that list u1, which is where
    // the ranking applies.
    tracker->processStatesByUuid.remove(QStringLiteral("u1"));
    const std::optional<StripPrimaryJob> primary = primaryInFlightForImage(*tracker, QStringLiteral("u1"));
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->processId, QString::fromUtf8(c.primary));
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Ranks, PrimaryJobRank,
                         ::testing::Values(RankCase{"SecondWithProgress", 0, 30, "p-b"},
                                           RankCase{"BothAtZeroFirstStays", 0, 0, "p-a"},
                                           RankCase{"BothWithProgressFirstStays", 10, 30, "p-a"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceScreenTest, EndedOrFailedJobsAreNoPrimary)
{
    startTracker();
    addImages(1);
    ProcessStatePtr state = registerProcess(QStringLiteral("p-x"), {QStringLiteral("u0")}, 50);
    ASSERT_TRUE(state);
    // Shows that the job is the primary to begin with. Without this the checks below would also
    // pass for a job that was never found.
    ASSERT_TRUE(primaryInFlightForImage(*tracker, QStringLiteral("u0")));
    state->isError.set(true);
    EXPECT_FALSE(primaryInFlightForImage(*tracker, QStringLiteral("u0")));
    // Clears the error again so that the terminal status alone has to rule the job out in the next
    // check.
    state->isError.set(false);
    state->terminalStatus.set(QStringLiteral("success"));
    EXPECT_FALSE(primaryInFlightForImage(*tracker, QStringLiteral("u0")));
    // An id made only of spaces is no image: the lookup returns nothing for it.
    EXPECT_FALSE(primaryInFlightForImage(*tracker, QStringLiteral("  ")));
}

TEST_F(WorkspaceScreenTest, TapLongPressAndContextMenu)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(3);
    ImageAddonItem* tile = list()->builtTiles().at(1);
    click(tile);
    // Compares pointers: the viewed image must be the very object in the workspace list, not an
    // equal copy. value_or(nullptr) makes an unset view fail the check instead of throwing.
    EXPECT_EQ(workspace().viewingImage.value().value_or(nullptr), images.at(1));

    // Long press: select mode.
    QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, QPoint(45, 45));
    // The press is timed by the fake clock, so no real waiting is needed. The extra 10 ms carry it
    // past the threshold, and the button is released only afterwards, since an earlier release
    // would be a tap.
    clock.advance(ImageAddonItem::kLongPressMs + 10);
    QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(45, 45));
    spin();
    EXPECT_TRUE(workspace().isSelectMode.value());

    // Right click: the menu; its entry enters delete mode with the image.
    workspace().isSelectMode.set(false);
    click(list()->builtTiles().at(2), QPoint(45, 45), Qt::RightButton);
    ASSERT_TRUE(navigator->isModalOpen());
    QAbstractButton* entry = nullptr;
    // The entry is looked up by its visible text inside the topmost modal only, so a widget of the
    // same text elsewhere in the window can't be picked.
    for (QAbstractButton* button : navigator->widgetOf(navigator->top()->id)->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Delete Image"))
            entry = button;
    // If the entry is not a QAbstractButton, any widget in the menu that carries the text as a
    // property or as its tooltip will do.
    QWidget* entryWidget = entry;
    if (!entryWidget)
        for (QWidget* w : navigator->widgetOf(navigator->top()->id)->findChildren<QWidget*>())
            if (w->property("text").toString() == QStringLiteral("Delete Image") ||
                w->toolTip() == QStringLiteral("Delete Image"))
                entryWidget = w;
    ASSERT_NE(entryWidget, nullptr);
    click(entryWidget);
    EXPECT_TRUE(workspace().isDeleteMode.value());
    EXPECT_TRUE(workspace().isDeleteImageSelected(images.at(2)));
    EXPECT_TRUE(list()->builtTiles().at(2)->state().deleteMarked);
}

// The same press as in the gesture test, held past the same threshold, on an add-on whose
// workspace handles one image at a time.
TEST_F(WorkspaceScreenTest, LongPressDoesNothingWithoutMultiSelect)
{
    startTracker();
    openWorkspace(QStringLiteral("remove-object"));
    addImages(2);
    // The precondition of the test: if this add-on allowed multi-select, the long press would
    // rightly enter select mode and the last check would mean nothing.
    ASSERT_FALSE(workspace().allowMultiSelect.value());
    ImageAddonItem* tile = list()->builtTiles().at(0);
    QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, QPoint(45, 45));
    clock.advance(ImageAddonItem::kLongPressMs + 10);
    QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(45, 45));
    spin();
    EXPECT_FALSE(workspace().isSelectMode.value());
}

// The first image has both an edited result and a mask. The two flags are independent:
// preferEdited stays true while maskBadge is set as well.
TEST_F(WorkspaceScreenTest, MaskBadgeWinsOverTheBrush)
{
    startTracker();
    StandInMaskHolder& holder = installMaskHolder();
    openWorkspace(QStringLiteral("remove-object"));
    const QList<ImageModelPtr> images = addImages(2);
    images.at(0)->imageEditedUrl = QStringLiteral("https://cdn.example.test/result.png");
    holder.masked.insert(QStringLiteral("u0"));
    // masked is a plain set that notifies nobody. Refreshing the revision is what tells listeners
    // to ask stateFor() again; without it the tile could keep the state it had before the insert.
    holder.revision.refresh();
    spin();
    const StripTileState& s = list()->builtTiles().at(0)->state();
    EXPECT_TRUE(s.preferEdited);
    EXPECT_TRUE(s.maskBadge);
}

TEST_F(WorkspaceScreenTest, NonMaskAddonReprocessingShowsTheOriginal)
{
    startTracker();
    openWorkspace(QStringLiteral("upscale"));
    const QList<ImageModelPtr> images = addImages(1);
    images.at(0)->imageEditedUrl = QStringLiteral("https://cdn.example.test/result.png");
    // The list still holds the same image object, so nothing in it has changed by itself. The
    // refresh announces the new edited address to whoever observes the list.
    workspace().workspaceImages.refresh();
    spin();
    EXPECT_TRUE(list()->builtTiles().at(0)->state().preferEdited);
    // With a job running again, the earlier result is no longer preferred. The picture changes
    // from the network address to the local original, although imageEditedUrl is still set.
    ASSERT_TRUE(registerProcess(QStringLiteral("p-re"), {QStringLiteral("u0")}, 10));
    const StripTileState& s = list()->builtTiles().at(0)->state();
    EXPECT_FALSE(s.preferEdited);
    EXPECT_EQ(s.picture.kind, StripPictureSource::Kind::file);
    EXPECT_EQ(s.picture.location, images.at(0)->originalFullPath.value());
}

TEST_F(WorkspaceScreenTest, UndecodableStripThumbnailFallsBackToTheOriginal)
{
    startTracker();
    openWorkspace();
    ImageModelPtr image = makeImage(QStringLiteral("u0"), QColor(200, 30, 30));
    const QString broken = temp.filePath(QStringLiteral("broken-thumb.png"));
    {
        // The inner scope closes the file, which flushes it to disk before the tile tries to read
        // it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    image->stripThumbPath = broken;
    image->stripThumbStatus = AddonStripThumbStatus::ready;
    workspace().workspaceImages.assign({image});
    spin();
    ImageAddonItem* tile = list()->builtTiles().at(0);
    // The state still names the broken file, because the source is chosen from the path and its
    // status without decoding. The fallback happens later, while the picture loads, and so can
    // only be seen in the pixels.
    ASSERT_EQ(tile->state().picture.location, broken);
    ASSERT_TRUE(settleThumbnails());
    const QImage shown = tile->grab().toImage();
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    // The original is filled with (200, 30, 30). The limits leave room for scaling and drawing,
    // yet a dark placeholder fails the red check.
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 80);
}

TEST_F(WorkspaceScreenTest, NothingReadableEndsOnThePlaceholder)
{
    startTracker();
    openWorkspace();
    auto image = ImageModel::create(QStringLiteral("u0"));
    const QString broken = temp.filePath(QStringLiteral("broken.png"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("garbage");
    }
    // The only path the image gets is unreadable, so there is no original left to fall back on.
    image->fullPath = broken;
    workspace().workspaceImages.assign({image});
    spin();
    ImageAddonItem* tile = list()->builtTiles().at(0);
    EXPECT_EQ(tile->state().picture.kind, StripPictureSource::Kind::file);
    ASSERT_TRUE(settleThumbnails());
    // A failed decode must also count as settled; otherwise a wait for this tile's picture would
    // never end.
    EXPECT_TRUE(tile->isPictureSettled());
    const QImage shown = tile->grab().toImage();
    // The placeholder: the dark box, no red or green of a photo.
    const QColor centre = shown.pixelColor(10, shown.height() / 2);
    EXPECT_LT(centre.red(), 60);
}

// Says which sources an image has, whether the edited result is preferred, and which kind must
// win. locationHas is a part of the expected location, since local files lie in a temporary folder
// whose path differs from run to run.
struct SourceCase {
    const char* name;
    bool preferEdited;
    bool edited;
    bool stripThumb;
    bool localFile;
    bool imageUrl;
    StripPictureSource::Kind kind;
    const char* locationHas;
};
void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class StripPictureChoice : public WorkspaceScreenTest, public ::testing::WithParamInterface<SourceCase> {};

// Calls the choosing function directly on a bare image, so neither a tracker nor an open workspace
// is involved.
TEST_P(StripPictureChoice, ChoosesItsSource)
{
    const SourceCase& c = GetParam();
    auto image = ImageModel::create(QStringLiteral("u0"));
    if (c.edited)
        image->imageEditedUrl = QStringLiteral("https://cdn.example.test/edited.png");
    if (c.stripThumb) {
        image->stripThumbPath = writePng(QStringLiteral("strip.png"), Qt::blue);
        // The path alone is not what the tile tests rely on either: the thumbnail is marked ready
        // together with it.
        image->stripThumbStatus = AddonStripThumbStatus::ready;
    }
    if (c.localFile)
        image->fullPath = writePng(QStringLiteral("local.png"), Qt::yellow);
    if (c.imageUrl)
        image->imageUrl = QStringLiteral("https://cdn.example.test/uploaded.png");
    const StripPictureSource source = stripPictureSourceFor(image, c.preferEdited, 200);
    EXPECT_EQ(source.kind, c.kind);
    EXPECT_TRUE(source.location.contains(QString::fromUtf8(c.locationHas))) << source.location.toStdString();
}

// The cases walk down the order of precedence: the edited result if preferred, the ready strip
// thumbnail, the local file, the uploaded address, the placeholder. StripThumbnail keeps its
// edited address but doesn't prefer it, so the thumbnail has to win over an available result.
INSTANTIATE_TEST_SUITE_P(
    Sources, StripPictureChoice,
    ::testing::Values(
        SourceCase{"EditedWhenPreferred", true, true, true, true, true, StripPictureSource::Kind::network, "edited"},
        SourceCase{"StripThumbnail", false, true, true, true, true, StripPictureSource::Kind::file, "strip.png"},
        SourceCase{"LocalFile", false, false, false, true, true, StripPictureSource::Kind::file, "local.png"},
        SourceCase{"UploadedAddress", false, false, false, false, true, StripPictureSource::Kind::network, "uploaded"},
        SourceCase{"Nothing", false, false, false, false, false, StripPictureSource::Kind::placeholder, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A scroll frame blits the tile's composed base instead of scaling the
// picture through the rounded clip again; the pixels stay those of the
// picture drawn directly, plain and dimmed, corners and veils included.
TEST_F(WorkspaceScreenTest, TheComposedTileShowsThePixelsOfThePictureDrawnDirectly)
{
    startTracker();
    installQueue();
    openWorkspace();
    // A gradient in red, x ^ y in green and small blocks in blue put detail at nearly every pixel.
    // A flat colour would hide a shift or a different scaling between the two ways of drawing.
    QImage detail(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < detail.height(); ++y)
        for (int x = 0; x < detail.width(); ++x)
            detail.setPixel(x, y, qRgb(x * 255 / 640, (x ^ y) & 0xFF, ((x / 7 + y / 5) % 2) * 200));
    const QString path = temp.filePath(QStringLiteral("detail.png"));
    ASSERT_TRUE(detail.save(path));
    auto image = ImageModel::create(QStringLiteral("u0"));
    image->fullPath = path;
    image->originalFullPath = path;
    workspace().workspaceImages.assign({image});
    spin();
    ASSERT_TRUE(settleThumbnails());
    for (bool dimmed : {false, true}) {
        if (dimmed) {
            holdInQueue(QStringLiteral("u0"));
            spin();
        }
        // A tile of its own whose base cannot be composed yet (every thread
        // of the pool is held): its first frame draws the (already decoded)
        // picture directly.
        QSemaphore running;
        // running counts the jobs that occupy a thread, held keeps them there, and left counts
        // those that have been let go.
        QSemaphore held;
        QSemaphore left;
        const int threads = backgroundPool()->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            backgroundPool()->start([&] {
                running.release();
                held.acquire();
                left.release();
            });
        // Waits until each pool thread is really occupied. Before that, a free thread could still
        // compose the new tile's base and the first grab would no longer draw directly.
        running.acquire(threads);
        ImageAddonItem tile(ServiceContainer::instance(), image, nullptr);
        // These facts are only stored here and asserted after the threads are released. A failing
        // ASSERT returns from the function at once, and returning now would leave the pool blocked
        // on semaphores that no longer exist.
        const bool settled = tile.isPictureSettled();
        const bool composedTooEarly = tile.hasComposedBase();
        const QImage direct = tile.grab().toImage();
        held.release(threads);
        // The jobs hold references to the semaphores of this round, so each of them has to get
        // past held before the round can end.
        left.acquire(threads);
        ASSERT_TRUE(settled);
        ASSERT_EQ(tile.state().dimmed, dimmed);
        ASSERT_FALSE(composedTooEarly);
        ASSERT_TRUE(waitUntil([&] { return tile.hasComposedBase(); })) << "dimmed " << dimmed;
        const QImage blitted = tile.grab().toImage();
        ASSERT_EQ(direct.size(), blitted.size());
        int differing = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x)
                differing += direct.pixel(x, y) != blitted.pixel(x, y);
        EXPECT_EQ(differing, 0) << "dimmed " << dimmed;
        // Two blank grabs would also be equal. The centre differing from the tile's edge shows
        // that a picture was really drawn.
        EXPECT_NE(direct.pixel(45, 45), direct.pixel(2, 45)) << "the picture shows";
    }
}

// A tile of the strip composes its base over the band's colour, opaque, so
// that a frame copies it: the band with the tile shows the pixels of a tile
// whose transparent base a frame blends over the same flat colour, plain
// and dimmed, rounded corners included.
TEST_F(WorkspaceScreenTest, AStripTilesOpaqueBaseShowsThePixelsOfItsTransparentOneOverTheBand)
{
    startTracker();
    installQueue();
    openWorkspace();
    QImage detail(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < detail.height(); ++y)
        for (int x = 0; x < detail.width(); ++x)
            detail.setPixel(x, y, qRgb(x * 255 / 640, (x ^ y) & 0xFF, ((x / 7 + y / 5) % 2) * 200));
    const QString path = temp.filePath(QStringLiteral("band.png"));
    ASSERT_TRUE(detail.save(path));
    auto image = ImageModel::create(QStringLiteral("u0"));
    image->fullPath = path;
    image->originalFullPath = path;
    workspace().workspaceImages.assign({image});
    spin();
    ASSERT_TRUE(settleThumbnails());
    for (bool dimmed : {false, true}) {
        if (dimmed) {
            holdInQueue(QStringLiteral("u0"));
            spin();
        }
        ASSERT_EQ(list()->builtTiles().size(), 1);
        ImageAddonItem* inStrip = list()->builtTiles().at(0);
        // Waiting for the dimmed state together with the base matters in the second round, where
        // the tile already has a base from the first one.
        ASSERT_TRUE(waitUntil([&] { return inStrip->state().dimmed == dimmed && inStrip->hasComposedBase(); }))
            << "dimmed " << dimmed;
        // The band's colour painted flat under a tile without a backdrop.
        QWidget band;
        band.setAutoFillBackground(true);
        QPalette palette = band.palette();
        palette.setColor(QPalette::Window, QColor(0x16, 0x16, 0x18));
        band.setPalette(palette);
        band.resize(ImageAddonItem::kSize + 20, ImageAddonItem::kSize + 20);
        // The reference tile is a child of band but lives on the stack. It has to be declared
        // after band so that it is destroyed first; the other way round, the parent would delete
        // it as its child.
        ImageAddonItem reference(ServiceContainer::instance(), image, nullptr, &band);
        reference.move(10, 10);
        ASSERT_TRUE(waitUntil([&] { return reference.hasComposedBase(); }));
        ASSERT_EQ(reference.state().dimmed, dimmed);
        // Grabs the parent's area and not the tile, so the background behind the transparent
        // corners is included. Both grabs are converted to one format without alpha, so that equal
        // colours compare as equal values.
        const QImage blended = band.grab(reference.geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage copied =
            inStrip->parentWidget()->grab(inStrip->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(blended.size(), copied.size());
        int differing = 0;
        for (int y = 0; y < blended.height(); ++y)
            for (int x = 0; x < blended.width(); ++x)
                differing += blended.pixel(x, y) != copied.pixel(x, y);
        EXPECT_EQ(differing, 0) << "dimmed " << dimmed;
        EXPECT_EQ(copied.pixel(0, 0), qRgb(0x16, 0x16, 0x18)) << "the corner shows the band";
        EXPECT_NE(copied.pixel(45, 45), copied.pixel(0, 45)) << "the picture shows";
    }
}

// The base a frame blits is composed with the decode, before the tile ever
// paints: no frame of a tile scrolling into view scales the picture.
TEST_F(WorkspaceScreenTest, ADecodedTileIsComposedBeforeItsFirstFrame)
{
    startTracker();
    openWorkspace();
    auto image = ImageModel::create(QStringLiteral("u0"));
    image->fullPath = writePng(QStringLiteral("fresh.png"), QColor(0x80, 0x40, 0x20), QSize(400, 300));
    image->originalFullPath = image->fullPath;
    ImageAddonItem tile(ServiceContainer::instance(), image, nullptr);
    ASSERT_FALSE(tile.isPictureSettled()) << "the picture was to be decoded";
    // Waits for the picture alone. The base is then checked without another wait, so it has to
    // arrive together with the decode.
    ASSERT_TRUE(waitUntil([&] { return tile.isPictureSettled(); }));
    EXPECT_TRUE(tile.hasComposedBase());
    EXPECT_EQ(tile.repaintCount(), 0);
}

// The same for a tile the strip builds over its band: the base composed in
// the decode's job is the one over the band's colour, kept as it comes.
TEST_F(WorkspaceScreenTest, AStripTilesFirstDecodeComesWithItsBaseOverTheBand)
{
    startTracker();
    installQueue();
    openWorkspace();
    auto image = ImageModel::create(QStringLiteral("u0"));
    image->fullPath = writePng(QStringLiteral("fresh-band.png"), QColor(0x20, 0x80, 0x40), QSize(400, 300));
    image->originalFullPath = image->fullPath;
    workspace().workspaceImages.assign({image}); // the strip builds its tile at once
    // There is no spin() before this check: assigning the list must build the tile synchronously,
    // and the next one must still catch it before its decode has finished.
    ASSERT_EQ(list()->builtTiles().size(), 1);
    ImageAddonItem* tile = list()->builtTiles().at(0);
    ASSERT_FALSE(tile->isPictureSettled()) << "the picture was to be decoded";
    ASSERT_TRUE(waitUntil([&] { return tile->isPictureSettled() && tile->hasComposedBase(); }));
    // Gives a second composition the chance to run. Without these rounds the count could be read
    // as 1 just before the base was composed again.
    spin();
    EXPECT_EQ(tile->baseCompositions(), 1) << "the decode's own base was kept";
    const QImage copied =
        tile->parentWidget()->grab(tile->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(copied.pixel(0, 0), qRgb(0x16, 0x16, 0x18)) << "the corner shows the band";
}

// What a tile keeps of its picture is the square it shows: a photo's longer
// side beyond it is never drawn, so no decode of the tile holds it.
struct KeptSquareCase {
    const char* name;
    QSize photo;
    int expectedSide; // 0: the tile's picture side
};

class KeptSquare : public WorkspaceScreenTest, public ::testing::WithParamInterface<KeptSquareCase> {};

TEST_P(KeptSquare, TheTileKeepsOnlyTheSquareItShows)
{
    startTracker();
    openWorkspace();
    auto image = ImageModel::create(QStringLiteral("u0"));
    image->fullPath = writePng(QStringLiteral("photo.png"), QColor(0x30, 0x60, 0x90), GetParam().photo);
    image->originalFullPath = image->fullPath;
    ImageAddonItem tile(ServiceContainer::instance(), image, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tile.isPictureSettled(); }));
    ASSERT_TRUE(tile.hasComposedBase());
    // The side in device pixels: the tile's size less 4, times the screen's pixel ratio, rounded
    // up. The cache is asked with this side, so it has to be worked out just as the tile does it,
    // or the lookup misses.
    const int side = int(std::ceil((ImageAddonItem::kSize - 4) * tile.devicePixelRatioF()));
    const std::optional<QImage> kept = StripThumbnailLoader::cachedFile(tile.state().picture.location, side);
    ASSERT_TRUE(kept.has_value());
    const int expected = GetParam().expectedSide > 0 ? GetParam().expectedSide : side;
    EXPECT_EQ(kept->width(), expected);
    EXPECT_EQ(kept->height(), expected);
}

// 1200 x 800 and 600 x 900 are both cut to a square of the tile's picture side. A 60 x 40 photo is
// smaller than that and is not enlarged: its shorter side limits the square to 40 x 40.
INSTANTIATE_TEST_SUITE_P(Photos, KeptSquare,
                         ::testing::Values(KeptSquareCase{"Landscape", QSize(1200, 800), 0},
                                           KeptSquareCase{"Portrait", QSize(600, 900), 0},
                                           KeptSquareCase{"Square", QSize(500, 500), 0},
                                           KeptSquareCase{"SmallerThanTheTile", QSize(60, 40), 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaving the workspace takes the strip's decoded pictures out of the
// application's image cache again (their files stay).
TEST_F(WorkspaceScreenTest, LeavingTheWorkspaceTakesTheStripsPicturesOutOfTheCache)
{
    startTracker();
    openWorkspace();
    addImages(3);
    ASSERT_TRUE(settleThumbnails());
    // Locations and sides are copied out before leaving, because the tiles are destroyed with the
    // screen and can't be asked afterwards.
    QList<std::pair<QString, int>> pictures;
    for (ImageAddonItem* tile : list()->builtTiles()) {
        const int side = int(std::ceil((ImageAddonItem::kSize - 4) * tile->devicePixelRatioF()));
        pictures.append({tile->state().picture.location, side});
        // Each picture has to be in the cache now; otherwise finding it absent later would prove
        // nothing.
        ASSERT_TRUE(StripThumbnailLoader::cachedFile(pictures.last().first, side).has_value());
    }
    ASSERT_EQ(pictures.size(), 3);
    click(window->findChild<BackAddonsButton*>()->button());
    spin();
    ASSERT_FALSE(routeNames().contains(ZRoutes::addonDetail));
    // Qt holds back deleteLater() deletions until control returns to the right event loop level,
    // which may not happen inside a test body. Sending them explicitly destroys the screen here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the navigator's deleteLater
    // The workspace empties its image list some time after the route has gone, so the cache is
    // examined only once that is done.
    ASSERT_TRUE(waitUntil([&] { return workspace().workspaceImages.isEmpty(); }));
    for (const auto& [file, side] : pictures) {
        EXPECT_FALSE(StripThumbnailLoader::cachedFile(file, side).has_value()) << file.toStdString();
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}
