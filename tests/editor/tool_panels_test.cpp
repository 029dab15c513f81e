// The editor's built-in template grids and the makeup, lip, eye and body
// shape panels: card counts, sizes and rows, what a tap chooses, the
// switch-off of the lip and eye steps over a real database file, the
// picture sizes asked for, failing pictures, the gender chips, the body
// slider on the fake clock, the dimming while an edit job is in flight, and
// pictures in the three languages.
#include "common/widgets/slider_tool.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/process_repository.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/screens/panel_tools/body_shape_panel.h"
#include "features/editor/screens/panel_tools/editor_job_dimmer.h"
#include "features/editor/screens/panel_tools/eye_panel.h"
#include "features/editor/screens/panel_tools/makeup_panel.h"
#include "features/editor/screens/panel_tools/template_grid.h"
#include "features/editor/services/tool_configuration_helper.h"
#include "features/services/process_management/process_management_controller.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "localization/locale_settings.h"
#include "tests/editor/editor_support.h"
#include "tests/editor/panel_support.h"
#include "tests/support/pictures.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/theme/z_app_theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Drives the template grids and tool panels as real widgets and compares what they show with the
// settings holders behind them. A tap or a grid's choose() writes to a holder's observable, and
// the marks, chips and number box are then read back from the widgets; a direct write to the
// observable stands for a restore. Holders are found through the service container, so panels
// built separately share one state, and the job text is built from that same state. Picture
// requests, step switch-offs and job changes finish later, so the tests wait on a condition before
// they check their results.
class ToolPanelsTest : public EditorPanelsTest {};

// Walks the cards in list order and opens a new count whenever y changes. This needs the cards of
// one row to be neighbours in the list and to share one y: 13 cards at y 0, 0, 0, 96 and so on
// give {3, 3, 3, 3, 1}.
QList<int> rowSizes(const TemplateGrid& grid)
{
    QList<int> rows;
    // A laid-out card has no y of -1, so the first card, at y 0, opens a row. Starting from 0
    // instead would run rows.last() on an empty list.
    int lastTop = -1;
    for (TemplateGridCard* card : grid.cards()) {
        if (card->y() != lastTop) {
            rows.append(0);
            lastTop = card->y();
        }
        ++rows.last();
    }
    return rows;
}

// Gives positions in the card list, not template ids. The whole list is returned, so comparing it
// with one index also proves that no other card is marked.
QList<int> markedIndexes(const TemplateGrid& grid)
{
    QList<int> out;
    for (int i = 0; i < grid.cards().size(); ++i)
        if (grid.cards()[i]->isMarked())
            out.append(i);
    return out;
}

// Sends a real press and release through Qt's event handling instead of calling a handler. A
// disabled widget ignores such a click, which the dimming test relies on.
void tap(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

TEST_F(ToolPanelsTest, EachGridHasItsCardsInRowsOfThree)
{
    // Each row holds a factory, because a new grid is built for each width. The lip and eye grids
    // get a null editor here, as this test lays cards out and never chooses one.
    const struct {
        const char* name;
        std::function<TemplateGrid*()> make;
        int count;
        QList<int> rows;
        const char* folder;
    } cases[] = {
        {"makeup",
         [] { return TemplateGrid::makeup(editorHolder<MakeupController>()); },
         13,
         {3, 3, 3, 3, 1},
         "template"},
        {"lip",
         [] { return TemplateGrid::lip(editorHolder<LipController>(), nullptr); },
         13,
         {3, 3, 3, 3, 1},
         "lipstick"},
        {"eyebrows",
         [] { return new EyeBrowsTemplateGrid(editorHolder<EyeBrowsController>(), nullptr); },
         13,
         {3, 3, 3, 3, 1},
         "eyebrows"},
        {"eyelashes",
         [] { return new EyeLashesTemplateGrid(editorHolder<EyeLashesController>(), nullptr); },
         13,
         {3, 3, 3, 3, 1},
         "eyelashes"},
        {"eyeliner",
         [] { return new EyeLinerTemplateGrid(editorHolder<EyeLinerController>(), nullptr); },
         8,
         {3, 3, 2},
         "eyeliner"},
        {"eyeshadow",
         [] { return new EyeShadowTemplateGrid(editorHolder<EyeShadowController>(), nullptr); },
         13,
         {3, 3, 3, 3, 1},
         "eyeshadow"},
    };
    for (const auto& c : cases) {
        // The two widths cover a fractional and a whole card width: (256 - 12) / 3 = 81.33 and
        // (300 - 12) / 3 = 96.
        for (const int width : {256, 300}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QString::fromLatin1(c.name)).arg(width).toStdString());
            std::unique_ptr<TemplateGrid> grid(c.make());
            // No layout surrounds the grid to ask for its height, so the test applies
            // heightForWidth() itself.
            grid->resize(width, grid->heightForWidth(width));
            grid->show();
            ASSERT_EQ(grid->cards().size(), c.count);
            EXPECT_EQ(rowSizes(*grid), c.rows);
            // Three columns have two gaps of 6 between them, which is the 12 taken off the width.
            const qreal w = (width - 12) / 3.0;
            const int rows = int(c.rows.size());
            // Gaps lie only between rows, not after the last: 13 cards need 5 * 90 + 4 * 6 = 474,
            // and the 8 eyeliner cards need 3 * 90 + 2 * 6 = 282.
            EXPECT_EQ(grid->heightForWidth(width), rows * 90 + (rows - 1) * 6);
            for (int i = 0; i < grid->cards().size(); ++i) {
                const TemplateGridCard* card = grid->cards()[i];
                // Widgets sit on whole pixels while w may be 81.33, so widths and x positions may
                // differ by up to one pixel. Heights and y positions are whole numbers already and
                // are compared exactly.
                EXPECT_NEAR(card->width(), w, 1.0) << i;
                EXPECT_EQ(card->height(), 90);
                // i % 3 is the column and i / 3 the row, each one card plus one gap apart. At
                // width 256, card 7 is in column 1 and row 2, so x is about 87.33 and y is 2 * 96
                // = 192.
                EXPECT_NEAR(card->x(), (i % 3) * (w + 6), 1.0) << i;
                EXPECT_EQ(card->y(), (i / 3) * 96) << i;
                EXPECT_EQ(card->entry().id, QString::number(i));
            }
            // Entry 0 is no template ("Gốc") without a picture; entry n has its own.
            EXPECT_EQ(grid->cards()[0]->entry().shownName(), t().panelTools().noTemplate());
            EXPECT_EQ(grid->cards()[0]->state(), TemplateGridCard::State::NoPicture);
            // The picture folder is not always the tool's name: makeup uses "template" and lip
            // uses "lipstick".
            EXPECT_TRUE(grid->cards()[1]->entry().url.endsWith(QStringLiteral("/cdn/%1/1.png").arg(c.folder)))
                << grid->cards()[1]->entry().url.toStdString();
        }
    }
}

TEST_F(ToolPanelsTest, TheNoTemplateCardFollowsTheLanguage)
{
    LipPanel lip(ServiceContainer::instance());
    lip.show();
    const QList<TemplateGridCard*> cards = lip.findChildren<TemplateGridCard*>();
    ASSERT_FALSE(cards.isEmpty());
    TemplateGridCard* none = cards.first();
    // Guards the use of first(): the names checked below mean something only if this is the
    // no-template card.
    ASSERT_EQ(none->entry().id, kNoTemplateId);
    const struct {
        AppLocale locale;
        const char* name;
    } languages[] = {{AppLocale::vi, "Gốc"}, {AppLocale::zhCn, "原图"}, {AppLocale::en, "Original"}};
    for (const auto& l : languages) {
        // The same card object is read after each switch, so its text has to follow the setting
        // without the panel being rebuilt.
        LocaleSettings::instance().setLocale(l.locale);
        EXPECT_EQ(none->accessibleName(), QString::fromUtf8(l.name));
        EXPECT_EQ(none->entry().shownName(), QString::fromUtf8(l.name));
    }
    EXPECT_EQ(cards.at(1)->accessibleName(), lipstickTemplates().at(1).name) << "a look keeps its one name";
}

TEST_F(ToolPanelsTest, ATapChoosesTheCardAndResetsTheIntensity)
{
    // The same rules in a grid of each kind.
    struct Case {
        const char* name;
        std::function<TemplateGrid*()> make;
        // Functions rather than references let one table reach holders of different types and
        // members of different names, such as sliderMakeup for makeup and sliderAmount for the
        // others.
        std::function<Observable<QString>&()> selected;
        std::function<Observable<double>&()> intensity;
    };
    const Case cases[] = {
        {"makeup", [] { return TemplateGrid::makeup(editorHolder<MakeupController>()); },
         []() -> Observable<QString>& { return editorHolder<MakeupController>().selectedTemplate; },
         []() -> Observable<double>& { return editorHolder<MakeupController>().sliderMakeup; }},
        {"lip", [] { return TemplateGrid::lip(editorHolder<LipController>(), nullptr); },
         []() -> Observable<QString>& { return editorHolder<LipController>().selectedTemplate; },
         []() -> Observable<double>& { return editorHolder<LipController>().sliderAmount; }},
        {"eyeshadow", [] { return new EyeShadowTemplateGrid(editorHolder<EyeShadowController>(), nullptr); },
         []() -> Observable<QString>& { return editorHolder<EyeShadowController>().selectedTemplate; },
         []() -> Observable<double>& { return editorHolder<EyeShadowController>().sliderAmount; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TemplateGrid> grid(c.make());
        grid->resize(256, grid->heightForWidth(256));
        grid->show();
        EXPECT_TRUE(markedIndexes(*grid).isEmpty()) << "a new holder marks nothing";

        // A start other than 0 makes the reset visible; if the tap left the intensity alone, 35
        // would still be read below.
        c.intensity().set(35);
        tap(grid->cards()[5]);
        EXPECT_EQ(c.selected().value(), "5");
        EXPECT_EQ(markedIndexes(*grid), QList<int>{5});
        EXPECT_EQ(c.intensity().value(), 0.0);

        // The marked card again: still chosen, the intensity 0 again.
        c.intensity().set(60);
        tap(grid->cards()[5]);
        EXPECT_EQ(c.selected().value(), "5");
        EXPECT_EQ(markedIndexes(*grid), QList<int>{5});
        EXPECT_EQ(c.intensity().value(), 0.0);

        // "Gốc" chooses nothing and marks no card, itself included.
        c.intensity().set(20);
        tap(grid->cards()[0]);
        // The holder stores empty text and not the card's own id "0", so "no template" and "never
        // chosen" are one and the same state.
        EXPECT_EQ(c.selected().value(), "");
        EXPECT_TRUE(markedIndexes(*grid).isEmpty());
        EXPECT_EQ(c.intensity().value(), 0.0);

        // A value set from outside (a restore) shows at once.
        c.selected().set(QStringLiteral("7"));
        // There is no wait here, so the marks must already be right when set() returns.
        EXPECT_EQ(markedIndexes(*grid), QList<int>{7});
    }
}

// Marks go by id, not by name. Cards 1 and 3 carry the same name, so matching by name would give
// {1, 3} instead of {3}.
TEST_F(ToolPanelsTest, MakeupIdThreeMarksOnlyTheFourthCard)
{
    MakeupController& holder = editorHolder<MakeupController>();
    std::unique_ptr<TemplateGrid> grid(TemplateGrid::makeup(holder));
    grid->resize(256, grid->heightForWidth(256));
    grid->show();
    // The test proves nothing unless the two names really are equal, so it stops here if the
    // template list changes.
    ASSERT_EQ(grid->cards()[1]->entry().name, grid->cards()[3]->entry().name) << "ids 1 and 3 share their name";
    holder.selectedTemplate.set(QStringLiteral("3"));
    EXPECT_EQ(markedIndexes(*grid), QList<int>{3});
}

// The grid only displays the holder's id. It does not correct or clear an id it has no card for,
// and the id reaches the job text unchanged.
TEST_F(ToolPanelsTest, ARestoredIdNotInTheListMarksNothingAndIsStillSent)
{
    MakeupController& makeup = editorHolder<MakeupController>();
    EyeLinerController& liner = editorHolder<EyeLinerController>();
    std::unique_ptr<TemplateGrid> makeupGrid(TemplateGrid::makeup(makeup));
    std::unique_ptr<TemplateGrid> linerGrid(new EyeLinerTemplateGrid(liner, nullptr));
    makeup.selectedTemplate.set(QStringLiteral("42"));
    liner.selectedTemplate.set(QStringLiteral("9")); // the eyeliner list ends at 7
    EXPECT_TRUE(markedIndexes(*makeupGrid).isEmpty());
    EXPECT_TRUE(markedIndexes(*linerGrid).isEmpty());
    // The text is built from the holders in the container, without asking the grids. It lists
    // every service together, so the checks look for single entries and do not depend on their
    // order.
    const QString sent =
        ToolConfigurationHelper::servicesText(ToolConfigurationHelper(ServiceContainer::instance()).getServices());
    EXPECT_TRUE(sent.contains(QStringLiteral(R"({"name":"makeup","template_id":"42"})"))) << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral(R"({"name":"eyeliner","template_id":"9"})"))) << sent.toStdString();
}

// Choosing the no-template card in a lip or eye grid makes the stored steps inactive, but only
// those of the grid's own tool and of the selected image.
TEST_F(ToolPanelsTest, NoTemplateSwitchesOffTheImagesStepsOfLipAndEyeToolsOnly)
{
    EditController& editor = selectEditorImage(image);
    // The stored steps differ in tool and in image so that each limit can be seen: both lip steps
    // of this image must go, while the makeup and eyebrow steps and the other image's lip step
    // must stay.
    const qint64 lip1 = storeToolStep(image, QStringLiteral("lip"));
    const qint64 made = storeToolStep(image, QStringLiteral("makeup"));
    const qint64 lip2 = storeToolStep(image, QStringLiteral("lip"));
    const qint64 brows = storeToolStep(image, QStringLiteral("eyeBrows"));
    const ImageEntity other = storedImage();
    const qint64 otherLip = storeToolStep(other, QStringLiteral("lip"));

    TemplateGridOptions makeupOptions = TemplateGrid::makeup(editorHolder<MakeupController>())->options();
    // The makeup grid also gets the store and the editor, so its step stays because of the grid's
    // own rule and not for want of a store to write to.
    makeupOptions.undo = store.get();
    makeupOptions.editor = &editor;
    TemplateGrid makeupGrid(makeupOptions);
    makeupGrid.choose(makeupGrid.cards()[0]->entry());

    // The factory sets the lip grid's own options. They are copied, only the undo store is
    // replaced, and a second grid is built from them, so the rest stays as the program would have
    // it.
    std::unique_ptr<TemplateGrid> lipMade(TemplateGrid::lip(editorHolder<LipController>(), &editor));
    TemplateGridOptions lipOptions = lipMade->options();
    lipOptions.undo = store.get();
    TemplateGrid lipGrid(lipOptions);
    // A look first: the steps stay.
    lipGrid.choose(lipGrid.cards()[3]->entry());
    lipGrid.choose(lipGrid.cards()[0]->entry());

    // The switch-off reaches the database some time after choose() returns, so the test has to
    // wait for both steps.
    ASSERT_TRUE(waitUntil([&] { return !isActiveStep(lip1) && !isActiveStep(lip2); }))
        << "the lip steps were not switched off";
    // Checked only after the lip steps have changed. Before that, these lines would pass simply
    // because nothing had been written yet.
    EXPECT_TRUE(isActiveStep(made)) << "the makeup grid's Gốc and the lip grid leave the makeup step";
    EXPECT_TRUE(isActiveStep(brows));
    EXPECT_TRUE(isActiveStep(otherLip)) << "another image's steps stay";

    // The eye grids switch off their own tool.
    std::unique_ptr<TemplateGrid> browsMade(new EyeBrowsTemplateGrid(editorHolder<EyeBrowsController>(), &editor));
    TemplateGridOptions browsOptions = browsMade->options();
    browsOptions.undo = store.get();
    TemplateGrid browsGrid(browsOptions);
    browsGrid.choose(browsGrid.cards()[0]->entry());
    ASSERT_TRUE(waitUntil([&] { return !isActiveStep(brows); }));
    EXPECT_TRUE(isActiveStep(made));
}

// The logical card width is multiplied by the pixel ratio first and rounded to the nearest pixel
// afterwards. At ratio 2, 81.33 becomes 162.67 and then 163, whereas rounding first would give 2 *
// 81 = 162. The height asked for is 72 times the ratio, less than the card's own 90.
TEST_F(ToolPanelsTest, PicturesAreAskedAtTheCardsSizeInDevicePixels)
{
    const struct {
        qreal ratio;
        QSize pixels;
    } cases[] = {
        {1.0, {81, 72}}, // w = 244 / 3 = 81.33
        {2.0, {163, 144}}, // 162.67 → 163
        {1.5, {122, 108}}, // 122.0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        // The list of requests is shared by all three rounds; without clearing it, the count of 12
        // and the first address would belong to an earlier ratio.
        pictures.asked.clear();
        TemplateGridOptions options = TemplateGrid::makeup(editorHolder<MakeupController>())->options();
        // The ratio is handed in through the options, so the result does not depend on the screen
        // the test runs on.
        options.pixelRatio = c.ratio;
        TemplateGrid grid(options);
        grid.resize(256, grid.heightForWidth(256));
        grid.show();
        // The wait accepts 12 or more, and the exact check after it fails if a card asks twice or
        // Gốc asks at all.
        ASSERT_TRUE(waitUntil([&] { return pictures.asked.size() >= 12; }));
        ASSERT_EQ(pictures.asked.size(), 12) << "one request per card with a picture, none for Gốc";
        for (const auto& [address, size] : pictures.asked)
            EXPECT_EQ(size, c.pixels) << address.toStdString();
        const QString expected = buildRenderPhotoThumbnailUrl(
            makeupTemplates()[1].url, RenderPhotoThumbnailSize{.width = c.pixels.width(), .height = c.pixels.height()});
        // The first request belongs to card 1, whose address is wrapped with the pixel size, so
        // the size is part of what is asked for and not applied later.
        EXPECT_EQ(pictures.asked.first().first, expected);
        EXPECT_EQ(TemplateGridCard::pixelsFor(244 / 3.0, c.ratio), c.pixels);
    }
}

TEST_F(ToolPanelsTest, AFailingPictureLeavesTheCardUsable)
{
    const struct {
        const char* name;
        // Decides both which grid is built and which look a failed card must have: a grey box for
        // lip, nothing drawn for eyelashes.
        bool makeupOrLip;
    } cases[] = {{"lip", true}, {"eyelashes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TemplateGrid> grid(c.makeupOrLip ? TemplateGrid::lip(editorHolder<LipController>(), nullptr)
                                                         : static_cast<TemplateGrid*>(new EyeLashesTemplateGrid(
                                                               editorHolder<EyeLashesController>(), nullptr)));
        // Card 2 fails while card 1 loads as usual, so one grid shows both outcomes and a failure
        // must not spread to its neighbour.
        pictures.failing = {grid->cards()[2]->entry().url};
        grid->resize(256, grid->heightForWidth(256));
        auto* host = new QWidget;
        // A black host shows through wherever the card paints nothing, which makes an unpainted
        // card differ from one with a grey box.
        host->setStyleSheet(QStringLiteral("background: black;"));
        host->setAutoFillBackground(true);
        grid->setParent(host);
        host->resize(256, grid->height());
        host->show();
        TemplateGridCard* failed = grid->cards()[2];
        TemplateGridCard* fine = grid->cards()[1];
        // Both cards have to leave the Loading state first, since a picture grabbed earlier would
        // show neither the failure nor the loaded look.
        ASSERT_TRUE(waitUntil([&] {
            return failed->state() != TemplateGridCard::State::Loading &&
                   fine->state() != TemplateGridCard::State::Loading;
        }));
        EXPECT_EQ(failed->state(), TemplateGridCard::State::Failed);
        EXPECT_EQ(fine->state(), TemplateGridCard::State::Picture);
        const QImage picture = grabPicture(failed);
        const QColor corner = picture.pixelColor(6, 36);
        if (c.makeupOrLip)
            EXPECT_EQ(corner.rgb(), zPalette().surfaceInactive.rgb()) << "the grey box";
        else
            EXPECT_EQ(corner.rgb(), QColor(Qt::black).rgb()) << "nothing over the panel's background";
        // The failure concerns only the picture; the card must still take a tap and show its mark.
        tap(failed);
        EXPECT_EQ(markedIndexes(*grid), QList<int>{2});
        // setParent() made the host the owner of the grid, so the unique_ptr has to let go before
        // the host is deleted; otherwise the grid would be deleted twice.
        grid.release();
        delete host;
    }
}

TEST_F(ToolPanelsTest, TheGenderChipsKeepExactlyOneSelected)
{
    MakeupPanel panel(ServiceContainer::instance());
    panel.resize(280, 700);
    panel.show();
    const QList<ZChoiceChip*>& chips = panel.genderChips();
    ASSERT_EQ(chips.size(), 3);
    // Collects every selected chip and not just the first, so comparing with a one-element list
    // checks both that one is selected and that the others are not.
    auto selected = [&] {
        QList<int> out;
        for (int i = 0; i < chips.size(); ++i)
            if (chips[i]->isSelected())
                out.append(i);
        return out;
    };
    EXPECT_EQ(selected(), QList<int>{2}) << "Face for a new holder";
    EXPECT_TRUE(markedIndexes(*panel.grid()).isEmpty());
    tap(chips[0]);
    EXPECT_EQ(panel.makeupController().selectedGender.value(), GenderOption::male);
    EXPECT_EQ(selected(), QList<int>{0});
    // A second tap on the selected chip must not clear it, or no chip would be left selected.
    tap(chips[0]);
    EXPECT_EQ(panel.makeupController().selectedGender.value(), GenderOption::male);
    EXPECT_EQ(selected(), QList<int>{0});
    tap(chips[1]);
    EXPECT_EQ(selected(), QList<int>{1});
    // A restore from outside moves the chip.
    panel.makeupController().selectedGender.set(GenderOption::face);
    EXPECT_EQ(selected(), QList<int>{2});
    // The gender never goes into the job.
    EXPECT_FALSE(ToolConfigurationHelper(ServiceContainer::instance()).isAnyChanges());

    // A second panel shows and changes the same holder.
    MakeupPanel second(ServiceContainer::instance());
    // The addresses are compared, not the values: both panels must use one registered holder and
    // not two that happen to be equal.
    EXPECT_EQ(&second.makeupController(), &panel.makeupController());
    tap(second.genderChips()[0]);
    // selected() reads the first panel's chips although the tap went to the second, so the change
    // must have travelled through the shared holder.
    EXPECT_EQ(selected(), QList<int>{0});
}

TEST_F(ToolPanelsTest, TheBodySliderRunsFromMinusToPlusOneHundred)
{
    BodyShapePanel panel(ServiceContainer::instance());
    panel.resize(280, 120);
    panel.show();
    SliderTool* slider = panel.slider();
    BodyShapeController& holder = panel.bodyController();
    EXPECT_EQ(slider->valueBox()->text(), "0");

    ZSliderTrack* track = slider->track();
    const QRectF bar = track->trackRect();
    // Visits 41 points along the bar, each moved by 0.37 pixels. The point for k = 10, a quarter
    // along, would lie exactly on -50; moved, it gives an even value only if the track snaps. The
    // last point falls just past the right end and must be held at 100.
    for (int k = 0; k <= 40; ++k) {
        const qreal x = bar.left() + bar.width() * k / 40.0 + 0.37;
        const double value = track->valueAt(x);
        EXPECT_EQ(std::fmod(std::abs(value), 2.0), 0.0) << "dragged values are even: " << value;
    }
    EXPECT_EQ(track->valueAt(bar.left() - 20), -100);
    EXPECT_EQ(track->valueAt(bar.right() + 20), 100);

    // A real drag writes at once; the callback follows 500 ms after its end.
    const int y = int(bar.center().y());
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(int(bar.center().x()), y));
    // The move goes beyond the left end, so the result is exactly -100 whatever the bar's width in
    // pixels. It is checked before the release, because the holder must change during the drag.
    QTest::mouseMove(track, QPoint(int(bar.left()) - 10, y));
    EXPECT_EQ(holder.sliderAmount.value(), -100);
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(int(bar.left()) - 10, y));
    EXPECT_EQ(slider->valueBox()->text(), "-100");
    // Stopping at 499 ms and then adding 1 pins the delay from both sides. The whole drag gives a
    // single callback, timed from the release.
    clock.advance(499);
    EXPECT_EQ(panel.changeCallbacks(), 0);
    clock.advance(1);
    EXPECT_EQ(panel.changeCallbacks(), 1);

    // Wheel steps of 1, bounded.
    const struct {
        double start;
        int dy;
        double after;
    } wheel[] = {{0, 120, -1}, {0, -120, 1}, {-100, 120, -100}, {100, -120, 100}, {-37, -120, -36}};
    for (const auto& w : wheel) {
        holder.sliderAmount.set(w.start);
        sendWheel(slider, w.dy);
        EXPECT_EQ(holder.sliderAmount.value(), w.after) << w.start << " " << w.dy;
    }
    // Nothing of it reaches the job.
    EXPECT_FALSE(ToolConfigurationHelper(ServiceContainer::instance()).isAnyChanges());
}

TEST_F(ToolPanelsTest, EveryPanelIsDimmedAndInertWhileTheJobIsInFlight)
{
    const ImageEntity busy = image;
    const ImageEntity idle = storedImage();
    EditController& editor = selectEditorImage(busy);
    ProcessManagementController& tracker = startTracker();
    const QString process = startEditJob(busy);
    ASSERT_TRUE(waitUntil([&] { return EditorJobDimmer::selectedImageInFlight(ServiceContainer::instance()); }));

    // The panels are built when the job is already in flight, so they must be dimmed from the
    // start. The image switches further down cover panels that are already open.
    MakeupPanel makeup(ServiceContainer::instance());
    LipPanel lip(ServiceContainer::instance());
    EyePanel eye(ServiceContainer::instance());
    BodyShapePanel body(ServiceContainer::instance());
    for (QWidget* panel : std::initializer_list<QWidget*>{&makeup, &lip, &eye, &body}) {
        panel->resize(280, 900);
        panel->show();
    }
    // The eye panel is dimmed as a whole, while the other three dim the widget that content()
    // gives.
    const struct {
        const char* name;
        QWidget* dimmed;
    } panels[] = {{"makeup", makeup.content()}, {"lip", lip.content()}, {"eye", &eye}, {"body", body.content()}};
    auto expectDimmed = [&](bool dimmed) {
        for (const auto& p : panels) {
            SCOPED_TRACE(p.name);
            EXPECT_EQ(p.dimmed->isEnabled(), !dimmed);
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(p.dimmed->graphicsEffect());
            // The effect must be there in both states, since it is switched on and off and not
            // added and removed. A failing ASSERT here leaves only the lambda, and the test goes
            // on.
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->isEnabled(), dimmed);
            if (dimmed) {
                EXPECT_DOUBLE_EQ(effect->opacity(), 0.6);
            }
        }
    };
    expectDimmed(true);

    // Nothing reacts: cards, chips, sub-section headers, the slider's wheel.
    tap(makeup.grid()->cards()[4]);
    tap(makeup.genderChips()[0]);
    tap(lip.grid()->cards()[4]);
    tap(eye.sections()[0]->header());
    sendWheel(body.slider(), 120);
    // These are all start values, so a single control that still reacted would show; the wheel
    // turn, for example, would have left -1.
    EXPECT_EQ(makeup.makeupController().selectedTemplate.value(), "");
    EXPECT_EQ(makeup.makeupController().selectedGender.value(), GenderOption::face);
    EXPECT_EQ(lip.lipController().selectedTemplate.value(), "");
    EXPECT_FALSE(eye.sections()[0]->isOpen());
    EXPECT_EQ(body.bodyController().sliderAmount.value(), 0);

    // Another image without a job: usable; back to the busy one: dimmed.
    editor.setSelectedImage(idle);
    // Nothing waits here, so the panels must follow a change of the selected image at once.
    expectDimmed(false);
    editor.setSelectedImage(busy);
    expectDimmed(true);

    // The job ends: usable again.
    endEditJob(process);
    ASSERT_TRUE(waitUntil([&] { return !EditorJobDimmer::selectedImageInFlight(ServiceContainer::instance()); }));
    expectDimmed(false);
    // The same kind of input as before now takes effect, which shows that the earlier silence came
    // from the dimming and not from clicks that missed.
    tap(makeup.grid()->cards()[4]);
    tap(eye.sections()[0]->header());
    sendWheel(body.slider(), 120);
    EXPECT_EQ(makeup.makeupController().selectedTemplate.value(), "4");
    EXPECT_TRUE(eye.sections()[0]->isOpen());
    EXPECT_EQ(body.bodyController().sliderAmount.value(), -1);
    (void)tracker;
}

TEST_F(ToolPanelsTest, TheEyeSubSectionsOpenOnTheirOwnAndKeepTheirChoices)
{
    EyePanel eye(ServiceContainer::instance());
    eye.resize(280, 1600);
    eye.show();
    // Gives the order of the sub-sections, eyeliner first, and keeps the titles of the starting
    // language to compare with after the switch.
    const QStringList titles = {t().panelTools().eyeLinerTitle(), t().panelTools().eyeLashesTitle(),
                                t().panelTools().eyeBrowsTitle(), t().panelTools().eyeShadowTitle()};
    ASSERT_EQ(eye.sections().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(eye.sections()[i]->title(), titles[i]);
        EXPECT_FALSE(eye.sections()[i]->isOpen());
    }
    for (EyeSubSection* section : eye.sections())
        tap(section->header());
    for (EyeSubSection* section : eye.sections())
        EXPECT_TRUE(section->isOpen());
    // Same order as the titles: the eyeliner grid is the short one with 8 cards.
    const QList<int> counts = {8, 13, 13, 13};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(eye.grids()[i]->cards().size(), counts[i]);
    tap(eye.grids()[0]->cards()[3]);
    tap(eye.sections()[0]->header());
    EXPECT_FALSE(eye.sections()[0]->isOpen());
    EXPECT_TRUE(eye.sections()[1]->isOpen());
    // Read after the eyeliner section was closed again, so closing must not drop the choice made
    // in it.
    EXPECT_EQ(ToolConfigurationHelper(ServiceContainer::instance()).getEyeLinerSelectedTemplate(), "3");
    // The titles follow the language.
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    EXPECT_EQ(eye.sections()[2]->title(), t().panelTools().eyeBrowsTitle());
    // Without this check, a title that never changes could pass if both languages happened to
    // return the same text.
    EXPECT_NE(eye.sections()[2]->title(), titles[2]);
    EXPECT_EQ(eye.sections()[2]->accessibleName(), t().panelTools().eyeBrowsTitle());
    // The locale setting is a shared object that outlives this test, so it is put back to English.
    LocaleSettings::instance().setLocale(AppLocale::en);
}

TEST_F(ToolPanelsTest, Pictures)
{
    const struct {
        AppLocale locale;
        const char* suffix;
    } locales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};
    // One lip picture is made to fail, so the saved lip panel shows a failed card among the loaded
    // ones.
    pictures.failing = {lipstickTemplates()[6].url};
    // The choices go into the holders before any panel exists; the panels built anew for each
    // language must all pick them up.
    editorHolder<MakeupController>().selectedTemplate.set(QStringLiteral("4"));
    editorHolder<MakeupController>().selectedGender.set(GenderOption::female);
    editorHolder<LipController>().selectedTemplate.set(QStringLiteral("2"));
    editorHolder<EyeLinerController>().selectedTemplate.set(QStringLiteral("5"));
    editorHolder<EyeShadowController>().selectedTemplate.set(QStringLiteral("1"));
    editorHolder<BodyShapeController>().sliderAmount.set(-36);
    for (const auto& l : locales) {
        SCOPED_TRACE(l.suffix);
        LocaleSettings::instance().setLocale(l.locale);
        MakeupPanel makeup(ServiceContainer::instance());
        LipPanel lip(ServiceContainer::instance());
        EyePanel eye(ServiceContainer::instance());
        BodyShapePanel body(ServiceContainer::instance());
        // Sections start closed. They are opened before the sizing below so that the eye panel's
        // height takes in all four grids.
        for (EyeSubSection* section : eye.sections())
            section->setOpen(true);
        const struct {
            const char* name;
            QWidget* panel;
        } shots[] = {{"makeup", &makeup}, {"lip", &lip}, {"eye", &eye}, {"body_shape", &body}};
        for (const auto& s : shots) {
            s.panel->setFixedWidth(280);
            // heightForWidth() is not positive for a widget whose height does not depend on its
            // width; the size hint gives the height then.
            s.panel->resize(280, s.panel->heightForWidth(280) > 0 ? s.panel->heightForWidth(280)
                                                                  : s.panel->sizeHint().height());
            s.panel->show();
            s.panel->adjustSize();
        }
        // Waits until no card in any of the four panels is loading. Failed counts as finished, or
        // the lip card that fails on purpose would hold the wait up until it gave out.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& s : shots)
                for (TemplateGridCard* card : s.panel->findChildren<TemplateGridCard*>())
                    if (card->state() == TemplateGridCard::State::Loading)
                        return false;
            return true;
        }));
        for (const auto& s : shots) {
            const QString name = QStringLiteral("panel_%1_%2").arg(s.name, l.suffix);
            writePicture(grabPicture(s.panel), QStringLiteral("editor"), name);
            expectShowsWhole(s.panel, name);
        }
    }
    LocaleSettings::instance().setLocale(AppLocale::en);
}
