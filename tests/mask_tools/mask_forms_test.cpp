// The two mask-tool forms as the settings panel makes them, over the real
// holders: tools add and remove their sliders and chips, the hint after a
// result; the start-over dialog (cancel changes nothing, confirm starts the
// image over); and their pictures in the three languages.
#include "bindings/mask_tool_seams.h"
#include "common/widgets/button_primary.h"
#include "common/widgets/button_secondary.h"
#include "common/widgets/slider_tool.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/mask/inpaint_white_mask_settings_controller.h"
#include "features/workspace/settings/mask/mask_tool_forms.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "mask_tools_support.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "tests/support/pictures.h"

#include <QLabel>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

namespace zarvi::test {
namespace {

// Drives the forms with real mouse clicks and reads the outcome from the holders in the program's
// container. A test calls show() to make the form, tap() to click, and remover() or inpaint() to
// see what the holder now says, so form and holder are tested as one chain.
class MaskForms : public PromptToolsTest {
protected:
    void SetUp() override
    {
        PromptToolsTest::SetUp();
        // The workspace is in place before the seams are installed. The test with a local
        // container keeps the same order.
        workspace = &workspaceWith(addon(QStringLiteral("remove-object"), QStringLiteral("Remove object")));
        MaskToolSeams::install(ServiceContainer::instance());
        // A static setting that outlives the fixture. It points the mask files into this test's
        // folder, and TearDown sets it again so the next test does not inherit a folder that is
        // gone.
        MaskPaintController::setSupportFolderForTests(folder.filePath(QStringLiteral("support")));
    }
    void TearDown() override
    {
        // The widgets go first, so no form is left alive while the factories and holders behind it
        // are cleared. Deleting null is harmless when a test never called show().
        delete m_column;
        AddonSettingsForms::clear();
        AddonSettingsHolders::clear();
        MaskPaintController::setSupportFolderForTests({});
        PromptToolsTest::TearDown();
    }
    // Makes the form registered under `key` in a fresh 360 x 640 column and returns it as Form.
    // The result is null when the key makes another type, which is why the tests assert it before
    // use.
    template <class Form>
    Form* show(const QString& key)
    {
        // The previous column takes its form with it, so a pointer from an earlier show() must not
        // be used after the next one.
        delete m_column;
        m_column = new QWidget;
        m_column->setObjectName(QStringLiteral("panel"));
        m_column->setAutoFillBackground(true);
        // palette() gives a const reference, so a copy is changed and then set back.
        QPalette palette = m_column->palette();
        palette.setColor(QPalette::Window, QColor(0x16, 0x16, 0x18));
        m_column->setPalette(palette);
        auto* layout = new QVBoxLayout(m_column);
        layout->setContentsMargins(16, 16, 16, 16);
        QWidget* made = AddonSettingsForms::create(key);
        // The layout makes the form a child of m_column, which from here on owns it.
        layout->addWidget(made);
        m_column->resize(360, 640);
        m_column->show();
        settle();
        return qobject_cast<Form*>(made);
    }
    RemoveObjectSettingsController& remover()
    {
        // Looked up on each call, not cached. It relies on the install in SetUp having registered
        // the holder in the program's container, so it does not see a holder of a local container.
        return *ServiceContainer::instance().findOrNull<RemoveObjectSettingsController>();
    }
    InpaintWhiteMaskSettingsController& inpaint()
    {
        return *ServiceContainer::instance().findOrNull<InpaintWhiteMaskSettingsController>();
    }
    static QStringList sliderLabels(QWidget* options)
    {
        // isVisibleTo(window) asks whether the slider would show if the window did. A slider that
        // is hidden itself, or sits in a hidden parent, is therefore left out even though
        // findChildren still finds it.
        QStringList labels;
        for (SliderTool* s : options->findChildren<SliderTool*>())
            if (s->isVisibleTo(options->window()))
                labels << s->config().label;
        return labels;
    }
    static int chips(QWidget* options)
    {
        // Counts by the same visibility rule as sliderLabels(), so chips that exist but are hidden
        // do not count.
        int n = 0;
        for (MaskToolButton* b : options->findChildren<MaskToolButton*>(QStringLiteral("maskSubModeChip")))
            n += b->isVisibleTo(options->window()) ? 1 : 0;
        return n;
    }
    void tap(QWidget* w)
    {
        // Clicks the centre of the widget, then settles so that the caller can read both holder
        // and form on the next line.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        settle();
    }

    // Borrowed from the base fixture's set-up. TearDown does not delete it.
    AddonDetailController* workspace = nullptr;
    // Owned by the fixture. A test that deletes it early must set it to null, or TearDown would
    // delete it a second time.
    QWidget* m_column = nullptr;
};

// Walks through the tool buttons in one go and compares the holder's mode, the sliders, the chips
// and the active button after each click.
TEST_F(MaskForms, ToolsAddAndRemoveTheirOptions)
{
    auto* form = show<RemoveObjectSettingsForm>(QStringLiteral("remove-object"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->toolButtons().size(), 3);
    EXPECT_FALSE(form->options()->isVisible()) << "no tool: hint, label and buttons only";
    EXPECT_EQ(form->toolButtons().at(1)->toolTip(), "Click an object to segment it locally with SAM");

    // One click and what must be true after it. The rows depend on their order, since each starts
    // from the state the row before it left: row three switches the selection tool on, and row
    // four clicks the same button to switch it off.
    struct Step {
        int button;
        RemoveObjectToolMode mode;
        QStringList sliders;
        int chips;
    };
    const Step steps[] = {
        {0, RemoveObjectToolMode::draw, {"Brush size"}, 0},
        {1, RemoveObjectToolMode::clickSelect, {"Border width", "Border smoothness"}, 0},
        {2, RemoveObjectToolMode::selection, {}, 3},
        {2, RemoveObjectToolMode::navigate, {}, 0}, // the active tool again: off
    };
    for (const Step& s : steps) {
        tap(form->toolButtons().at(s.button));
        EXPECT_EQ(remover().toolMode.value(), s.mode);
        EXPECT_EQ(sliderLabels(form->options()), s.sliders);
        EXPECT_EQ(chips(form->options()), s.chips);
        // At most one button is active. After row three that is button 2 alone. After row four the
        // mode is navigate, so the second half of the condition expects none.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(form->toolButtons().at(i)->isActive(), i == s.button && s.mode != RemoveObjectToolMode::navigate);
    }
    // A shape chip picks the sub-mode and its hint.
    tap(form->toolButtons().at(2));
    // Looked up after the click above, because the chips come and go with the tool and those of
    // row three may no longer exist.
    QList<MaskToolButton*> shapes = form->options()->findChildren<MaskToolButton*>(QStringLiteral("maskSubModeChip"));
    // No visibility filter here, unlike chips(). Chips left over from the earlier visit to this
    // tool would raise the number above 3, so this also shows that they were removed and not just
    // hidden.
    ASSERT_EQ(shapes.size(), 3);
    tap(shapes.at(2));
    EXPECT_EQ(remover().selectionSubMode.value(), RemoveObjectSelectionSubMode::polygon);
    // The hint labels share one object name, so their texts are gathered and searched instead of
    // relying on a position.
    QStringList hints;
    for (QLabel* l : form->options()->findChildren<QLabel*>(QStringLiteral("maskToolHint")))
        hints << l->text();
    EXPECT_TRUE(hints.contains("Click points to define a polygon area (double click or click start point to close)"));

    // The border slider keeps the 0.5 grid.
    tap(form->toolButtons().at(1));
    // The first slider of the click tool is "Border width", as in the table above. value(0) gives
    // null on an empty list, so a missing slider ends in the assert below and not in a crash.
    SliderTool* border = form->options()->findChildren<SliderTool*>().value(0);
    ASSERT_NE(border, nullptr);
    // 3.3 lies between two steps of the grid on purpose, so a value passed through unrounded would
    // show.
    border->dragTo(3.3);
    border->dragEnd(3.3);
    // Moves the test clock past the slider's debounce time, so a delayed value has reached the
    // holder before it is read.
    clock.advance(SliderTool::kDebounceMs);
    settle();
    // Doubling turns multiples of 0.5 into whole numbers: 3.5 gives 7 with remainder 0, while 3.3
    // gives 6.6 with remainder 0.6. The check proves the grid, not which step was chosen, as 3.0
    // would pass too.
    EXPECT_DOUBLE_EQ(std::fmod(remover().clickBorderSize.value() * 2, 1.0), 0.0);
}

// The form is made before there is an image, so both changes of the hint must come from the form
// following viewingImage while it is on screen.
TEST_F(MaskForms, TheHintFollowsTheViewedImagesResult)
{
    auto* form = show<RemoveObjectSettingsForm>(QStringLiteral("remove-object"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->hint()->text(), "Paint or select the object to remove using the tools below, then click Apply "
                                    "for AI to process the image.");
    auto done = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces));
    done->imageEditedUrl = QStringLiteral("http://127.0.0.1/r.png");
    // The second image gets no edited URL. Going back to it must bring the first hint back, so the
    // hint depends on the image in view and not on a result having been seen once.
    auto plain = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces));
    workspace->workspaceImages.assign({done, plain});
    workspace->viewingImage.set(done);
    settle();
    EXPECT_EQ(form->hint()->text(), "Continue selecting areas to remove on the result image, then click Apply.");
    workspace->viewingImage.set(plain);
    settle();
    EXPECT_EQ(form->hint()->text(), "Paint or select the object to remove using the tools below, then click Apply "
                                    "for AI to process the image.");
}

// Registered in a container of their own, the holders and the form follow
// that container's workspace: the hint after a result and the Apply check
// of the painted image, while the program's workspace shows nothing.
TEST_F(MaskForms, TheToolsOfALocalContainerFollowItsWorkspace)
{
    // Lives on this test's stack, so whatever was made from it has to be gone before the test
    // returns. The clean-up at the end sees to that.
    ServiceContainer local;
    AddonDetailController::Options options;
    // Shares the fixture's connection flag by address, so the flag must outlive the controller.
    options.connectedFlag = &connected;
    auto* own = local.put(new AddonDetailController(local, std::move(options)));
    own->currentAddon.set(addon(QStringLiteral("remove-object"), QStringLiteral("Remove object")));
    // A second install after the one in SetUp. The form made next must take its holder from this
    // container, and the hint below shows that it does.
    MaskToolSeams::install(local);
    auto* form = show<RemoveObjectSettingsForm>(QStringLiteral("remove-object"));
    ASSERT_NE(form, nullptr);
    auto* holder = local.findOrNull<RemoveObjectSettingsController>();
    ASSERT_NE(holder, nullptr);
    // Two separate holders. If both containers shared one, the checks below could not tell which
    // workspace is followed.
    EXPECT_NE(holder, ServiceContainer::instance().findOrNull<RemoveObjectSettingsController>());

    auto done = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces));
    done->imageEditedUrl = QStringLiteral("http://127.0.0.1/r.png");
    own->workspaceImages.assign({done});
    own->viewingImage.set(done);
    // Painted under the id of the image in view, because masks are kept per image id and isValid()
    // is expected to find this one.
    testing_masks::paintDot(*holder, done->uuid);
    settle();
    EXPECT_EQ(form->hint()->text(), "Continue selecting areas to remove on the result image, then click Apply.");
    EXPECT_TRUE(holder->isValid());
    // This workspace was never given an image. One here would mean that the two containers leak
    // into each other.
    EXPECT_FALSE(workspace->viewingImage.value().has_value());
    // Form first, then the factories and holders, then the container itself, so that nothing is
    // cleared under a live user. The pointer is set to null because TearDown deletes it again.
    delete m_column;
    m_column = nullptr;
    AddonSettingsForms::clear();
    AddonSettingsHolders::clear();
    local.clear();
    settle();
}

// One button works as a switch here: the first click turns the brush on, the second returns to
// navigate and hides the options. The prompt section has to stay visible while the brush is on.
TEST_F(MaskForms, TheInpaintFormKeepsItsPromptAndTogglesTheBrush)
{
    auto* form = show<InpaintWhiteMaskSettingsForm>(QStringLiteral("inpaint-white-mask"));
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->promptSection(), nullptr);
    EXPECT_FALSE(form->options()->isVisible());
    tap(form->drawButton());
    EXPECT_EQ(inpaint().toolMode.value(), RemoveObjectToolMode::draw);
    EXPECT_EQ(sliderLabels(form->options()), QStringList{"Brush size"});
    EXPECT_TRUE(form->promptSection()->isVisible());
    tap(form->drawButton());
    EXPECT_EQ(inpaint().toolMode.value(), RemoveObjectToolMode::navigate);
    EXPECT_FALSE(form->options()->isVisible());
    inpaint().setPromptText(QStringLiteral("a kite"));
    EXPECT_EQ(inpaint().prompt.value(), "a kite");
}

// Asks three times with the same image: without a result, then with one and cancelled, then
// confirmed. The mask painted at the start has to survive the first two.
TEST_F(MaskForms, StartOverAsksFirstAndCancelChangesNothing)
{
    auto image = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces));
    image->originalFullPath = folder.filePath(QStringLiteral("photo.png"));
    // A real file on disk, so the path set on the image leads to a picture.
    testing_masks::writePng(*image->originalFullPath, 64, 48);
    workspace->workspaceImages.assign({image});
    workspace->viewingImage.set(image);
    testing_masks::paintDot(remover(), image->uuid);

    // Without a result: no dialog.
    run([](RemoveObjectSettingsController& h, ImageModelPtr i) -> QCoro::Task<bool> {
        co_await h.confirmAndResetFromBeginning(i);
        co_return true;
    }(remover(), image));
    settle();
    // The dialog brings a primary button, so finding none under the top widget means that no
    // dialog opened.
    EXPECT_TRUE(topWidget()->findChildren<ButtonPrimary*>().isEmpty());

    image->imageEditedUrl = QStringLiteral("http://127.0.0.1/r.png");
    // Starts the question and returns while the dialog is still open. The task waits for a button,
    // so the test can go on and click one.
    const auto ask = [&] {
        // Holder and image are parameters and not captures. Parameters live in the coroutine's own
        // frame, whereas captures would belong to the temporary lambda, which is gone when the
        // coroutine resumes.
        run([](RemoveObjectSettingsController& h, ImageModelPtr i) -> QCoro::Task<bool> {
            co_await h.confirmAndResetFromBeginning(i);
            co_return true;
        }(remover(), image));
        settle();
    };
    ask();
    // Asserting exactly one makes at(0) valid and the click unambiguous.
    ASSERT_EQ(topWidget()->findChildren<ButtonSecondary*>().size(), 1);
    QTest::mouseClick(topWidget()->findChildren<ButtonSecondary*>().at(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(image->imageEditedUrl, "http://127.0.0.1/r.png") << "cancel changes nothing";
    EXPECT_TRUE(remover().hasMask(image->uuid));

    // Scaled by 2 first, since a transform that was the identity all along would prove nothing
    // about the reset checked at the end.
    QMatrix4x4 zoomed;
    zoomed.scale(2);
    workspace->viewTransform.set(zoomed);
    ask();
    // One button again, so the cancelled dialog did not stay behind next to the new one.
    ASSERT_EQ(topWidget()->findChildren<ButtonPrimary*>().size(), 1);
    QTest::mouseClick(topWidget()->findChildren<ButtonPrimary*>().at(0), Qt::LeftButton);
    // The reset finishes some time after the click, so its result is polled. The edited URL was
    // set above, which makes its emptying the sign that the reset came through.
    ASSERT_TRUE(waitUntil([&] {
        return remover().toolMode.value() == RemoveObjectToolMode::navigate && image->imageEditedUrl.isEmpty();
    }));
    EXPECT_FALSE(remover().hasMask(image->uuid));
    // Stricter than clearing the mask: clearMask() on a mask with content adds an undo step,
    // whereas starting over must leave no way back.
    EXPECT_FALSE(remover().canUndo(image->uuid));
    EXPECT_TRUE(workspace->viewTransform.value().isIdentity()) << "the viewer is reset";
}

// Runs its tests once per language on top of the same fixture.
class MaskFormsPictures : public MaskForms, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        MaskForms::SetUp();
        // Set before a test calls show(), so the forms are built in this language.
        LocaleSettings::instance().setLocale(GetParam());
    }
    void save(const QString& name)
    {
        // The language code goes into the name so that the three runs do not overwrite each
        // other's pictures.
        const QString full = name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(GetParam()).data());
        // Painted at once and not queued, so the grab on the next line has the current state.
        m_column->repaint();
        writePicture(grabPicture(m_column), QStringLiteral("mask_tools"), full);
        expectShowsWhole(m_column, full);
    }
};

TEST_P(MaskFormsPictures, BothFormsPerTool)
{
    auto* form = show<RemoveObjectSettingsForm>(QStringLiteral("remove-object"));
    ASSERT_NE(form, nullptr);
    save(QStringLiteral("remove_object_form_no_tool"));
    // Same order as toolButtons(), because the loop uses one index for both.
    const char* names[] = {"remove_object_form_draw", "remove_object_form_click", "remove_object_form_selection"};
    for (int i = 0; i < 3; ++i) {
        // Goes straight from tool to tool. A second click on the same button would switch the tool
        // off and picture the wrong state.
        tap(form->toolButtons().at(i));
        save(QString::fromLatin1(names[i]));
    }
    // Deletes the first form, so `form` must not be used below this line.
    auto* inpaintForm = show<InpaintWhiteMaskSettingsForm>(QStringLiteral("inpaint-white-mask"));
    ASSERT_NE(inpaintForm, nullptr);
    save(QStringLiteral("inpaint_form"));
    tap(inpaintForm->drawButton());
    save(QStringLiteral("inpaint_form_draw"));

    // Not added to the workspace: the image is handed straight to the holder, and its edited URL
    // is what makes the dialog appear.
    auto image = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces));
    image->imageEditedUrl = QStringLiteral("http://127.0.0.1/r.png");
    run([](RemoveObjectSettingsController& h, ImageModelPtr i) -> QCoro::Task<bool> {
        co_await h.confirmAndResetFromBeginning(i);
        co_return true;
    }(remover(), image));
    settle();
    // save() is not used here, as it grabs m_column and the dialog lies in the main window. The
    // name follows the same pattern.
    const QString full = QStringLiteral("start_over_dialog_") + QLatin1String(appLocaleLanguageCode(GetParam()).data());
    window.repaint();
    writePicture(grabPicture(&window), QStringLiteral("mask_tools"), full);
    expectShowsWhole(topWidget(), full);
}

INSTANTIATE_TEST_SUITE_P(Locales, MaskFormsPictures, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
} // namespace zarvi::test
