// The face and portrait forms driven by real mouse and key events: the
// body-shape stepper, the scale buttons, the restore form's offered rows and
// age field, the portrait tabs, and the forms the registry makes by key.
#include "common/widgets/z_option_checkbox.h"
#include "features/workspace/settings/portrait/body_shape_settings_controller.h"
#include "features/workspace/settings/portrait/body_shape_settings_form.h"
#include "features/workspace/settings/portrait/portrait_settings_controller.h"
#include "features/workspace/settings/portrait/portrait_settings_form.h"
#include "features/workspace/settings/portrait/prompt_edit_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_form.h"
#include "features/workspace/settings/portrait/upscale_settings_controller.h"
#include "features/workspace/settings/portrait/upscale_settings_form.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "tests/portrait_tools/portrait_tools_support.h"

#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <memory>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Fixture for the tests that put a whole form on screen. Each test takes its holder from the base
// fixture, builds a form over it and then checks both sides: input on the form must reach the
// holder, and a change in the holder must show on the form.
class PortraitForms : public PortraitToolsTest {
protected:
    template <class Form>
    std::unique_ptr<QWidget> shown(Form* form, int width = 400)
    {
        // Takes ownership of the raw form at once, so the form dies with the returned pointer. The
        // result is a plain QWidget, which is why tests cast it back to the concrete form type.
        std::unique_ptr<QWidget> root(form);
        root->resize(width, root->sizeHint().height() + 200);
        root->show();
        settle();
        return root;
    }
};

TEST(BodyShapeStepper, LevelFromThePointer)
{
    // The expected values place the four nodes of a 348 wide stepper at 24, 124, 224 and 324: an
    // inset of 24 on both sides and 100 between nodes. The nearest node wins, and a midpoint goes
    // to the higher level, so 174 gives 3 while 173.9 gives 2. Positions outside clamp to 1 or 4.
    // A width of 48 or less leaves no span between the insets and gives no level, while 49 still
    // does.
    const struct {
        double x;
        double width;
        std::optional<int> level;
    } cases[] = {
        {124, 348, 2}, {174, 348, 3}, {24, 348, 1}, {324, 348, 4}, {173.9, 348, 2}, {-900, 348, 1}, {9000, 348, 4},
        {24, 49, 1},   {49, 49, 4},   {48, 48, {}}, {10, 20, {}},  {0, 0, {}},      {-5, -100, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BodyShapeLevelStepper::levelAt(c.x, c.width), c.level) << c.x << " in " << c.width;
    EXPECT_DOUBLE_EQ(BodyShapeLevelStepper::nodeCentre(1, 348), 24);
    EXPECT_DOUBLE_EQ(BodyShapeLevelStepper::nodeCentre(3, 348), 224);
}

TEST_F(PortraitForms, TheStepperCallsOncePerZoneAndTakesPressesAnywhere)
{
    QList<int> calls;
    // The callback only records the level and hands nothing back to the stepper, so the single
    // call per zone has to come from the stepper's own bookkeeping.
    BodyShapeLevelStepper stepper(1, [&](int level) { calls.append(level); });
    stepper.resize(348, stepper.sizeHint().height());
    stepper.show();
    settle();
    const int y = 6; // on the track band, above the titles
    QTest::mousePress(&stepper, Qt::LeftButton, {}, QPoint(30, y));
    EXPECT_TRUE(calls.isEmpty()); // already level 1
    // The zone borders lie at the midpoints 74, 174 and 274. So 60 is still level 1, 80 to 170 are
    // level 2, 180 and 200 level 3, and 340 level 4: eleven moves, three calls.
    for (int x : {60, 80, 100, 110, 130, 140, 160, 170, 180, 200, 340})
        QTest::mouseMove(&stepper, QPoint(x, y));
    QTest::mouseRelease(&stepper, Qt::LeftButton, {}, QPoint(340, y));
    EXPECT_EQ(calls, (QList<int>{2, 3, 4}));
    // A press on an empty part below the track still answers.
    calls.clear();
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(30, stepper.height() - 2));
    // value(0) yields 0 on an empty list, so a missing call fails this check instead of reading
    // past the end.
    EXPECT_EQ(calls.value(0), 1);
    // A tap on a column chooses that column's level.
    calls.clear();
    // On the track band an x of 80 would mean level 2, being past the midpoint of 74. Down here it
    // must end at level 1, because 80 lies within the first quarter of the width (348 / 4 = 87).
    // Only the last call is compared.
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(80, stepper.height() - 4));
    EXPECT_EQ(calls.last(), 1);
    QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(300, stepper.height() - 4));
    EXPECT_EQ(calls.last(), 4);
}

TEST_F(PortraitForms, TheBodyShapeFormFollowsTheHolder)
{
    auto& body = holder<BodyShapeSettingsController>();
    auto root = shown(new BodyShapeSettingsForm(&body));
    auto* form = static_cast<BodyShapeSettingsForm*>(root.get());
    // Ten pixels from the right edge is beyond the last node's centre, so the press clamps to
    // level 4 whatever width the form gave the stepper.
    QTest::mouseClick(form->stepper(), Qt::LeftButton, {}, QPoint(form->stepper()->width() - 10, 6));
    EXPECT_EQ(body.level.value(), 4);
    body.resetWorkspaceFields();
    // Read straight after the reset with no settle() between, so the stepper has to follow the
    // holder's value as it changes.
    EXPECT_EQ(form->stepper()->level(), 1);
}

TEST_F(PortraitForms, ScaleButtonsKeepAChoice)
{
    auto& upscale = holder<UpscaleSettingsController>();
    auto root = shown(new UpscaleSettingsForm(&upscale));
    const QList<UpscaleScaleButton*> buttons = static_cast<UpscaleSettingsForm*>(root.get())->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->label(), QStringLiteral("2x"));
    EXPECT_TRUE(buttons.at(0)->isChosen());
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    EXPECT_EQ(upscale.scale.value(), QStringLiteral("4x"));
    EXPECT_TRUE(buttons.at(1)->isChosen());
    // A second click on the chosen button must not clear it: the buttons are a choice, not a
    // toggle.
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    EXPECT_EQ(upscale.scale.value(), QStringLiteral("4x"));
}

TEST_F(PortraitForms, RestoreShowsTheOfferedOptionsInOrder)
{
    auto& restore = holder<RestoreColorizeSettingsController>();
    setAddon("restore-colorize");
    {
        // The block destroys this form before the configuration changes below, so the second half
        // checks a form built under the new configuration.
        auto root = shown(new RestoreColorizeSettingsForm(&restore));
        auto* form = static_cast<RestoreColorizeSettingsForm*>(root.get());
        ASSERT_TRUE(form->tabHeader());
        ASSERT_TRUE(form->promptSection());
        QStringList labels;
        for (ZOptionCheckbox* row : form->switchRows())
            labels << row->label();
        EXPECT_EQ(labels, (QStringList{t().addons().restoreDrawHair(), t().addons().restoreAsianFace(),
                                       t().addons().restoreDrawClothing(), t().addons().restoreEnhanceBackground(),
                                       t().addons().restoreFollowFaceDetails(), t().addons().restoreSignature()}));
        // The signature row comes last and starts switched off, so one click turns it on in the
        // holder.
        QTest::mouseClick(form->switchRows().last(), Qt::LeftButton);
        EXPECT_TRUE(restore.signature.value());
    }
    setAddon("restore-colorize", QJsonObject{{"supports_signature", false}, {"supports_prompt", false}});
    {
        auto root = shown(new RestoreColorizeSettingsForm(&restore));
        auto* form = static_cast<RestoreColorizeSettingsForm*>(root.get());
        EXPECT_FALSE(form->tabHeader());
        EXPECT_FALSE(form->promptSection());
        // Searches the whole widget tree as well, so a section that was built but is not returned
        // by promptSection() would also be caught.
        EXPECT_TRUE(root->findChildren<AddonPromptSection*>().isEmpty());
        EXPECT_EQ(form->switchRows().size(), 5);
        for (ZOptionCheckbox* row : form->switchRows())
            EXPECT_NE(row->label(), t().addons().restoreSignature());
    }
}

TEST_F(PortraitForms, TheAgeFieldTakesDigitsAndKeepsTheCursor)
{
    auto& restore = holder<RestoreColorizeSettingsController>();
    auto root = shown(new RestoreColorizeSettingsForm(&restore));
    RestoreAgeField* age = static_cast<RestoreColorizeSettingsForm*>(root.get())->ageField();
    QLineEdit* edit = age->edit();
    edit->setFocus();
    // The letter is dropped while the digits around it are kept, so the holder never sees "2a5".
    QTest::keyClicks(edit, QStringLiteral("2a5"));
    EXPECT_EQ(edit->text(), QStringLiteral("25"));
    EXPECT_EQ(restore.age.value(), QStringLiteral("25"));
    // Typing in the middle: the holder's equal value leaves the cursor there.
    edit->setCursorPosition(1);
    QTest::keyClicks(edit, QStringLiteral("0"));
    EXPECT_EQ(restore.age.value(), QStringLiteral("205"));
    // Inserting 0 after the 2 turns "25" into "205" and moves the cursor from 1 to 2. Writing the
    // text back with setText() would push it to the end, at 3.
    EXPECT_EQ(edit->cursorPosition(), 2);
    QTest::mouseClick(age->downArrow(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), QStringLiteral("204"));
    QTest::mouseClick(age->upArrow(), Qt::LeftButton);
    QTest::mouseClick(age->upArrow(), Qt::LeftButton);
    EXPECT_EQ(restore.age.value(), QStringLiteral("206"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // An emptied field is a value of its own, meaning no age; it does not turn into 0 until an
    // arrow is used.
    EXPECT_TRUE(restore.age.value().isEmpty());
    QTest::mouseClick(age->downArrow(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), QStringLiteral("0"));
}

TEST_F(PortraitForms, PortraitTabsShowLoadingTemplatesOrTheMessage)
{
    auto& portrait = holder<PortraitSettingsController>();
    // A fetch already under way has to end first, or its finish could change the loading flag and
    // the list that are set by hand below.
    ASSERT_TRUE(waitUntil([&] { return !portrait.isLoadingTemplates.value(); }));
    auto root = shown(new PortraitSettingsForm(&portrait));
    auto* form = static_cast<PortraitSettingsForm*>(root.get());
    // Looks the labels up anew on each call, since the form swaps its content as the state
    // changes.
    auto messageShown = [&] {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->text() == t().addons().noTemplatesAvailable())
                return true;
        return false;
    };
    EXPECT_FALSE(form->grid());
    EXPECT_TRUE(messageShown());
    portrait.isLoadingTemplates = true;
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("settingsCentredLoader")));
    // The list is filled while loading is still on, so when the flag drops the form has templates
    // to show and not the message for an empty list.
    portrait.templates.assign({preset(1, QStringLiteral("one")), preset(2), preset(3)});
    portrait.isLoadingTemplates = false;
    settle();
    ASSERT_TRUE(form->grid());
    ASSERT_EQ(form->grid()->cards().size(), 3);
    QTest::mouseClick(form->grid()->cards().at(0), Qt::LeftButton);
    EXPECT_EQ(portrait.selectedTemplate.value(), QStringLiteral("1"));
    EXPECT_TRUE(form->grid()->cards().at(0)->isChosen());
    // The tap also copies the template's prompt into the prompt field, which the prompt tab then
    // shows.
    EXPECT_EQ(portrait.promptField.prompt.value(), QStringLiteral("one"));
    // The prompt tab carries the template's prompt and the suggest button.
    QTest::mouseClick(form->tabHeader(), Qt::LeftButton, {}, form->tabHeader()->titleRect(1).center());
    EXPECT_EQ(portrait.currentTab.value(), 1);
    settle();
    ASSERT_TRUE(form->promptSection());
    EXPECT_FALSE(form->grid());
    ASSERT_TRUE(form->promptSection()->generateButton());
    QTest::mouseClick(form->tabHeader(), Qt::LeftButton, {}, form->tabHeader()->titleRect(0).center());
    EXPECT_EQ(portrait.currentTab.value(), 0);
}

TEST_F(PortraitForms, TheRegistryMakesEachToolsFormOverItsHolder)
{
    // Three spellings of the body shape key lead to the same form, and "enhance-face" gets the
    // base form instead of one of its own.
    const struct {
        const char* key;
        const char* objectName;
    } cases[] = {
        {"upscale", "upscaleSettingsForm"},      {"restore-colorize", "restoreColorizeSettingsForm"},
        {"portrait", "portraitSettingsForm"},    {"prompt-edit", "promptEditSettingsForm"},
        {"bodyshape", "bodyShapeSettingsForm"},  {"body_shape", "bodyShapeSettingsForm"},
        {"body-shape", "bodyShapeSettingsForm"}, {"enhance-face", "baseSettingsForm"},
    };
    for (const auto& c : cases) {
        // create() hands back a form the caller owns; the smart pointer frees it before the next
        // key is tried.
        std::unique_ptr<QWidget> form(AddonSettingsForms::create(QString::fromLatin1(c.key)));
        ASSERT_TRUE(form) << c.key;
        EXPECT_EQ(form->objectName(), QString::fromLatin1(c.objectName)) << c.key;
    }
}

} // namespace
