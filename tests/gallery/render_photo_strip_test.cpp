// The detail page's thumbnail strip over the gallery of the local service:
// its headers and borders, the next page asked near the end (taps, scroll,
// held Right), the keys it keeps and passes on, the scroll animation on the
// fake clock, the wheel and dragging, the cells it builds, and pictures of
// it in the three languages.
#include "core/service_container.h"
#include "features/gallery/detail/render_photo_detail_screen.h"
#include "features/gallery/detail/render_photo_thumbnail_strip.h"
#include "localization/locale_settings.h"
#include "tests/gallery/detail_support.h"
#include "tests/support/pictures.h"
#include "utils/image/render_photo_thumbnail_url.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace zarvi::test {

namespace {

// Records the keys the strip passes on.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    // Ignoring the event keeps it unaccepted, so press() can report that the strip did not keep
    // the key. If this widget accepted it, a key passed on would look like one the strip had used.
    void keyPressEvent(QKeyEvent* event) override
    {
        keys.append(event->key());
        event->ignore();
    }
};

// Returns true if the strip kept the key. Qt offers an ignored key press to the parent widget
// before sendEvent() returns, so the KeyRecorder's list is up to date as well. With `repeat` the
// press counts as one from a held key.
bool press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, mods, QString(), repeat);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Sends only an angle and leaves the pixel distance empty, as a plain mouse wheel does; 120 is one
// notch.
void wheel(QWidget* target, QPoint angle)
{
    const QPointF at(20, 20);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
}

// Takes several turns because handling one event, such as a resize, can post another.
void turnLoop()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QList<RenderPhotoModel> photosNamed(int count)
{
    QList<RenderPhotoModel> photos;
    for (int i = 0; i < count; ++i) {
        RenderPhotoModel photo;
        photo.uuid = QStringLiteral("strip-%1").arg(i);
        photo.imageUrl = QStringLiteral("http://127.0.0.1:9/renders/strip-%1.png").arg(i);
        photo.fileName = QStringLiteral("strip-%1.png").arg(i);
        photos.append(photo);
    }
    return photos;
}

// Stands in for the owner of the strip. It only notes what was asked, so a tap moves nothing until
// the test calls setInputs() itself.
struct Recorded {
    QList<QPair<int, Qt::KeyboardModifiers>> taps;
    int selectAll = 0;
    int clear = 0;
    int loadMore = 0;
    RenderPhotoThumbnailStrip::Actions actions()
    {
        // The callbacks point back to this object, so it must stay in place and outlive the strip
        // that holds them.
        return {[this](int i, Qt::KeyboardModifiers m) {
                    taps.append({i, m});
                },
                [this] { ++selectAll; }, [this] { ++clear; }, [this] { ++loadMore; }};
    }
};

} // namespace

// Offers two setups. showStrip() tests the strip alone, with recorded actions and a known width;
// showPage() tests it inside the detail page, where its actions reach the real state and gallery
// and new photos come back to it.
class StripTest : public DetailTest {
protected:
    // A strip of its own in a parent that records what it passes on; the
    // list is 600 px wide.
    RenderPhotoThumbnailStrip& showStrip(QList<RenderPhotoModel> photos, int current, QSet<int> selected)
    {
        // Replacing the parent also deletes the strip inside the old one, so a reference returned
        // by an earlier call must not be used after this.
        parent = std::make_unique<KeyRecorder>();
        auto* layout = new QVBoxLayout(parent.get());
        layout->setContentsMargins(0, 0, 0, 0);
        strip = new RenderPhotoThumbnailStrip(recorded.actions(), parent.get());
        layout->addWidget(strip);
        strip->setInputs(std::move(photos), current, std::move(selected));
        // The insets are added on both sides so that exactly 600 px are left for the list. The
        // offsets in the scrolling tests are worked out from that width.
        parent->resize(600 + 2 * RenderPhotoThumbnailStrip::kInset, strip->sizeHint().height());
        parent->show();
        turnLoop();
        return *strip;
    }
    // The page over the gallery with the detail state of the photo at `index`.
    RenderPhotoDetailDesktopScreen& showPage(int index)
    {
        RenderPhotoDetailController& state = openDetail(listed(index));
        page = std::make_unique<RenderPhotoDetailDesktopScreen>(state);
        page->resize(1200, 800);
        page->show();
        turnLoop();
        return *page;
    }
    void TearDown() override
    {
        // The page works on the state that openDetail() returned, so it has to go before the base
        // class cleans up.
        page.reset();
        parent.reset();
        DetailTest::TearDown();
    }
    Recorded recorded;
    std::unique_ptr<KeyRecorder> parent;
    // Owned by its parent widget; it must not be deleted here or used once the parent is gone.
    RenderPhotoThumbnailStrip* strip = nullptr;
    std::unique_ptr<RenderPhotoDetailDesktopScreen> page;
};

TEST_F(StripTest, HeadersTellThePlaceOrTheSelection)
{
    struct Case {
        QSet<int> selected;
        QString title;
        QString subtitle;
        QString count; // empty: not shown
    };
    // The current photo stays at index 2 in each case, so only the selection changes the headers.
    // One or no selected photo shows the place in the list; several show the counts.
    const Case cases[] = {
        {{2}, QStringLiteral("Image 3/10"), QStringLiteral("strip-2.png"), QString()},
        {{}, QStringLiteral("Image 3/10"), QStringLiteral("strip-2.png"), QString()},
        {{1, 2, 3, 7},
         QStringLiteral("Select Photos"),
         QStringLiteral("Selected 4/10 photos"),
         QStringLiteral("4 / 10")},
    };
    RenderPhotoThumbnailStrip& shown = showStrip(photosNamed(10), 2, {2});
    for (const Case& c : cases) {
        shown.setInputs(photosNamed(10), 2, c.selected);
        EXPECT_EQ(shown.titleLabel()->text(), c.title);
        EXPECT_EQ(shown.subtitleLabel()->text(), c.subtitle);
        EXPECT_EQ(shown.countLabel()->isVisible(), !c.count.isEmpty());
        if (!c.count.isEmpty()) {
            EXPECT_EQ(shown.countLabel()->text(), c.count);
        }
    }
}

TEST_F(StripTest, GreenForSelectedGreyOnlyForTheCurrentOneAlone)
{
    RenderPhotoThumbnailStrip& shown = showStrip(photosNamed(10), 4, {4, 6});
    EXPECT_EQ(shown.borderColorFor(4), RenderPhotoThumbnailStrip::kSelected);
    EXPECT_EQ(shown.borderColorFor(6), RenderPhotoThumbnailStrip::kSelected);
    // An invalid colour means no border.
    EXPECT_FALSE(shown.borderColorFor(5).isValid());
    // The current photo is now outside the selection, the one case where it gets the grey border.
    // Above it was selected as well, and green won.
    shown.setInputs(photosNamed(10), 4, {6, 7});
    EXPECT_EQ(shown.borderColorFor(4), RenderPhotoThumbnailStrip::kCurrent);
    EXPECT_EQ(shown.borderColorFor(7), RenderPhotoThumbnailStrip::kSelected);
}

TEST_F(StripTest, ATapOnTheLastFourAsksForTheNextPage)
{
    open();
    RenderPhotoDetailDesktopScreen& shown = showPage(2);
    ASSERT_NE(shown.strip(), nullptr);
    ASSERT_TRUE(shown.strip()->isVisible());
    // The first page has photos 0 .. 19, so the last four begin at 16, and 15 is the last index
    // that must ask for nothing.
    shown.strip()->_onPhotoTap(15);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(requestedPages().contains(2));
    // The tap still moves the current photo, even though no page is asked for.
    EXPECT_EQ(detail().currentIndex(), 15);
    shown.strip()->_onPhotoTap(16);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(requestedPages().contains(2));
    ASSERT_EQ(gallery().photos.size(), 40);
    // The new photos reach the strip through the page.
    EXPECT_EQ(shown.strip()->photos().size(), 40);
    EXPECT_EQ(shown.strip()->currentIndex(), 16);
}

TEST_F(StripTest, ScrollingNearTheEndAsksForTheNextPageWhenAllowed)
{
    open();
    RenderPhotoDetailDesktopScreen& shown = showPage(0);
    RenderPhotoThumbnailStrip* s = shown.strip();
    // Read once, before any page is added: a longer list would move the end, and the three
    // distances below are meant for this one.
    const qreal end = s->maxOffset();
    ASSERT_GT(end, 300);
    // Leaves 260 px to the end, still too far. The jump to 240 px further down is near enough, so
    // the limit lies between the two.
    s->jumpTo(end - 260);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(requestedPages().contains(2));
    // While the gallery knows no further page, nothing is asked.
    gallery().hasMore.set(false);
    // Near the end but with no further page known. The later jump goes to another position, so it
    // is a real scroll and not a repeat of this one.
    s->jumpTo(end - 250);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(requestedPages().contains(2));
    gallery().hasMore.set(true);
    s->jumpTo(end - 240);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(requestedPages().contains(2));
}

TEST_F(StripTest, RightAtTheEndDoesNothingButItsRepeatsAskForMore)
{
    open();
    RenderPhotoDetailDesktopScreen& shown = showPage(19);
    RenderPhotoThumbnailStrip* s = shown.strip();
    // Photo 19 is the last one loaded. The strip keeps the key although it has nowhere to go, and
    // only the repeats of a held key ask for the next page.
    EXPECT_TRUE(press(s, Qt::Key_Right));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(requestedPages().contains(2));
    EXPECT_EQ(detail().currentIndex(), 19);
    EXPECT_TRUE(press(s, Qt::Key_Right, Qt::NoModifier, true));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(requestedPages().contains(2));
    // Left moves back, Shift+Left extends the selection through the state.
    EXPECT_TRUE(press(s, Qt::Key_Left, Qt::ShiftModifier));
    EXPECT_EQ(detail().currentIndex(), 18);
    // Photos 18 and 19: the one that was current and the one reached with Shift.
    EXPECT_EQ(detail().selectedIndexes.size(), 2);
}

TEST_F(StripTest, KeysItKeepsAndKeysItPassesOn)
{
    RenderPhotoThumbnailStrip& shown = showStrip(photosNamed(10), 3, {3});
    // With a single photo selected there is nothing to clear, so Escape goes on to the parent.
    EXPECT_FALSE(press(&shown, Qt::Key_Escape));
    EXPECT_EQ(recorded.clear, 0);
    EXPECT_EQ(parent->keys, QList<int>{Qt::Key_Escape});
    EXPECT_FALSE(press(&shown, Qt::Key_0, Qt::ControlModifier));
    EXPECT_EQ(parent->keys.size(), 2);

    EXPECT_TRUE(press(&shown, Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(press(&shown, Qt::Key_A, Qt::MetaModifier, true));
    EXPECT_EQ(recorded.selectAll, 2);
    // A held Ctrl+Shift+A matches no key of the map.
    EXPECT_FALSE(press(&shown, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, true));

    // With two selected, the same key clears the selection and stops at the strip.
    shown.setInputs(photosNamed(10), 3, {3, 4});
    EXPECT_TRUE(press(&shown, Qt::Key_Escape));
    EXPECT_EQ(recorded.clear, 1);

    // An arrow key is reported as a tap on the neighbour, 3 - 1 = 2, with its modifiers, so the
    // receiver of taps decides what Ctrl means.
    EXPECT_TRUE(press(&shown, Qt::Key_Left, Qt::ControlModifier));
    ASSERT_EQ(recorded.taps.size(), 1);
    EXPECT_EQ(recorded.taps.at(0).first, 2);
    EXPECT_EQ(recorded.taps.at(0).second, Qt::ControlModifier);
    shown.setInputs(photosNamed(10), 0, {0});
    EXPECT_TRUE(press(&shown, Qt::Key_Left)); // at the first photo: kept, nothing done
    // At the first photo a held Left is passed on, while the first press is kept.
    EXPECT_FALSE(press(&shown, Qt::Key_Left, Qt::NoModifier, true));
    EXPECT_EQ(recorded.taps.size(), 1);
    // The four passed on are Escape, 0, the held A with Ctrl and Shift, and the held Left.
    EXPECT_EQ(parent->keys.size(), 4);
}

TEST_F(StripTest, MovingFarAnimatesOnTheClockAndAVisibleCellStays)
{
    struct Case {
        int photos;
        qreal target;
    };
    // Cells are 92 px wide and start 100 px apart, so cell 9 starts at 900. With 20 photos the
    // list can scroll that far; with 10 its furthest offset is 10 * 100 - 8 - 600 = 392, and the
    // scroll stops there.
    for (const Case c : {Case{20, 900}, Case{10, 392}}) {
        SCOPED_TRACE(c.photos);
        RenderPhotoThumbnailStrip& shown = showStrip(photosNamed(c.photos), 0, {0});
        ASSERT_EQ(shown.visibleWidth(), 600);
        shown.setInputs(photosNamed(c.photos), 9, {9});
        EXPECT_TRUE(shown.isScrollAnimating());
        EXPECT_EQ(shown.offset(), 0);
        // Still under way after 150 ms, so the offset is between start and target; after 320 ms in
        // all it has to stand exactly on the target.
        clock.advance(150);
        EXPECT_GT(shown.offset(), 0);
        EXPECT_LT(shown.offset(), c.target);
        clock.advance(170);
        EXPECT_EQ(shown.offset(), c.target);
        EXPECT_FALSE(shown.isScrollAnimating());
    }
    // Cell 10 starts at 1000, inside 900 .. 900 + 600 - 92: no scroll.
    RenderPhotoThumbnailStrip& shown = showStrip(photosNamed(20), 0, {0});
    shown.jumpTo(900);
    shown.setInputs(photosNamed(20), 10, {10});
    EXPECT_FALSE(shown.isScrollAnimating());
    EXPECT_EQ(shown.offset(), 900);
    // Cell 15 (1500) reaches past the view: it scrolls.
    shown.setInputs(photosNamed(20), 15, {15});
    EXPECT_TRUE(shown.isScrollAnimating());
}

TEST_F(StripTest, TheWheelScrollsSidewaysWithinTheEnds)
{
    RenderPhotoThumbnailStrip& shown = showStrip(photosNamed(20), 0, {0});
    // A notch down moves the list forward by its full 120 at once, without the animation.
    wheel(shown.list(), QPoint(0, -120));
    EXPECT_EQ(shown.offset(), 120);
    EXPECT_FALSE(shown.isScrollAnimating());
    // A sideways angle counts the same way: 40 brings the offset from 120 back to 80.
    wheel(shown.list(), QPoint(40, 0));
    EXPECT_EQ(shown.offset(), 80);
    wheel(shown.list(), QPoint(0, 1200));
    EXPECT_EQ(shown.offset(), 0);
    // Twenty notches would be 2400 px, well past the end, so the offset has to stop at the
    // furthest one, 1392.
    for (int i = 0; i < 20; ++i)
        wheel(shown.list(), QPoint(0, -120));
    EXPECT_EQ(shown.offset(), shown.maxOffset());
    EXPECT_EQ(shown.maxOffset(), 20 * 100 - 8 - 600);
}

TEST_F(StripTest, DraggingScrollsAndAClickTapsWithItsKeys)
{
    RenderPhotoThumbnailStrip& shown = showStrip(photosNamed(20), 0, {0});
    QWidget* list = shown.list();
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(300, 40));
    // Built by hand so that it carries the left button as held down, which is what makes the move
    // a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 40), list->mapToGlobal(QPointF(100, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &move);
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(100, 40));
    // Pulling 200 px to the left, from 300 to 100, scrolls forward by the same distance, and the
    // release that ends a drag is not a tap.
    EXPECT_EQ(shown.offset(), 200);
    EXPECT_TRUE(recorded.taps.isEmpty());

    // Cell 3 is at 300 - 200 = 100 in the list.
    QTest::mouseClick(list, Qt::LeftButton, Qt::ShiftModifier, QPoint(shown.cellRect(3).center()));
    ASSERT_EQ(recorded.taps.size(), 1);
    EXPECT_EQ(recorded.taps.at(0).first, 3);
    EXPECT_EQ(recorded.taps.at(0).second, Qt::ShiftModifier);
    // The gap between cells is no cell.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(shown.cellRect(3).right() + 4, 40));
    EXPECT_EQ(recorded.taps.size(), 1);
}

TEST_F(StripTest, OnlyCellsNearTheViewLoadTheirPictures)
{
    open();
    RenderPhotoDetailDesktopScreen& shown = showPage(0);
    RenderPhotoThumbnailStrip* s = shown.strip();
    const int width = s->visibleWidth();
    QList<int> expected;
    // Cells are built up to 800 px past the right edge of the view. In a list 600 px wide that
    // means starts below 1400, so cells 0 .. 13.
    for (int i = 0; i < 20 && i * 100 < width + 800; ++i)
        expected.append(i);
    EXPECT_EQ(s->builtCells(), expected);
    // Waits until each load that was started has ended, so the list of loads is complete before it
    // is searched.
    ASSERT_TRUE(waitUntil([&] { return source->finished == int(source->loads().size()); }));
    const QString thumbLast =
        buildRenderPhotoThumbnailUrl(listed(expected.last()).imageUrl, {.width = 256, .height = 256});
    EXPECT_TRUE(source->loads().contains(thumbLast));
    // In a wide enough view all 20 cells are built, and then there is no cell beyond to check.
    if (expected.last() < 19) {
        const QString beyond =
            buildRenderPhotoThumbnailUrl(listed(expected.last() + 1).imageUrl, {.width = 256, .height = 256});
        EXPECT_FALSE(source->loads().contains(beyond));
        s->jumpTo(s->maxOffset());
        // No wait is needed: the jump itself builds the cell and starts its load.
        EXPECT_TRUE(source->loads().contains(beyond));
    }
}

TEST_F(StripTest, PicturesWithOneAndSeveralSelected)
{
    open();
    const AppLocale locales[] = {AppLocale::vi, AppLocale::en, AppLocale::zhCn};
    const char* names[] = {"vi", "en", "zh"};
    for (int i = 0; i < 3; ++i) {
        LocaleSettings::instance().setLocale(locales[i]);
        QList<RenderPhotoModel> photos = gallery().photos.values();
        // Makes a new strip for each language, after the locale is set, so its headers are written
        // in that language.
        RenderPhotoThumbnailStrip& shown = showStrip(photos, 2, {2});
        ASSERT_TRUE(waitUntil([&] { return source->finished == int(source->loads().size()); }));
        turnLoop();
        expectShowsWhole(parent.get(), QStringLiteral("strip_one_%1").arg(QLatin1String(names[i])));
        writePicture(grabPicture(parent.get()), QStringLiteral("gallery_detail"),
                     QStringLiteral("strip_one_%1").arg(QLatin1String(names[i])));
        shown.setInputs(photos, 4, {1, 2, 3, 4});
        expectShowsWhole(parent.get(), QStringLiteral("strip_several_%1").arg(QLatin1String(names[i])));
        EXPECT_EQ(shown.countLabel()->text(), QStringLiteral("4 / 20"));
        writePicture(grabPicture(parent.get()), QStringLiteral("gallery_detail"),
                     QStringLiteral("strip_several_%1").arg(QLatin1String(names[i])));
    }
    // Goes back to the language that the header texts in the other tests are compared in.
    LocaleSettings::instance().setLocale(AppLocale::en);
}

} // namespace zarvi::test
