// The ID photo form with real key and mouse events: the code field keeps the
// user's text and cursor while a valid entry reaches the holder, presets
// toggle, the picker writes its colour, the popover closes on an outside
// click and with the section; and its pictures in the three languages.
#include "features/workspace/settings/portrait/id_photo_color_picker.h"
#include "features/workspace/settings/portrait/id_photo_settings_controller.h"
#include "features/workspace/settings/portrait/id_photo_settings_form.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "tests/portrait_tools/portrait_tools_support.h"
#include "tests/support/pictures.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Drives the ID photo form with simulated keys and clicks and checks both the widgets and the
// settings holder behind it. ready() puts the holder into a known state and shown() builds a form
// over it, so a test can change either side and look at the other. Colours are compared in the
// holder's form, a hash and six upper-case digits, while the code field may show something else
// during typing. The picture tests reuse the same fixture once per language and carry the holder's
// state from one picture to the next.
class IdPhotoForm : public PortraitToolsTest {
protected:
    IDPhotoSettingsController& ready()
    {
        auto& photo = holder<IDPhotoSettingsController>();
        // The loading must be over before the lists are replaced, or a late reply could overwrite
        // the presets assigned below.
        EXPECT_TRUE(waitUntil([&] { return !photo.isLoadingTemplates.value(); }));
        // Fixed lists instead of fetched ones. The "4:6" entry is needed by the picture test,
        // since the holder ignores a size that is not on offer.
        photo.templates.assign({preset(1, QStringLiteral("navy suit")), preset(2), preset(3)});
        photo.sizeOptions.assign(
            {QStringLiteral("2:3"), QStringLiteral("1:1"), QStringLiteral("3:4"), QStringLiteral("4:6")});
        return photo;
    }
    // The form in a window tall enough for it.
    std::unique_ptr<QWidget> shown(IDPhotoSettingsController& photo, int height = 1100)
    {
        // The returned frame holds the form, so section, field and picker pointers taken from it
        // are good only while the caller keeps the frame.
        auto frame = settingsPanel(new IDPhotoSettingsForm(&photo), height);
        settle();
        return frame;
    }
    static IDPhotoSettingsForm* form(QWidget* root) { return root->findChild<IDPhotoSettingsForm*>(); }
};

TEST_F(IdPhotoForm, TheCodeFieldKeepsWhatTheUserTypes)
{
    auto& photo = ready();
    auto root = shown(photo);
    IdPhotoShirtColorSection* section = form(root.get())->colorSection();
    ASSERT_TRUE(section);
    QLineEdit* field = section->codeField();
    field->setFocus();
    // On the way to the full code the text passes through "#1e3", a valid short code meaning
    // #11EE33. A field that rewrote itself on each valid entry would spoil the remaining keys, so
    // the full text arriving unchanged proves it does not.
    QTest::keyClicks(field, QStringLiteral("#1e3a8a"));
    EXPECT_EQ(field->text(), QStringLiteral("#1e3a8a"));
    // The holder has the normalised code while the field keeps the lower-case letters.
    EXPECT_EQ(photo.color.value(), QStringLiteral("#1E3A8A"));
    EXPECT_FALSE(section->isInvalid());
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(photo.color.value().isEmpty());
    QTest::keyClicks(field, QStringLiteral("#abc"));
    EXPECT_EQ(field->text(), QStringLiteral("#abc"));
    // Four characters typed, cursor after the fourth. Had the text been expanded to "#AABBCC", the
    // cursor could not be trusted to stay where the user was typing.
    EXPECT_EQ(field->cursorPosition(), 4);
    EXPECT_EQ(photo.color.value(), QStringLiteral("#AABBCC"));
    // The text is now "#abcd". Four digits are neither the short nor the long form, so the message
    // appears and the holder keeps its last valid colour.
    QTest::keyClicks(field, QStringLiteral("d"));
    EXPECT_TRUE(section->isInvalid());
    EXPECT_FALSE(section->invalidMessage()->isHidden());
    EXPECT_EQ(section->invalidMessage()->text(), t().addons().idPhotoInvalidHex());
    EXPECT_EQ(photo.color.value(), QStringLiteral("#AABBCC"));
    // Back to "#abc", which clears the error without any further action.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(section->isInvalid());
    // Return is the point at which the normalised code does replace the typed text.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("#AABBCC"));
    // Emptying clears the colour and the message.
    QTest::keyClicks(field, QStringLiteral("x"));
    // The field now holds "#AABBCCx".
    EXPECT_TRUE(section->isInvalid());
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // An empty field is not treated as an invalid code: a wrong code leaves the holder's colour
    // alone, an empty one removes it.
    EXPECT_TRUE(photo.color.value().isEmpty());
    EXPECT_FALSE(section->isInvalid());
    EXPECT_TRUE(section->invalidMessage()->isHidden());
    // A colour chosen elsewhere reaches the field normalised.
    photo.selectBackgroundColor(QStringLiteral("f4c2c2"));
    // Unlike typing, a choice made through the holder replaces the text, with the missing hash
    // added and the letters raised.
    EXPECT_EQ(field->text(), QStringLiteral("#F4C2C2"));
}

TEST_F(IdPhotoForm, PresetsToggleAndThePickerWritesItsColour)
{
    auto& photo = ready();
    auto root = shown(photo);
    IdPhotoShirtColorSection* section = form(root.get())->colorSection();
    // Guards the fixed positions used below: 0 is white, 2 navy and 3 black.
    ASSERT_EQ(section->presets().size(), 6);
    IdPhotoColorSwatch* navy = section->presets().at(2);
    QTest::mouseClick(navy, Qt::LeftButton);
    EXPECT_EQ(photo.color.value(), QStringLiteral("#1E3A8A"));
    EXPECT_TRUE(navy->isSelected());
    EXPECT_EQ(section->codeField()->text(), QStringLiteral("#1E3A8A"));
    // A second click on the chosen preset takes the colour away again and empties the field with
    // it.
    QTest::mouseClick(navy, Qt::LeftButton);
    EXPECT_TRUE(photo.color.value().isEmpty());
    EXPECT_FALSE(navy->isSelected());
    EXPECT_TRUE(section->codeField()->text().isEmpty());
    // Borders: light ones on dark fills.
    EXPECT_EQ(section->presets().at(3)->borderColor(), QColor::fromRgba(0xFFA3A3A3)); // black
    EXPECT_EQ(section->presets().at(0)->borderColor(), QColor::fromRgba(0xFF222222)); // white

    // The picker: a click on a primary swatch, then drags on the wheel.
    QTest::mouseClick(section->customSwatch(), Qt::LeftButton);
    IdPhotoColorPicker* picker = section->picker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(section->customSwatch()->isSelected()); // the open border
    // Fixes the picker's size before any of its rectangles are read, because the clicks below are
    // aimed at their centres.
    picker->resize(IdPhotoShirtColorSection::kPopoverWidth - 8, IdPhotoShirtColorSection::kPopoverHeight - 8);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->primarySwatchRect(5).center());
    // QColor::name() writes lower-case letters, the holder upper-case ones.
    const QString code = picker->color().name().toUpper();
    EXPECT_EQ(photo.color.value(), code);
    EXPECT_EQ(section->codeField()->text(), code);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(IdPhotoColorPicker::Segment::wheel).center());
    // The wheel's rectangle and the drag below make sense only once the wheel is the segment in
    // view.
    ASSERT_EQ(picker->segment(), IdPhotoColorPicker::Segment::wheel);
    const QRect wheel = picker->wheelRect();
    QStringList seen;
    // The press lands a quarter of the width to the right of the centre and the move goes to the
    // same distance above it. The two points are a quarter turn apart, so they must give different
    // colours.
    QTest::mousePress(picker, Qt::LeftButton, {}, wheel.center() + QPoint(wheel.width() / 4, 0));
    // Read before the release, to show that the holder follows the drag and does not wait for its
    // end.
    seen << photo.color.value();
    QTest::mouseMove(picker, wheel.center() + QPoint(0, -wheel.width() / 4));
    seen << photo.color.value();
    QTest::mouseRelease(picker, Qt::LeftButton, {}, wheel.center() + QPoint(0, -wheel.width() / 4));
    EXPECT_NE(seen.at(0), seen.at(1)); // a change on every drag step
    static const QRegularExpression code6(QStringLiteral("^#[0-9A-F]{6}$"));
    for (const QString& value : seen)
        EXPECT_TRUE(code6.match(value).hasMatch()) << value.toStdString();
    EXPECT_EQ(section->codeField()->text(), photo.color.value());
    // A picked white marks the white preset.
    photo.selectBackgroundColor(QStringLiteral("#FFFFFF"));
    // The mark follows the holder's colour, so the preset is selected although nobody clicked it.
    EXPECT_TRUE(section->presets().at(0)->isSelected());

    // An outside click closes the popover.
    ASSERT_TRUE(section->popoverLayer());
    // The layer takes clicks outside the popover; a point near its corner is clear of the picker.
    QTest::mouseClick(section->popoverLayer(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    // The section must hand out null once the popover is gone, not a pointer to the old picker.
    EXPECT_FALSE(section->picker());
    EXPECT_FALSE(section->customSwatch()->isSelected());
}

TEST_F(IdPhotoForm, ThePromptTabClosesThePopoverAndNoTemplatesShowOnlyTheMessage)
{
    auto& photo = ready();
    auto root = shown(photo);
    IdPhotoShirtColorSection* section = form(root.get())->colorSection();
    QTest::mouseClick(section->customSwatch(), Qt::LeftButton);
    // Searched by object name from the root, because the section that could be asked for its
    // picker disappears with the tab change.
    ASSERT_TRUE(root->findChild<QWidget*>(QStringLiteral("idPhotoColorPopover")));
    photo.changeTab(1);
    settle();
    EXPECT_FALSE(form(root.get())->colorSection());
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("idPhotoColorPopover")));
    // The layer has to go with the popover. Left behind, it would go on taking the clicks meant
    // for the prompt tab.
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("idPhotoPopoverLayer")));
    photo.changeTab(0);
    settle();
    // Keep outfit dims the grid and makes it ignore clicks.
    photo.selectTemplate(preset(1, QStringLiteral("navy suit")));
    photo.setKeepClothes(true);
    settle();
    // Fetched only now, after the tabs were switched back and forth, so that it belongs to the
    // form's present content.
    AddonTemplateGrid* grid = form(root.get())->grid();
    ASSERT_TRUE(grid);
    // Null when the grid has no effect or one of another kind, which the assertion below catches.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(grid->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.35);
    EXPECT_TRUE(grid->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Keeping the outfit also drops the template chosen just before.
    EXPECT_TRUE(photo.selectedTemplate.value().isEmpty());
    // No templates: only the message.
    photo.templates.assign({});
    settle();
    // The colour section and the switch card go as well, not only the grid.
    EXPECT_FALSE(form(root.get())->colorSection());
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("idPhotoSwitchCard")));
    EXPECT_TRUE(root->findChild<QLabel*>(QStringLiteral("settingsCentredMessage")));
}

// Runs the picture test once per language. The locale is part of each picture's name, so the
// languages do not share a picture.
class IdPhotoPictures : public IdPhotoForm, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        IdPhotoForm::SetUp();
        // Set before any form is built, so that the texts are created in the language under test.
        LocaleSettings::instance().setLocale(GetParam());
    }
    void check(QWidget* root, const QString& name)
    {
        checkPicture(root, QStringLiteral("portrait_tools"), taggedName(name, GetParam()));
    }
};

TEST_P(IdPhotoPictures, IdPhotoForm)
{
    auto& photo = ready();
    {
        // Each picture has its own block, which destroys the window before the holder is changed
        // for the next one. The holder lives on and keeps its values.
        auto root = shown(photo);
        check(root.get(), QStringLiteral("id_photo_nothing_chosen"));
    }
    photo.setKeepClothes(true);
    photo.selectSize(QStringLiteral("4:6"));
    photo.selectBackgroundColor(QStringLiteral("#1E3A8A"));
    {
        auto root = shown(photo);
        check(root.get(), QStringLiteral("id_photo_keep_outfit"));
    }
    {
        auto root = shown(photo);
        IdPhotoShirtColorSection* section = form(root.get())->colorSection();
        section->codeField()->setFocus();
        // The field opens with the holder's #1E3A8A; selecting it makes the typed keys replace
        // that text.
        section->codeField()->selectAll();
        // Five digits, so the entry ends invalid. On the way it passes "#123", which reaches the
        // holder as #112233, and that colour rather than #1E3A8A is the one the next block opens
        // with.
        QTest::keyClicks(section->codeField(), QStringLiteral("#12345"));
        settle();
        check(root.get(), QStringLiteral("id_photo_invalid_code"));
    }
    {
        auto root = shown(photo);
        QTest::mouseClick(form(root.get())->colorSection()->customSwatch(), Qt::LeftButton);
        settle();
        check(root.get(), QStringLiteral("id_photo_picker"));
        IdPhotoColorPicker* picker = form(root.get())->colorSection()->picker();
        ASSERT_TRUE(picker);
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(IdPhotoColorPicker::Segment::wheel).center());
        check(root.get(), QStringLiteral("id_photo_picker_wheel"));
    }
    photo.templates.assign({});
    {
        auto root = shown(photo, 240);
        check(root.get(), QStringLiteral("id_photo_no_templates"));
    }
    // The templates are still empty here; the prompt tab is shown without them.
    photo.changeTab(1);
    {
        auto root = shown(photo, 520);
        check(root.get(), QStringLiteral("id_photo_prompt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, IdPhotoPictures, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
