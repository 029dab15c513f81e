// The retouch forms: the face form keeps one highlighted choice per category
// row, the makeup form one choice in all, loading shows only the indicator,
// an empty list shows nothing, and a skin tile toggles on its text; their
// pictures in the three languages (written with --pictures=<folder>).
#include "common/widgets/button_secondary.h"
#include "features/workspace/settings/portrait/face_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/retouch_settings_forms.h"
#include "features/workspace/settings/portrait/skin_retouch_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_selector.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "tests/portrait_tools/portrait_tools_support.h"
#include "tests/support/pictures.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The category is stored as a list with one entry, under the same key that the add-on's filter
// schema declares.
AddonTemplateModel grouped(int order, const QString& category, const QString& prompt)
{
    AddonTemplateModel model;
    model.id = QStringLiteral("r%1").arg(order);
    model.order = order;
    model.prompt = prompt;
    model.imageUrl = QStringLiteral("https://cdn.test/r%1.jpg").arg(order);
    model.namesByLanguage =
        QJsonObject{{"en", QStringLiteral("Look %1").arg(order)}, {"vi", QString::fromUtf8("Kiểu %1").arg(order)}};
    model.fields = QJsonObject{{"category", QJsonArray{category}}};
    return model;
}

// The categories alternate, so a card's place in its row differs from its place in this list:
// classic holds orders 1 and 3, modern holds 2 and 4. Row 0, card 1 is therefore order 3, "soft
// light".
QList<AddonTemplateModel> twoCategories()
{
    return {grouped(1, "classic", "natural skin"), grouped(2, "modern", "bright eyes"),
            grouped(3, "classic", "soft light"), grouped(4, "modern", "bold brows")};
}

// The schema's one key, "category", matches the field that grouped() fills, and its allowed values
// carry a label per language for the rows. Classic comes first here and in twoCategories(), so the
// tests can count on row 0 being classic and row 1 modern.
AddonModel retouchAddon(const QString& slug)
{
    AddonModel model =
        AddonModel::fromJson(QJsonObject{{"id", QStringLiteral("id-") + slug}, {"key", slug}, {"name", slug}});
    model.templateFilterSchema = QJsonArray{QJsonObject{
        {"key", "category"},
        {"filterable", true},
        {"multiple", false},
        {"allowed_values", QJsonArray{QJsonObject{{"value", "classic"},
                                                  {"label", QJsonObject{{"en", "Classic"},
                                                                        {"vi", QString::fromUtf8("Cổ điển")},
                                                                        {"zh", QString::fromUtf8("经典")}}}},
                                      QJsonObject{{"value", "modern"},
                                                  {"label", QJsonObject{{"en", "Modern"},
                                                                        {"vi", QString::fromUtf8("Hiện đại")},
                                                                        {"zh", QString::fromUtf8("现代")}}}}}}}};
    return model;
}

class RetouchForms : public PortraitToolsTest {
protected:
    // Settling before the panel is returned lets the form finish pending work, so a test may look
    // for rows and cards at once.
    std::unique_ptr<QWidget> panel(QWidget* content, int height)
    {
        auto frame = settingsPanel(content, height);
        settle();
        return frame;
    }
    // Asks the cards on screen, not the holder, so a count here shows that the view has followed
    // the choice.
    QList<TemplateCard*> chosenCards(QWidget* root)
    {
        QList<TemplateCard*> chosen;
        for (TemplateCard* card : root->findChildren<TemplateCard*>())
            if (card->isChosen())
                chosen.append(card);
        return chosen;
    }
};

TEST_F(RetouchForms, FaceKeepsAChoicePerCategoryAndMakeupOneInAll)
{
    auto& face = holder<FaceRetouchSettingsController>();
    // The add-on changes after the holder exists, as it would in a running workspace. The wait
    // below lets any load this starts finish before the hand-made templates go in.
    workspace->currentAddon.set(retouchAddon("face-retouch"));
    ASSERT_TRUE(waitUntil([&] { return !face.isLoadingTemplates.value(); }));
    face.templates.assign(twoCategories());
    {
        auto root = panel(new FaceMakeupRetouchSettingsForm(&face), 500);
        auto* form = static_cast<FaceMakeupRetouchSettingsForm*>(root->findChild<FaceMakeupRetouchSettingsForm*>());
        // An assertion, because the lines below go through this pointer.
        ASSERT_TRUE(form->selector());
        ASSERT_EQ(form->selector()->rows().size(), 2);
        // This picks order 3, "soft light", and the next click picks order 2, "bright eyes". They
        // belong to different categories, so both stay highlighted and their prompts are joined in
        // the order of the clicks.
        QTest::mouseClick(form->selector()->rows().at(0)->cards().at(1), Qt::LeftButton);
        settle();
        // The rows are asked for again after settling, so no card pointer is kept across a click
        // that may have changed the view.
        QTest::mouseClick(form->selector()->rows().at(1)->cards().at(0), Qt::LeftButton);
        settle();
        EXPECT_EQ(chosenCards(root.get()).size(), 2);
        EXPECT_EQ(face.promptField.prompt.value(), QStringLiteral("soft light, bright eyes"));
        // The category follows the latest click, which was in the modern row.
        EXPECT_EQ(face.category.value(), QStringLiteral("modern"));
    }
    auto& makeup = holder<MakeupRetouchSettingsController>();
    workspace->currentAddon.set(retouchAddon("makeup-retouch"));
    ASSERT_TRUE(waitUntil([&] { return !makeup.isLoadingTemplates.value(); }));
    // Makeup gets the same four templates as face, so any difference in the results comes from the
    // holder's own rule.
    makeup.templates.assign(twoCategories());
    auto root = panel(new FaceMakeupRetouchSettingsForm(&makeup), 500);
    auto* form = root->findChild<FaceMakeupRetouchSettingsForm*>();
    // Order 1 is chosen first, then order 4 from the other row. The second click must cancel the
    // first across rows, which leaves "4", one highlighted card and the prompt "bold brows" alone.
    QTest::mouseClick(form->selector()->rows().at(0)->cards().at(0), Qt::LeftButton);
    settle();
    QTest::mouseClick(form->selector()->rows().at(1)->cards().at(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(makeup.selectedTemplate.value(), QStringLiteral("4"));
    EXPECT_EQ(chosenCards(root.get()).size(), 1);
    EXPECT_EQ(makeup.promptField.prompt.value(), QStringLiteral("bold brows"));
    // A second click on the chosen card takes the choice back, and the prompt it brought goes with
    // it.
    QTest::mouseClick(form->selector()->rows().at(1)->cards().at(1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(makeup.selectedTemplate.value().isEmpty());
    EXPECT_TRUE(makeup.promptField.prompt.value().isEmpty());
    // Loading shows only the indicator; an empty list shows nothing.
    makeup.isLoadingTemplates = true;
    // The four templates are still in the holder at this point, so the selector must vanish
    // because of the loading flag and not for lack of templates.
    settle();
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("settingsCentredLoader")));
    EXPECT_FALSE(form->selector());
    // The list is emptied while the flag is still on, so the form passes straight from the
    // indicator to the empty state and never shows the old cards.
    makeup.templates.assign({});
    makeup.isLoadingTemplates = false;
    settle();
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("settingsCentredLoader")));
    EXPECT_FALSE(form->selector());
    // No message label may stand in for the missing cards either.
    EXPECT_TRUE(root->findChildren<QLabel*>(QStringLiteral("settingsCentredMessage")).isEmpty());
}

TEST_F(RetouchForms, SkinTilesToggleAnywhereAndThePromptTabGenerates)
{
    auto& skin = holder<SkinRetouchSettingsController>();
    auto root = panel(new SkinRetouchSettingsForm(&skin), 700);
    auto* form = root->findChild<SkinRetouchSettingsForm*>();
    // This copy of the tile list is used up to the click on the tab header, while the options tab
    // is still the one shown.
    const QList<SkinOptionTile*> tiles = form->tiles();
    ASSERT_EQ(tiles.size(), 5);
    QList<bool> ticked;
    for (SkinOptionTile* tile : tiles)
        ticked << tile->isChecked();
    // Three options start ticked. The clicks below show which flag two of the tiles drive: tile 0
    // is smoothSkin and tile 3 is skinTone.
    EXPECT_EQ(ticked, (QList<bool>{true, true, true, false, false}));
    // The point lies 20 pixels in from the right edge, while the next click goes to the middle of
    // the tick box. Together they show that both parts toggle, once from off to on and once from
    // on to off.
    QTest::mouseClick(tiles.at(3), Qt::LeftButton, {}, QPoint(tiles.at(3)->width() - 20, 8)); // on the text
    EXPECT_TRUE(skin.skinTone.value());
    QTest::mouseClick(tiles.at(0), Qt::LeftButton, {}, tiles.at(0)->boxRect().center());
    EXPECT_FALSE(skin.smoothSkin.value());
    // The click lands on the title with index 1, the prompt tab. The prompt section is looked for
    // only after settling, once the form has had time to switch.
    QTest::mouseClick(form->tabHeader(), Qt::LeftButton, {}, form->tabHeader()->titleRect(1).center());
    settle();
    ASSERT_TRUE(form->promptSection());
    ASSERT_TRUE(form->promptSection()->generateButton());
    // Without templates the first built-in prompt comes, in the user's language.
    const struct {
        AppLocale locale;
        const char* prompt;
    } languages[] = {
        {AppLocale::vi, "Làm mịn da tự nhiên, giữ chi tiết da, giúp da sáng hồng hào"},
        {AppLocale::zhCn, "自然磨皮，保留皮肤细节，让肌肤白皙红润"},
        {AppLocale::en, "Natural skin smoothing that keeps the skin's detail and gives it a bright, rosy glow"},
    };
    // The language changes while the form stays open, so the prompt's language has to be read at
    // the press, not when the form was built.
    for (const auto& l : languages) {
        LocaleSettings::instance().setLocale(l.locale);
        // Generate moves on from the text already in the field. Clearing it makes each language
        // begin at the first prompt instead of the one after.
        skin.promptField.clear();
        QTest::mouseClick(form->promptSection()->generateButton(), Qt::LeftButton);
        EXPECT_EQ(skin.promptField.prompt.value(), QString::fromUtf8(l.prompt));
    }
}

// Builds on RetouchForms to reuse its panel(), which also settles, and adds the language as a test
// parameter.
class RetouchPictures : public RetouchForms, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        RetouchForms::SetUp();
        LocaleSettings::instance().setLocale(GetParam());
    }
    void check(QWidget* root, const QString& name)
    {
        checkPicture(root, QStringLiteral("portrait_tools"), taggedName(name, GetParam()));
    }
};

TEST_P(RetouchPictures, RetouchForms)
{
    auto& face = holder<FaceRetouchSettingsController>();
    workspace->currentAddon.set(retouchAddon("face-retouch"));
    ASSERT_TRUE(waitUntil([&] { return !face.isLoadingTemplates.value(); }));
    // The flag is forced on again after the real load has ended, so the loading picture does not
    // depend on timing.
    face.isLoadingTemplates = true;
    {
        auto root = panel(new FaceMakeupRetouchSettingsForm(&face), 200);
        check(root.get(), QStringLiteral("face_retouch_loading"));
    }
    face.isLoadingTemplates = false;
    face.templates.assign(twoCategories());
    // Index 2 is order 3 in classic and index 1 is order 2 in modern, the same pair the mouse test
    // clicks. Calling the holder directly leaves the form to show choices made before it existed.
    face.selectTemplateInGroup(QStringLiteral("classic"), twoCategories().at(2));
    face.selectTemplateInGroup(QStringLiteral("modern"), twoCategories().at(1));
    {
        auto root = panel(new FaceMakeupRetouchSettingsForm(&face), 360);
        check(root.get(), QStringLiteral("face_retouch_two_choices"));
    }
    // The choices are kept, so the prompt tab is pictured with the text they produced, "soft
    // light, bright eyes".
    face.changeTab(1);
    {
        auto root = panel(new FaceMakeupRetouchSettingsForm(&face), 480);
        check(root.get(), QStringLiteral("face_retouch_prompt"));
    }
    auto& skin = holder<SkinRetouchSettingsController>();
    {
        auto root = panel(new SkinRetouchSettingsForm(&skin), 640);
        check(root.get(), QStringLiteral("skin_retouch_tiles"));
    }
    skin.changeTab(1);
    // The prompt is generated before the form is built, so the form must show a field that was
    // filled beforehand.
    skin.generatePrompt();
    {
        auto root = panel(new SkinRetouchSettingsForm(&skin), 520);
        check(root.get(), QStringLiteral("skin_retouch_prompt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, RetouchPictures, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
