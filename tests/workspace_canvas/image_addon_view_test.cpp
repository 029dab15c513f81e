// The workspace canvas with real pointer events: the empty texts, the busy
// matrix, the compare slider, zoom and pan through the holder's transform,
// the guards of late sizes, and the result picture's thumbnail, held-back
// full picture, quality badge and failures against the local service.
#include "canvas_support.h"
#include "common/widgets/image_labels.h"
#include "features/workspace/canvas/canvas_picture_loader.h"
#include "localization/locale_settings.h"
#include "tools/local_service/media_files.h"

#include <QFile>
#include <QTest>
#include <QWheelEvent>

namespace zarvi::test {
namespace {

using Kind = AddonSettingsHolderKind;

// The m11 element equals the zoom factor only while the matrix holds nothing but translation and
// uniform scale, as the transforms in these tests do. A rotation would mix a cosine into it.
qreal scaleOf(const QMatrix4x4& m)
{
    return m.toTransform().m11();
}

// Sends all notches as one event with an angle delta of 120 per notch, the Qt unit for one step of
// a common wheel. Three notches make 360, and a negative count turns the wheel the other way.
// sendEvent delivers before it returns, so a test can read the transform on the next line.
void wheel(QWidget* widget, QPointF at, int notches)
{
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

// Presses, moves twice and releases with the left button. The points are in the widget's own
// pixels and are rounded to whole ones, so a position computed from a drag can be off by a
// fraction of a pixel. The end point may lie far outside the widget.
void drag(QWidget* widget, QPointF from, QPointF to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    QTest::mouseMove(widget, ((from + to) / 2).toPoint());
    QTest::mouseMove(widget, to.toPoint());
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to.toPoint());
}

// Fixture of the tests that drive the whole panel. It adds the English locale and a ready-made
// image with a result to the shared canvas set-up.
class Canvas : public CanvasTest {
protected:
    // Joins the paths the local service has logged into one line. It is meant for the message of a
    // failed wait, where it shows which pictures were asked for.
    QString requests()
    {
        QStringList paths;
        for (const auto& request : service().requestLog())
            paths.append(request.path);
        return paths.join(QLatin1Char(' '));
    }
    void SetUp() override
    {
        CanvasTest::SetUp();
        // The empty texts are compared with their English wording, so the locale is fixed after
        // the base set-up and does not depend on the machine.
        LocaleSettings::instance().setLocale(AppLocale::en);
    }
    // An image with a result on the service, viewed, its sizes known.
    ImageModelPtr viewWithResult(const QString& addonKey = QStringLiteral("upscale"))
    {
        auto image = addImage(QStringLiteral("u1"));
        image->imageEditedUrl = publishResult(QStringLiteral("r1"), QSize(1200, 900));
        showView();
        view(image, addonKey);
        // Waits only for the size of the preview file. The size of the result arrives on its own,
        // so a test that needs resultNaturalSize() has to wait for it as well.
        EXPECT_TRUE(waitFor([&] { return canvas()->previewFileSize().has_value(); }));
        settle();
        return image;
    }
};

TEST_F(Canvas, EmptyWorkspaceAndNoViewedImageHaveTheirTexts)
{
    showView();
    EXPECT_EQ(view()->canvas(), nullptr);
    EXPECT_EQ(view()->emptyText(), QStringLiteral("No photos"));
    addImage(QStringLiteral("u1"));
    settle();
    EXPECT_EQ(view()->emptyText(), QStringLiteral("No image selected"));
    // A workspace with images is not enough for a canvas; it appears once one of them is the
    // viewed image, and the empty text then becomes an empty string.
    holder().viewingImage.set(holder().workspaceImages.at(0));
    settle();
    ASSERT_NE(view()->canvas(), nullptr);
    EXPECT_EQ(view()->emptyText(), QString());
}

// A panel made for a container of its own follows that container's
// workspace: its texts and its canvas, while the program's workspace holds
// no image.
TEST_F(Canvas, APanelOfALocalContainerFollowsItsWorkspace)
{
    ServiceContainer local;
    // The raw pointer is kept to change this workspace directly. It must not be used after
    // local.clear() at the end of the test.
    auto* own = local.put(new AddonDetailController(local));
    auto panel = std::make_unique<ImageAddonView>(
        local, [](bool) {}, [] {});
    panel->resize(800, 600);
    panel->show();
    settle();
    EXPECT_EQ(panel->emptyText(), QStringLiteral("No photos"));
    auto image = ImageModel::create(QStringLiteral("local"));
    image->originalFullPath = writeScene(QStringLiteral("local_original.png"), QSize(160, 120));
    own->workspaceImages.assign({image});
    settle();
    EXPECT_EQ(panel->emptyText(), QStringLiteral("No image selected"));
    own->currentAddonKey.set(QStringLiteral("upscale"));
    own->viewingImage.set(image);
    settle();
    EXPECT_NE(panel->canvas(), nullptr);
    // The program's own workspace is still empty here, so the canvas above can only have come from
    // the local container.
    EXPECT_TRUE(holder().workspaceImages.isEmpty());
    // The panel was built on the local container and follows its controller, so it is destroyed
    // before the container is cleared. The last settle lets work that is still queued run while
    // the fixture is alive.
    panel.reset();
    local.clear();
    settle();
}

TEST_F(Canvas, QueuedPlainImageShowsTheOriginalAndKeepsTheResultHidden)
{
    // The queue and the tracker are installed before the view is shown, so the canvas finds them
    // when it is built.
    AddonLocalApplyQueueController& queue = installQueue();
    installTracker();
    auto image = addImage(QStringLiteral("u1"));
    image->imageEditedUrl = publishResult(QStringLiteral("r1"), QSize(1200, 900));
    holder().compareMode.set(QStringLiteral("split"));
    showView();
    view(image);
    ASSERT_TRUE(canvas()->splitLayout());
    // The keys carry the layout as a prefix: split_ for side by side, slider_ for the clipped
    // result, none for the plain stack. Comparing them shows which arrangement was built and for
    // which image.
    EXPECT_EQ(canvas()->layerKeys(), (QStringList{QStringLiteral("split_edited_u1"), QStringLiteral("split_orig_u1")}));

    holdInQueue(image);
    EXPECT_TRUE(canvas()->queueOverlay());
    EXPECT_TRUE(canvas()->showOriginalWhileProcessing());
    EXPECT_FALSE(canvas()->splitLayout()) << "split falls back to the stack";
    EXPECT_FALSE(canvas()->sliderShown());
    EXPECT_EQ(canvas()->layerKeys(), (QStringList{QStringLiteral("edited_u1"), QStringLiteral("orig_u1")}));
    EditedImageLayer* edited = canvas()->editedLayer();
    ASSERT_NE(edited, nullptr);
    // The result's layer is hidden by an input and not removed: its key is still in the list
    // above, and its picture goes on loading, which the wait further down relies on.
    EXPECT_TRUE(edited->inputs().hidden);
    EXPECT_FALSE(canvas()->editedLayerClipped());
    // The original file is shown, not the preview.
    EXPECT_EQ(canvas()->originalLayer()->currentDisplayPath(), image->originalFullPath);
    EXPECT_FALSE(canvas()->zoomEnabled());

    // The hidden layer keeps its state; out of the queue it shows again.
    ASSERT_TRUE(waitFor([&] { return edited->picture()->readyNotified(); }));
    // Taking the item out of the queue is enough to bring the split back, because compareMode was
    // left at split the whole time and was only overridden.
    queue.removeQueuedItemByUuid(QStringLiteral("u1"));
    settle();
    EXPECT_TRUE(canvas()->splitLayout());
    holder().compareMode.set(QStringLiteral("slider"));
    settle();
    EXPECT_EQ(canvas()->layerKeys(), (QStringList{QStringLiteral("orig_u1"), QStringLiteral("slider_edited_u1")}));
}

TEST_F(Canvas, BusyMaskAddonDrawsTheResultUnclippedWithoutHandleOrSplit)
{
    installMaskHolder(Kind::RemoveObject);
    CanvasPrep& prep = installPrep();
    // The image is marked as being prepared before it is viewed, so the canvas is busy from its
    // first layout.
    prep.prepping.insert(QStringLiteral("u1"));
    auto image = addImage(QStringLiteral("u1"));
    image->imageEditedUrl = publishResult(QStringLiteral("r1"), QSize(1200, 900));
    holder().compareMode.set(QStringLiteral("split"));
    showView();
    view(image, QStringLiteral("remove-object"));
    ASSERT_TRUE(waitFor([&] { return canvas()->previewFileSize().has_value(); }));
    settle();

    EXPECT_TRUE(canvas()->prepping());
    EXPECT_FALSE(canvas()->showOriginalWhileProcessing()) << "never for a mask add-on";
    EXPECT_FALSE(canvas()->splitLayout());
    EXPECT_FALSE(canvas()->sliderShown());
    // The mask layer lies over the two pictures.
    EXPECT_EQ(canvas()->layerKeys(),
              (QStringList{QStringLiteral("edited_u1"), QStringLiteral("mask_u1"), QStringLiteral("orig_u1")}));
    EXPECT_FALSE(canvas()->editedLayer()->inputs().hidden);
    EXPECT_FALSE(canvas()->editedLayerClipped());
}

TEST_F(Canvas, HandleDragsPastBothEndsGiveExactlyZeroAndOne)
{
    viewWithResult();
    ASSERT_TRUE(canvas()->sliderShown());
    // Zoomed and panned: the drag is measured in scene units.
    QMatrix4x4 m;
    // These calls multiply from the right, so a scene point is scaled first and moved afterwards.
    // Scene x 400 lands at 400 * 1.5 - 150 = 450 on the widget, and y 300 at 300 * 1.5 - 40 = 410.
    m.translate(-150, -40);
    m.scale(1.5f, 1.5f);
    holder().viewTransform.set(m);
    settle();
    const SliderGeometry g = canvas()->sliderGeometry();
    // Slider geometry is in scene units while mouse events are in widget pixels, so the handle's
    // centre has to go through the same transform before it can be grabbed.
    const QPointF handle = m.toTransform().map(g.handle.center());
    drag(canvas(), handle, handle - QPointF(5000, 0));
    // Exact equality is intended: the position is clamped to its end, so no rounding remains after
    // an overshoot of thousands of pixels.
    EXPECT_EQ(canvas()->sliderPosition(), 0.0);
    // The geometry is read again because the handle has moved to the left end; the old centre
    // would miss it.
    const QPointF atZero = m.toTransform().map(canvas()->sliderGeometry().handle.center());
    drag(canvas(), atZero, atZero + QPointF(5000, 0));
    EXPECT_EQ(canvas()->sliderPosition(), 1.0);
    // A quarter of the fitted width on screen is a quarter of the position.
    const QPointF atOne = m.toTransform().map(canvas()->sliderGeometry().handle.center());
    // The fitted width is in scene units, so it is multiplied by the zoom of 1.5 to get screen
    // pixels. A quarter of that to the left takes the position from 1.0 to 0.75; the tolerance
    // covers the rounding to whole pixels.
    drag(canvas(), atOne, atOne - QPointF(g.fitted.width() * 1.5 / 4, 0));
    EXPECT_NEAR(canvas()->sliderPosition(), 0.75, 0.01);
    EXPECT_EQ(holder().viewTransform.value(), m) << "a handle drag does not pan";
}

TEST_F(Canvas, ResultWrittenInPlaceResetsTheSliderAndSizes)
{
    auto image = viewWithResult();
    ASSERT_TRUE(waitFor([&] { return canvas()->resultNaturalSize().has_value(); }));
    EXPECT_EQ(*canvas()->resultNaturalSize(), QSize(1200, 900));
    const QPointF handle = canvas()->sliderGeometry().handle.center();
    drag(canvas(), handle, handle - QPointF(200, 0));
    ASSERT_LT(canvas()->sliderPosition(), 0.5);
    // The counter is compared before and after the change, to show that a new result causes
    // exactly one reset and not one for each notification.
    const int generation = canvas()->layoutGeneration();

    // The tracker writes the new result into the shared record.
    image->imageEditedUrl = publishResult(QStringLiteral("r2"), QSize(600, 450));
    // The record is the same object as before and the list has the same entries, so nothing would
    // announce the new address by itself. refresh() makes the list notify its listeners.
    holder().workspaceImages.refresh();
    settle(2);
    EXPECT_EQ(canvas()->sliderPosition(), 0.5);
    EXPECT_EQ(canvas()->layoutGeneration(), generation + 1);
    // The new result has another size than the first one, so a size left over from r1 cannot
    // satisfy this wait.
    ASSERT_TRUE(waitFor([&] { return canvas()->resultNaturalSize() == QSize(600, 450); }));

    // A compare-mode switch keeps the position.
    drag(canvas(), canvas()->sliderGeometry().handle.center(),
         canvas()->sliderGeometry().handle.center() + QPointF(100, 0));
    const qreal moved = canvas()->sliderPosition();
    holder().compareMode.set(QStringLiteral("split"));
    holder().compareMode.set(QStringLiteral("slider"));
    settle();
    EXPECT_EQ(canvas()->sliderPosition(), moved);
}

TEST_F(Canvas, WheelZoomsAboutThePointerWithinItsLimitsAndDragPans)
{
    auto image = addImage(QStringLiteral("u1"));
    showView();
    view(image);
    const QPointF pointer(300, 200);
    // The scene point under the pointer is taken before zooming. Zooming about the pointer means
    // that the same widget position still maps to it afterwards.
    const QPointF under = canvas()->toScene(pointer);
    wheel(canvas(), pointer, 3);
    // Each notch multiplies the scale by 1.1, so three give 1.331. The matrix stores floats, hence
    // a tolerance and no exact comparison.
    EXPECT_NEAR(scaleOf(holder().viewTransform.value()), std::pow(1.1, 3), 1e-4);
    const QPointF after = canvas()->toScene(pointer);
    EXPECT_NEAR(after.x(), under.x(), 1e-3);
    EXPECT_NEAR(after.y(), under.y(), 1e-3);
    // Unlimited, 100 more notches would give about 18000, so the scale stops at the upper limit of
    // 5. The 200 notches back would likewise fall far below the lower limit of 0.2.
    wheel(canvas(), pointer, 100);
    EXPECT_NEAR(scaleOf(holder().viewTransform.value()), 5.0, 1e-4);
    wheel(canvas(), pointer, -200);
    EXPECT_NEAR(scaleOf(holder().viewTransform.value()), 0.2, 1e-4);

    // Panning has no margin: the picture may leave the view entirely.
    holder().resetTransformation();
    // Each drag moves by (-400, -280) and the offsets add up from the reset transform, which gives
    // -800 and -560. At scale 1 a pixel of the mouse is a pixel of translation.
    drag(canvas(), QPointF(500, 300), QPointF(100, 20));
    drag(canvas(), QPointF(500, 300), QPointF(100, 20));
    const QTransform t = holder().viewTransform.value().toTransform();
    EXPECT_NEAR(t.dx(), -800, 1e-3);
    EXPECT_NEAR(t.dy(), -560, 1e-3);
}

TEST_F(Canvas, NoZoomOrPanUnderTheQueueOverlay)
{
    installQueue();
    installTracker();
    auto image = addImage(QStringLiteral("u1"));
    holdInQueue(image);
    showView();
    view(image);
    ASSERT_TRUE(canvas()->queueOverlay());
    wheel(canvas(), QPointF(300, 200), 3);
    drag(canvas(), QPointF(500, 300), QPointF(100, 20));
    // Neither the wheel nor the drag may leave a trace, so the transform must still be the
    // identity it started with.
    EXPECT_EQ(holder().viewTransform.value(), QMatrix4x4());
}

TEST_F(Canvas, InteractiveMaskToolPansOnlyWithSpaceHeld)
{
    CanvasMaskHolder& masks = installMaskHolder(Kind::RemoveObject);
    auto image = addImage(QStringLiteral("u1"));
    showView();
    view(image, QStringLiteral("remove-object"));
    // Without space held the mouse belongs to the mask tool, so this drag and the wheel turn after
    // it must leave the transform alone.
    drag(canvas(), QPointF(500, 300), QPointF(400, 300));
    wheel(canvas(), QPointF(300, 200), 2);
    EXPECT_EQ(holder().viewTransform.value(), QMatrix4x4());
    EXPECT_NE(canvas()->cursor().shape(), Qt::OpenHandCursor);

    masks.space.set(true);
    settle();
    EXPECT_EQ(canvas()->cursor().shape(), Qt::OpenHandCursor);
    drag(canvas(), QPointF(500, 300), QPointF(400, 300));
    EXPECT_NEAR(holder().viewTransform.value().toTransform().dx(), -100, 1e-3);
    masks.space.set(false);
    settle();
    drag(canvas(), QPointF(500, 300), QPointF(400, 300));
    // Still -100: had the drag after releasing space panned as well, the offset would be -200.
    EXPECT_NEAR(holder().viewTransform.value().toTransform().dx(), -100, 1e-3);
}

TEST_F(Canvas, ASizeAfterTheViewedImageChangedIsDropped)
{
    auto first = viewWithResult();
    auto second = addImage(QStringLiteral("u2"));
    // Both images share one result, so its true size is 1200 x 900 for either. The odd 77 x 55 can
    // then come only from the report made by hand below.
    second->imageEditedUrl = first->imageEditedUrl;
    ASSERT_TRUE(waitFor([&] { return canvas()->resultNaturalSize().has_value(); }));
    // A late report for the old image arrives, then the view moves on
    // before its frame.
    canvas()->_onNetworkNaturalSizeResolved(QSize(77, 55));
    // There is no settle between the report and this change. The report has to be still pending
    // when the viewed image changes, or the test would not reach the guard.
    holder().viewingImage.set(second);
    settle();
    EXPECT_NE(canvas()->resultNaturalSize(), QSize(77, 55));
    EXPECT_EQ(canvas()->sliderPosition(), 0.5);
}

TEST_F(Canvas, ThumbnailFirstThenTheHeldBackFullPicture)
{
    auto image = addImage(QStringLiteral("u1"));
    image->imageEditedUrl = publishResult(QStringLiteral("r1"), QSize(1800, 1350));
    // The hold is set before the view is shown; otherwise the full picture could arrive before the
    // thumbnail's state is checked. The thumbnail has an address of its own and is not stopped by
    // it.
    local_service::MediaFiles::of(service()).holdAfter(QStringLiteral("results/r1.png"), 64);
    showView();
    view(image);
    EditedImageLayer* edited = canvas()->editedLayer();
    ASSERT_NE(edited, nullptr);
    EditedResultNetworkImage* picture = edited->picture();
    EXPECT_TRUE(picture->thumbnailUrl().contains(QLatin1String("x1024/media/results/r1.png")) ||
                picture->thumbnailUrl().contains(QLatin1String("x512/media/results/r1.png")))
        << picture->thumbnailUrl().toStdString();

    ASSERT_TRUE(waitFor([&] { return picture->readyNotified(); })) << requests().toStdString();
    EXPECT_FALSE(picture->thumbnailFrame().isNull());
    EXPECT_LE(std::max(picture->thumbnailFrame().width(), picture->thumbnailFrame().height()), 2048);
    EXPECT_FALSE(picture->previewReady()) << "the full picture is still held";
    // The fades run on the test's clock, so they move only when it is advanced. After the whole
    // ready fade the thumbnail is opaque, while the preview fade has not begun because its picture
    // is still held.
    clock.advance(EditedResultNetworkImage::kReadyFadeMs);
    EXPECT_DOUBLE_EQ(picture->readyOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(picture->previewOpacity(), 0.0);

    local_service::MediaFiles::of(service()).releaseHeld();
    ASSERT_TRUE(waitFor([&] { return picture->previewReady(); }));
    EXPECT_EQ(picture->naturalSize(), QSize(1800, 1350));
    clock.advance(EditedResultNetworkImage::kPreviewFadeMs / 2);
    EXPECT_GT(picture->previewOpacity(), 0.0);
    EXPECT_LT(picture->previewOpacity(), 1.0);
    // Together with the half step above this makes one and a half fade lengths, so it also checks
    // that the opacity stops at 1.
    clock.advance(EditedResultNetworkImage::kPreviewFadeMs);
    EXPECT_DOUBLE_EQ(picture->previewOpacity(), 1.0);
}

TEST_F(Canvas, TheBadgeIsGoneUntilTheNewResultShowsAFrame)
{
    auto image = viewWithResult();
    ASSERT_TRUE(waitFor([&] { return canvas()->badge()->isVisible(); }));
    EXPECT_EQ(canvas()->badge()->quality(), QStringLiteral("2K"));

    const QString next = publishResult(QStringLiteral("r2"), QSize(900, 675));
    // Held before the record gets the new address, so the full picture cannot finish first. The
    // badge must come back on the thumbnail's frame alone; the release follows only after that.
    local_service::MediaFiles::of(service()).holdAfter(QStringLiteral("results/r2.png"), 64);
    image->imageEditedUrl = next;
    holder().workspaceImages.refresh();
    settle();
    EXPECT_FALSE(canvas()->badge()->isVisible());
    EditedImageLayer* edited = canvas()->editedLayer();
    ASSERT_TRUE(waitFor([&] { return edited->picture()->readyNotified(); })) << "the thumbnail is not held";
    ASSERT_TRUE(waitFor([&] { return canvas()->badge()->isVisible(); }));
    local_service::MediaFiles::of(service()).releaseHeld();
    ASSERT_TRUE(waitFor([&] { return edited->picture()->previewReady(); }));
}

TEST_F(Canvas, AFailedFullPictureShowsItsFailureIcon)
{
    auto image = addImage(QStringLiteral("u1"));
    // Nothing is published there: both the thumbnail and the picture fail.
    image->imageEditedUrl = url(QStringLiteral("media/results/missing.png")).toString();
    showView();
    view(image);
    EditedResultNetworkImage* picture = canvas()->editedLayer()->picture();
    ASSERT_TRUE(waitFor([&] { return picture->previewFailed(); }));
    // Ready means that there is something to draw, and a failure icon counts. Code that needs an
    // actual picture must ask previewReady() instead.
    EXPECT_TRUE(picture->readyNotified()) << "the icon is drawn in the open fade";
    EXPECT_FALSE(picture->previewReady());
    EXPECT_FALSE(canvas()->badge()->isVisible());
}

TEST_F(Canvas, ADeletedOriginalShowsTheErrorPanel)
{
    auto image = addImage(QStringLiteral("u1"));
    // Every path the layer could take its picture from is spoilt before the image is viewed: the
    // original is deleted, the preview path is cleared and the remaining file exists but cannot be
    // decoded.
    QFile::remove(*image->originalFullPath);
    image->previewFullPath.reset();
    image->fullPath = folder.filePath(QStringLiteral("broken.png"));
    QFile broken(image->fullPath);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    showView();
    view(image);
    OriginalImageLayer* original = canvas()->originalLayer();
    ASSERT_NE(original, nullptr);
    ASSERT_TRUE(waitFor([&] { return original->failed(); }))
        << original->currentDisplayPath().value_or(QStringLiteral("none")).toStdString() << " "
        << original->hasPicture();
    EXPECT_FALSE(original->hasPicture());
    // No file here could have supplied this size. It comes from what was known about the image
    // beforehand, and the failed load must not erase it.
    EXPECT_EQ(original->naturalSize(), QSize(1600, 1200)) << "the known size stays";
}

TEST_F(Canvas, LoadsThatFailAtOnceStillAnswerEveryWaiter)
{
    // A decode that fails before its caller awaits it must still answer,
    // however fast the pool is; two waiters of one file share its decode.
    int answered = 0;
    int pictures = 0;
    const int kFiles = 12;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = folder.filePath(QStringLiteral("broken_%1.png").arg(i));
        QFile broken(path);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        for (int waiter = 0; waiter < 2; ++waiter) {
            // The lambda captures nothing and gets its values as parameters, which are copied into
            // the coroutine's frame. Captures would live in the temporary lambda, which is gone
            // after this statement while the coroutine may still be suspended. A QCoro task starts
            // at once and runs on when its Task object is dropped.
            [](int* answered, int* pictures, QString path) -> QCoro::Task<> {
                // Starting the load and awaiting it are separate statements on purpose: the decode
                // may already have failed when the co_await is reached, and the waiter must still
                // be resumed.
                auto loading = CanvasPictureLoader::load(path, QString());
                const std::optional<CanvasPicture> picture = co_await loading;
                // Counted for an empty answer too, so 12 files with 2 waiters each must reach 24.
                // The second counter has to stay at zero, as none of the files is a picture.
                ++*answered;
                if (picture)
                    ++*pictures;
            }(&answered, &pictures, path);
        }
    }
    ASSERT_TRUE(waitFor([&] { return answered == 2 * kFiles; })) << answered;
    EXPECT_EQ(pictures, 0);
}

// One row of the quality table: the quality name, the size of the file written, and the size the
// decoded frame must have.
struct QualityCase {
    const char* quality;
    QSize natural;
    QSize decoded;
};

class PreviewQuality : public CanvasTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(PreviewQuality, CapsTheDecodeButKeepsTheNaturalSize)
{
    const QualityCase& c = GetParam();
    const QString path = writeScene(QStringLiteral("big.png"), c.natural);
    // decodeNow returns its result directly, so no waiting is needed here.
    const std::optional<CanvasPicture> picture = CanvasPictureLoader::decodeNow(path, QString::fromLatin1(c.quality));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->natural, c.natural);
    EXPECT_EQ(picture->frame.size(), c.decoded);
}

// The quality limits the longer side and the other side follows, rounded. For 2K, 3000 x 2000
// becomes 2560 wide and 2000 * 2560 / 3000 = 1706.7, so 1707 high; the upright 1000 x 3000 gives
// 853 x 2560. A picture within its limit is not enlarged, as the 4K row shows.
INSTANTIATE_TEST_SUITE_P(Canvas, PreviewQuality,
                         ::testing::Values(QualityCase{"1080p", {3000, 2000}, {1920, 1280}},
                                           QualityCase{"2K", {3000, 2000}, {2560, 1707}},
                                           QualityCase{"4K", {3000, 2000}, {3000, 2000}},
                                           QualityCase{"2K", {1000, 3000}, {853, 2560}},
                                           QualityCase{"", {3000, 2000}, {3000, 2000}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A PNG above the preview quality is decoded whole and averaged down: the
// smaller picture shows what Qt's own smooth scaling of it shows, colours in
// their channels and a transparent part still transparent.
TEST_F(Canvas, APngAboveThePreviewQualityIsAveragedDownToThePictureItShows)
{
    for (const bool alpha : {false, true}) {
        QImage scene(3000, 2000, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < scene.height(); ++y) {
            // Both formats store one 32-bit QRgb per pixel, so a scan line can be written as an
            // array of them.
            auto* line = reinterpret_cast<QRgb*>(scene.scanLine(y));
            for (int x = 0; x < scene.width(); ++x) {
                const bool clear = alpha && y >= 1600;
                // Red and blue differ strongly between the left and right halves, so swapped
                // channels would show at once. Green changes gradually in both directions, so a
                // shifted or badly averaged picture differs as well.
                line[x] = clear ? qRgba(0, 0, 0, 0)
                                : qRgba(x < 1500 ? 220 : 20, (x / 3 + y / 5) % 256, x < 1500 ? 30 : 200,
                                        alpha ? 160 : 255);
            }
        }
        const QString path = folder.filePath(alpha ? QStringLiteral("clear.png") : QStringLiteral("opaque.png"));
        ASSERT_TRUE(scene.save(path, "PNG"));
        const std::optional<CanvasPicture> picture = CanvasPictureLoader::decodeNow(path, QStringLiteral("1080p"));
        ASSERT_TRUE(picture) << "alpha " << alpha;
        EXPECT_EQ(picture->natural, QSize(3000, 2000));
        ASSERT_EQ(picture->frame.size(), QSize(1920, 1280));
        const QImage frame = picture->frame.convertToFormat(QImage::Format_ARGB32);
        const QImage expected = scene.scaled(QSize(1920, 1280), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        qint64 difference = 0;
        // Every seventh pixel in both directions is enough for a mean and keeps the slow pixel()
        // calls few.
        for (int y = 0; y < frame.height(); y += 7) {
            for (int x = 0; x < frame.width(); x += 7) {
                const QRgb a = frame.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)})
                    difference += std::abs(d);
            }
        }
        // Rounds up, since the loops start at 0: 275 columns by 183 rows by 4 channels are 201300
        // samples. The bound below is thus a mean difference per channel.
        const qint64 samples = qint64((frame.width() + 6) / 7) * ((frame.height() + 6) / 7) * 4;
        EXPECT_LE(double(difference) / double(samples), 1.5) << "alpha " << alpha;
        EXPECT_NEAR(qRed(frame.pixel(100, 100)), 220, 1) << "alpha " << alpha;
        EXPECT_NEAR(qBlue(frame.pixel(1800, 100)), 200, 1) << "alpha " << alpha; // premultiplied rounding
        // One pixel of the frame covers 3000 / 1920 = 1.5625 source pixels. Row 1270 comes from
        // about row 1984, inside the transparent band that starts at 1600, and row 100 from about
        // 156, well above it.
        EXPECT_EQ(qAlpha(frame.pixel(960, 1270)), alpha ? 0 : 255);
        EXPECT_EQ(qAlpha(frame.pixel(960, 100)), alpha ? 160 : 255);
    }
}

TEST_F(Canvas, TheFullResultIsDecodedAtTheUsersPreviewQuality)
{
    auto image = addImage(QStringLiteral("u1"));
    image->imageEditedUrl = publishResult(QStringLiteral("big"), QSize(3200, 2400));
    showView();
    view(image);
    EditedResultNetworkImage* picture = canvas()->editedLayer()->picture();
    ASSERT_TRUE(waitFor([&] { return picture->previewReady(); }));
    EXPECT_EQ(picture->naturalSize(), QSize(3200, 2400));
    // The longer side goes from 3200 to 2560 and the shorter from 2400 to 1920. naturalSize()
    // above still reports the file's own size, which layout needs.
    EXPECT_EQ(picture->fullFrame().size(), QSize(2560, 1920)) << "the default 2K cap";
    EXPECT_EQ(picture->decodeTarget(), QSize(2560, 1920));
}

TEST_F(Canvas, WithoutAnySizeTheResultFitsItselfAndNoHandleIsDrawn)
{
    // The image is created directly and gets only a result address, with no original file or size.
    // With the result held as well, the canvas has no size to fit anything to.
    auto image = ImageModel::create(QStringLiteral("u1"));
    image->imageEditedUrl = publishResult(QStringLiteral("r1"), QSize(1200, 900));
    holder().workspaceImages.assign({image});
    local_service::MediaFiles::of(service()).holdAfter(QStringLiteral("results/r1.png"), 64);
    showView();
    view(image);
    EXPECT_FALSE(canvas()->referenceSize().has_value());
    EXPECT_FALSE(canvas()->sliderShown());
    // With no picture size to measure against, the starting position of 0.5 is taken across the
    // whole width of the canvas.
    EXPECT_DOUBLE_EQ(canvas()->sliderGeometry().clipX, canvas()->width() * 0.5);
    local_service::MediaFiles::of(service()).releaseHeld();
    ASSERT_TRUE(waitFor([&] { return canvas()->resultNaturalSize().has_value(); }));
    settle();
    EXPECT_TRUE(canvas()->sliderShown()) << "the handle comes with the reported size";
}

} // namespace
} // namespace zarvi::test
