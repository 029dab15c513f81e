// The photo detail page over the local service's gallery: the layout rule
// and tiers, the canvas's readiness and layered loading, the reset of the
// divider and zoom for another photo, the compare button, the zoom keys
// from the panel and the strip (not under a dialog), and pictures of the
// three views in the three languages.
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/gallery/detail/natural_size_cache.h"
#include "features/gallery/detail/render_photo_compare_canvas.h"
#include "features/gallery/detail/render_photo_detail_screen.h"
#include "features/gallery/detail/render_photo_image_panel.h"
#include "features/gallery/detail/render_photo_thumbnail_strip.h"
#include "features/workspace/canvas/compare_button.h"
#include "localization/locale_settings.h"
#include "tests/gallery/detail_support.h"
#include "tests/support/pictures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace zarvi::test {

namespace {

// Handling one event can post others, such as a layout request followed by a repaint, so a few
// rounds are run. Their number is fixed, so a steady flow of events can't hold the test.
void turnLoop()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The event is sent straight to the widget, whatever has the focus. Qt passes a key the widget
// ignores on to its parents, so the result tells whether the target or one of its ancestors
// accepted it.
bool press(QWidget* target, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// An angle delta of 360 is three notches of an ordinary wheel, 120 each. The event goes directly
// to the canvas, so this zooms even while a dialog is open.
void zoomIn(QWidget* canvas)
{
    const QPointF at(100, 100);
    QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}

// A photo the gallery's first page does not list (so its latest copy is
// itself): the oldest seeded result, without a source picture.
RenderPhotoModel withoutSource(RenderPhotoModel photo)
{
    // The new uuid matches nothing in the gallery. With the old one, the listed copy, which has a
    // source picture, would be shown in place of this one.
    photo.uuid = photo.id = QStringLiteral("unlisted-") + photo.uuid;
    static const QRegularExpression process(QStringLiteral("seed-process-[0-9]+"));
    photo.imageUrl.replace(process, QStringLiteral("seed-process-001"));
    // Without a source picture there is nothing to compare, and this is what puts the canvas in
    // its plain view.
    photo.beforeImageUrl.reset();
    return photo;
}

} // namespace

// These rules are plain functions of sizes, so they are checked without a service, a window or a
// clock.
TEST(RenderPhotoCanvasRules, LayoutBoxesTiersAndHalves)
{
    struct Box {
        QSizeF reference;
        CanvasAlignment alignment;
        QRectF expected;
    };
    // The area is 600 by 400. A 200 by 400 picture fills its height and leaves 400 of width, so
    // its left edge is at 200, 0 or 400. The 1200 by 400 one shrinks by half to 600 by 200: no
    // width is left to align in, and the spare 200 of height is split evenly, so it starts at 100.
    const Box boxes[] = {
        {{200, 400}, CanvasAlignment::center, {200, 0, 200, 400}},
        {{200, 400}, CanvasAlignment::centerLeft, {0, 0, 200, 400}},
        {{200, 400}, CanvasAlignment::centerRight, {400, 0, 200, 400}},
        {{1200, 400}, CanvasAlignment::centerRight, {0, 100, 600, 200}},
    };
    for (const Box& b : boxes)
        EXPECT_EQ(layoutBoxForReference(b.reference, QSizeF(600, 400), b.alignment).rect(), b.expected);

    // The longer side times the pixel ratio is rounded up to a tier. 250 gives 256 and 300 gives
    // 512; at ratio 2, 129 needs 258 and so takes 512, while 128 needs exactly 256 and stays
    // there.
    EXPECT_EQ(detailThumbPixelsFor(QSizeF(250, 180), 1), 256);
    EXPECT_EQ(detailThumbPixelsFor(QSizeF(300, 200), 1), 512);
    EXPECT_EQ(detailThumbPixelsFor(QSizeF(129, 60), 2), 512);
    EXPECT_EQ(detailThumbPixelsFor(QSizeF(128, 60), 2), 256);

    // The gap of 32 is taken off first, (1032 - 32) / 2 = 500 for each half, so the second half
    // starts at 500 + 32 = 532.
    const SplitHalves halves = SplitHalves::of(QSizeF(1032, 700));
    EXPECT_EQ(halves.before, QRectF(0, 0, 500, 700));
    EXPECT_EQ(halves.after, QRectF(532, 0, 500, 700));
}

// Puts the detail page in a real window together with a navigator, so layout, visibility and
// dialogs behave as in use. The window owns the page and the navigator; the plain pointers to them
// are valid from showPage() until the window is reset.
class RenderPhotoPageTest : public DetailTest {
protected:
    RenderPhotoDetailDesktopScreen& showPage(const RenderPhotoModel& photo, QSize size = QSize(1400, 900))
    {
        // The state comes first, because the screen is built on a reference to it.
        RenderPhotoDetailController& state = openDetail(photo);
        QObject::connect(&state, &QObject::destroyed, [] {});
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(ServiceContainer::instance(), window.get());
        // The navigator only shows an empty home page. The detail page sits below it in the same
        // layout and is not one of its routes, but dialogs pushed on this navigator still count
        // for it.
        navigator->setHomePage([] { return new QWidget; });
        layout->addWidget(navigator);
        page = new RenderPhotoDetailDesktopScreen(state, window.get());
        layout->addWidget(page, 1);
        window->resize(size);
        window->show();
        navigator->start(QStringLiteral("/"));
        // Showing the window only starts the layout. The loop has to turn before the page has its
        // real size, on which the boxes and picture tiers depend.
        turnLoop();
        return *page;
    }
    RenderPhotoCompareCanvas* canvas() { return page->imagePanel()->canvas(); }
    // Real I/O until the canvas can be placed and every load ended.
    bool canvasSettled()
    {
        // Each poll turns the loop and also moves the test clock, so work that waits on either can
        // go on. Loads are counted against those started so far, because one that ends may lead to
        // another.
        return waitUntil([&] {
            turnLoop();
            clock.advance(16);
            return canvas()->isReady() && source->finished == int(source->loads().size()) &&
                   NaturalSizeCache::instance().probesRunning() == 0;
        });
    }
    void TearDown() override
    {
        // The page works on the detail state by reference, so the widgets go before the base class
        // takes its part down.
        window.reset();
        DetailTest::TearDown();
    }
    // Photos of the seed with a source picture (every seeded one has).
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    RenderPhotoDetailDesktopScreen* page = nullptr;
    int previewReady = 0;
};

TEST_F(RenderPhotoPageTest, ACachedResultShowsAtOnceAndReportsNothing)
{
    open();
    RenderPhotoModel photo = withoutSource(listed(3));
    // The size is stored before the page is built. Knowing it is what lets the canvas place the
    // picture at once, with no wait for a probe or a load.
    NaturalSizeCache::instance().set(photo.imageUrl, QSizeF(300, 200));
    RenderPhotoDetailDesktopScreen& shown = showPage(photo);
    EXPECT_TRUE(canvas()->isReady());
    EXPECT_EQ(canvas()->view(), RenderPhotoCompareCanvas::View::plain);
    EXPECT_FALSE(shown.imagePanel()->compareButton()->isVisible());
    // Compared before and after the loads and not with a fixed number, since opening the page may
    // already have moved it. What counts is that the arriving pictures add nothing.
    const int generation = detail().prefetchGeneration();
    ASSERT_TRUE(canvasSettled());
    EXPECT_EQ(detail().prefetchGeneration(), generation) << "a cached photo reported its preview";
    EXPECT_TRUE(canvas()->shownLabels().isEmpty());
}

TEST_F(RenderPhotoPageTest, AnUncachedPhotoReportsItsPreviewOnceAndLoadsInLayers)
{
    open();
    showPage(listed(3));
    // Nothing is known of the picture's size yet, so the canvas can't be laid out and stays fully
    // transparent rather than jump once the size arrives.
    EXPECT_FALSE(canvas()->isReady());
    EXPECT_EQ(canvas()->readyOpacity(), 0);
    ASSERT_TRUE(canvasSettled());
    // The warm-up of the neighbours started once for this photo.
    EXPECT_EQ(detail().prefetchGeneration(), 1);
    // The fade follows the test clock, so it is stepped just past its length and no real time is
    // waited.
    clock.advance(RenderPhotoCompareCanvas::kReadyFadeMs + 20);
    EXPECT_EQ(canvas()->readyOpacity(), 1);
    EXPECT_EQ(canvas()->view(), RenderPhotoCompareCanvas::View::slider);
    RenderPhotoPreviewImage* after = canvas()->afterImage();
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->hasThumbnail());
    EXPECT_TRUE(after->hasFull());
    // A small picture is decoded whole: the cap is for real sizes above it.
    EXPECT_EQ(after->fullDecodeSizes(), QList<QSize>{QSize()});
    EXPECT_EQ(canvas()->shownLabels(), (QStringList{QStringLiteral("Before"), QStringLiteral("After")}));
    EXPECT_TRUE(canvas()->showsQualityBadge());
    EXPECT_TRUE(canvas()->beforeCovers());
    // The layout follows the result's proportions.
    const QSizeF natural = *canvas()->afterNaturalSize();
    const QRectF box = canvas()->afterBox();
    EXPECT_NEAR(box.width() / box.height(), natural.width() / natural.height(), 0.01);
}

TEST_F(RenderPhotoPageTest, PicturesThatFailStillLetTheCanvasFadeIn)
{
    open();
    RenderPhotoModel photo = listed(1);
    // A uuid the gallery doesn't list keeps the listed photo, whose address works, from replacing
    // this one.
    photo.uuid = QStringLiteral("broken");
    photo.imageUrl = service().baseUrl().toString() + QStringLiteral("/renders/missing.png");
    photo.beforeImageUrl.reset();
    showPage(photo);
    ASSERT_TRUE(canvasSettled());
    RenderPhotoPreviewImage* after = canvas()->afterImage();
    ASSERT_NE(after, nullptr);
    // A second wait, because the canvas is ready before the picture has given up: the failed full
    // load is first tried again without a size cap.
    ASSERT_TRUE(waitUntil([&] {
        turnLoop();
        return after->isUnavailable();
    }));
    EXPECT_TRUE(after->thumbFailed());
    EXPECT_TRUE(after->noCap());
    EXPECT_EQ(after->fullDecodeSizes().size(), 2) << "loaded once more uncapped";
    EXPECT_TRUE(after->isShown());
    // The canvas and the picture each have a fade of their own. Moving the clock by the sum of
    // both covers them even if one starts when the other ends.
    clock.advance(RenderPhotoCompareCanvas::kReadyFadeMs + RenderPhotoPreviewImage::kFadeMs + 20);
    EXPECT_EQ(canvas()->readyOpacity(), 1);
    EXPECT_EQ(after->opacity(), 1);
    // The result's missing size gives way to the area's.
    EXPECT_EQ(*canvas()->afterNaturalSize(), QSizeF(canvas()->size()));
}

TEST_F(RenderPhotoPageTest, SplitAndSliderCrossFadeAndAnotherPhotoResetsDividerAndZoom)
{
    open();
    RenderPhotoDetailDesktopScreen& shown = showPage(listed(2));
    ASSERT_TRUE(canvasSettled());
    CompareButton* compare = shown.imagePanel()->compareButton();
    ASSERT_TRUE(compare->isVisible());

    // Drag the divider past both ends: it stops at 0 and 1.
    const QRectF handle = canvas()->handleRect();
    // An empty handle has no useful centre, and a press there would miss the divider and make the
    // drag checks meaningless.
    ASSERT_FALSE(handle.isEmpty());
    const QPoint grip = handle.center().toPoint();
    QTest::mousePress(canvas(), Qt::LeftButton, {}, grip);
    // Built by hand so that the pointer can go far outside the widget. As in a real drag, the move
    // names no button of its own but reports the left one as held.
    QMouseEvent left(QEvent::MouseMove, QPointF(-3000, grip.y()), canvas()->mapToGlobal(QPointF(-3000, grip.y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas(), &left);
    EXPECT_EQ(canvas()->sliderPosition(), 0);
    QMouseEvent right(QEvent::MouseMove, QPointF(5000, grip.y()), canvas()->mapToGlobal(QPointF(5000, grip.y())),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas(), &right);
    EXPECT_EQ(canvas()->sliderPosition(), 1);
    QTest::mouseRelease(canvas(), Qt::LeftButton, {}, QPoint(5000, grip.y()));
    // 0.3 is neither an end of the range nor the reset value 0.5, so the later checks can tell a
    // kept divider from a reset one.
    canvas()->setSliderPosition(0.3);

    // The button changes the mode in the detail state and the canvas follows from there at once:
    // it already reports the split view while the old one is still fading out.
    compare->click();
    EXPECT_EQ(detail().compareMode.value(), RenderPhotoDetailController::kSplit);
    EXPECT_EQ(canvas()->view(), RenderPhotoCompareCanvas::View::split);
    EXPECT_TRUE(canvas()->isCrossFading());
    EXPECT_FALSE(canvas()->beforeCovers());
    clock.advance(RenderPhotoCompareCanvas::kViewFadeMs + 20);
    turnLoop();
    EXPECT_FALSE(canvas()->isCrossFading());
    EXPECT_EQ(canvas()->sliderPosition(), 0.3) << "switching views keeps the divider";
    // In the split view the two halves meet at the gap.
    ASSERT_TRUE(canvasSettled());
    const QRectF before = canvas()->beforeBox();
    const QRectF after = canvas()->afterBox();
    EXPECT_NEAR(after.left() - before.right(), SplitHalves::kGap, 0.5);
    compare->click();
    EXPECT_EQ(detail().compareMode.value(), RenderPhotoDetailController::kSlider);

    // The zoom goes on top of the divider at 0.3, so the change of photo below has both to reset.
    zoomIn(canvas());
    EXPECT_FALSE(canvas()->isIdentity());
    EXPECT_LE(canvas()->scale(), RenderPhotoCompareCanvas::kMaxScale);
    // No loop turn or wait follows, so the reset happens in the same call that changes the photo.
    // The new picture never shows with the old zoom or divider.
    detail().onThumbnailTap(5, Qt::NoModifier);
    EXPECT_TRUE(canvas()->isIdentity());
    EXPECT_EQ(canvas()->sliderPosition(), 0.5);
    EXPECT_EQ(canvas()->inputs().afterUrl, listed(5).imageUrl.trimmed());
}

TEST_F(RenderPhotoPageTest, ZoomKeysResetFromThePanelAndTheStripButNotUnderADialog)
{
    open();
    RenderPhotoDetailDesktopScreen& shown = showPage(listed(2));
    ASSERT_TRUE(canvasSettled());
    RenderPhotoThumbnailStrip* strip = shown.strip();
    ASSERT_NE(strip, nullptr);
    struct Case {
        QWidget* target;
        int key;
        Qt::KeyboardModifiers mods;
        bool resets;
    };
    // Ctrl or Meta together with 0 resets, and Shift or the keypad flag on top makes no
    // difference. A bare 0 and Ctrl with another digit must leave the zoom alone.
    const Case cases[] = {
        {shown.imagePanel(), Qt::Key_0, Qt::ControlModifier, true},
        {shown.imagePanel(), Qt::Key_0, Qt::MetaModifier | Qt::KeypadModifier, true},
        {strip, Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier, true},
        {strip, Qt::Key_0, Qt::MetaModifier | Qt::ShiftModifier, true},
        {strip, Qt::Key_0, Qt::NoModifier, false},
        {shown.imagePanel(), Qt::Key_1, Qt::ControlModifier, false},
    };
    // Each case starts zoomed in and ends reset. Otherwise a case that rightly leaves the zoom
    // would pass it on to the next one.
    for (const Case& c : cases) {
        zoomIn(canvas());
        ASSERT_FALSE(canvas()->isIdentity());
        press(c.target, c.key, c.mods);
        EXPECT_EQ(canvas()->isIdentity(), c.resets) << c.target->objectName().toStdString() << " " << c.key;
        canvas()->resetZoom();
    }
    // The keys are sent to the same widgets that reset the zoom a moment ago. The open dialog is
    // the only difference, so it alone must hold the shortcut back.
    navigator->pushModal(new QWidget);
    zoomIn(canvas());
    EXPECT_FALSE(press(strip, Qt::Key_0, Qt::ControlModifier) && canvas()->isIdentity());
    EXPECT_FALSE(canvas()->isIdentity());
    press(shown.imagePanel(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(canvas()->isIdentity());
    // The dialog is closed first, so that the button is tried with the page in front again.
    navigator->back();
    // The fit button resets too.
    shown.imagePanel()->findChild<QAbstractButton*>(QStringLiteral("renderPhotoFitButton"))->click();
    EXPECT_TRUE(canvas()->isIdentity());
}

// No gallery is opened here, so the photo has no neighbours to list. The strip still exists and is
// only hidden, and its picture need not load for that to hold.
TEST_F(RenderPhotoPageTest, OnePhotoShowsNoStrip)
{
    RenderPhotoModel alone = [] {
        RenderPhotoModel photo;
        photo.uuid = QStringLiteral("alone");
        photo.imageUrl = QStringLiteral("https://cdn.test/a.png");
        return photo;
    }();
    RenderPhotoDetailDesktopScreen& shown = showPage(alone);
    EXPECT_FALSE(shown.strip()->isVisible());
}

TEST_F(RenderPhotoPageTest, PicturesOfTheThreeViews)
{
    open();
    const AppLocale locales[] = {AppLocale::vi, AppLocale::en, AppLocale::zhCn};
    const char* names[] = {"vi", "en", "zh"};
    // Nine pictures, three languages times three views. The language is set before the page is
    // built, so all its texts are made in it.
    for (int i = 0; i < 3; ++i) {
        LocaleSettings::instance().setLocale(locales[i]);
        for (const char* mode : {"slider", "split", "plain"}) {
            RenderPhotoModel photo = listed(4);
            // Plain is not a mode that can be set: it follows from a photo without a source
            // picture, so the photo is swapped here. Only split is set on the state below, as the
            // page starts with the slider.
            if (QLatin1String(mode) == QLatin1String("plain"))
                photo = withoutSource(photo);
            ServiceContainer::instance().remove<RenderPhotoDetailController>();
            window.reset();
            RenderPhotoDetailDesktopScreen& shown = showPage(photo);
            if (QLatin1String(mode) == QLatin1String("split"))
                detail().compareMode.set(RenderPhotoDetailController::kSplit);
            ASSERT_TRUE(canvasSettled());
            // The clock moves on so that a fade still running, such as the one into the split
            // view, does not end up in the picture.
            clock.advance(400);
            turnLoop();
            // For example page_split_zh. The name holds both the view and the language, so no
            // picture overwrites another.
            const QString name = QStringLiteral("page_%1_%2").arg(QLatin1String(mode), QLatin1String(names[i]));
            expectShowsWhole(&shown, name);
            writePicture(grabPicture(&shown), QStringLiteral("gallery_detail"), name);
        }
    }
    // The language is shared by the whole process, and other tests here compare English labels
    // such as Before and After.
    LocaleSettings::instance().setLocale(AppLocale::en);
}

} // namespace zarvi::test
