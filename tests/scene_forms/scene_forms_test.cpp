// The scene forms over their real holders: the form of each key, the tab
// strip, the template tab's states, card taps, the suggest action, product
// retouch and house, a real drop on the image tab, and the background
// image's upload that Apply awaits.
#include "bindings/scene_tool_seams.h"
#include "common/widgets/button_secondary.h"
#include "common/widgets/upload/saved_addon_image_upload_zone.h"
#include "common/widgets/upload/saved_images_usage.h"
#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/z_option_checkbox.h"
#include "common/widgets/z_text_app_field.h"
#include "core/completer.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/workspace/addon_apply_actions.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/screen/addon_settings_panel.h"
#include "features/workspace/settings/scene/background_replace_settings_controller.h"
#include "features/workspace/settings/scene/beautify_house_settings_controller.h"
#include "features/workspace/settings/scene/beautify_surface_settings_controller.h"
#include "features/workspace/settings/scene/lighting_effect_settings_controller.h"
#include "features/workspace/settings/scene/product_background_settings_controller.h"
#include "features/workspace/settings/scene/product_retouch_settings_controller.h"
#include "features/workspace/settings/scene/scene_prompt_forms.h"
#include "features/workspace/settings/scene/scene_settings_form.h"
#include "features/workspace/settings/scene/style_transfer_settings_controller.h"
#include "features/workspace/settings/scene/visual_effect_settings_controller.h"
#include "features/workspace/settings/scene/visual_effect_settings_form.h"
#include "features/workspace/settings/scene/weather_effect_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "features/workspace/settings/shared/addon_template_selector.h"
#include "tests/scene_forms/scene_forms_support.h"
#include "utils/popups/z_loaders.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Lookups shared by the tests below. The widget helpers count only what is visible, and a widget
// is visible only when its parents are, so the form must have gone through showForm first.
class SceneForms : public SceneFormsTest {
protected:
    // The holder of a key, as the panel's lookup finds it.
    static SceneSettingsController* sceneHolder(const QString& key)
    {
        // Gives null when the key has no holder or when its holder is not a scene one, so the
        // tests assert the result before using it.
        return dynamic_cast<SceneSettingsController*>(AddonSettingsHolders::forSlug(key));
    }
    static QString emptyText(QWidget* form)
    {
        // A missing label and a hidden one both give an empty string, so an empty result means
        // that no message can be seen.
        auto* label = form->findChild<QLabel*>(QStringLiteral("sceneFormEmptyText"));
        return label && label->isVisible() ? label->text() : QString();
    }
    static bool showsProgress(QWidget* form)
    {
        auto* box = form->findChild<QWidget*>(QStringLiteral("sceneFormProgress"));
        return box && box->isVisible();
    }
    static QList<TemplateCard*> cards(QWidget* form)
    {
        // Hidden cards are skipped, so cards left on a tab that is not showing would not count.
        QList<TemplateCard*> shown;
        for (TemplateCard* card : form->findChildren<TemplateCard*>())
            if (card->isVisible())
                shown.append(card);
        return shown;
    }
    static TemplateCard* card(QWidget* form, qint64 order)
    {
        // Finds a card by its template's order and not by its position: with threeTemplates, order
        // 7 is the second card. The result is null when no visible card has that order, and click
        // reports that as a failure.
        for (TemplateCard* found : cards(form))
            if (found->model().order == order)
                return found;
        return nullptr;
    }
    static AddonPromptSection* promptOf(QWidget* form) { return form->findChild<AddonPromptSection*>(); }
};

// Each key is created straight from the registry, without opening an add-on. Keys spelt with a
// hyphen and with an underscore must reach the same form, and a key nobody registered, such as
// some-new-tool, must still get the generic form.
TEST_F(SceneForms, EachKeyGetsItsForm)
{
    struct Case {
        QString key;
        QString form; // object name; empty: the generic form with `hint`
        QString hint;
    };
    const QString defaultHint = BaseSettingsForm::defaultHint();
    const QList<Case> cases = {
        {"background-replace", "backgroundReplaceSettingsForm", {}},
        {"product-background", "productBackgroundSettingsForm", {}},
        {"product-retouch", "productRetouchSettingsForm", {}},
        {"beautify-house", "beautifyHouseSettingsForm", {}},
        {"beautify-surface", "beautifySurfaceSettingsForm", {}},
        {"lighting-effect", "lightingEffectSettingsForm", {}},
        {"weather-effect", "weatherEffectSettingsForm", {}},
        {"style-transfer", "styleTransferSettingsForm", {}},
        {"style_transfer", "styleTransferSettingsForm", {}},
        {"visual-effect", "visualEffectSettingsForm", {}},
        {"visual_effect", "visualEffectSettingsForm", {}},
        {"ai_enhancement", {}, defaultHint},
        {"enhance-face", {}, defaultHint},
        {"reflected-glass", {}, t().reflectedGlassForm().reflectedGlassTitle()},
        {"add-detail", {}, t().addDetailForm().addDetailTitle()},
        {"some-new-tool", {}, defaultHint},
    };
    // If the two texts were equal, the add-detail row below would pass even when the form had
    // fallen back to the default hint.
    ASSERT_NE(defaultHint, t().addDetailForm().addDetailTitle());
    for (const Case& c : cases) {
        // The form has no parent here, so the unique_ptr owns it and frees it before the next key.
        std::unique_ptr<QWidget> form(AddonSettingsForms::create(c.key));
        ASSERT_TRUE(form) << c.key.toStdString();
        // An empty object name marks a row for the generic form, which is told apart by its hint
        // instead.
        if (c.form.isEmpty()) {
            auto* generic = qobject_cast<BaseSettingsForm*>(form.get());
            ASSERT_TRUE(generic) << c.key.toStdString();
            EXPECT_EQ(generic->hint(), c.hint) << c.key.toStdString();
        } else {
            EXPECT_EQ(form->objectName(), c.form) << c.key.toStdString();
        }
    }
}

// One panel stays open while the add-on changes beneath it, so this also covers the panel swapping
// its form without being rebuilt.
TEST_F(SceneForms, ThePanelShowsTheFormOfTheOpenAddonAndLetsTheSelfScrollingOnesFill)
{
    openAddon(QStringLiteral("weather-effect"));
    AddonSettingsPanel panel(ServiceContainer::instance());
    panel.resize(AddonSettingsPanel::kWidth, 800);
    panel.show();
    settle();
    ASSERT_TRUE(panel.form());
    EXPECT_EQ(panel.form()->objectName(), QStringLiteral("weatherEffectSettingsForm"));
    // The weather form sits in a scroll area made by the panel. The lighting and visual forms
    // scroll by themselves, so for them the panel must have none, also after switching over from a
    // form that had one.
    EXPECT_TRUE(panel.formScroll());
    openAddon(QStringLiteral("lighting-effect"));
    ASSERT_TRUE(panel.form());
    EXPECT_EQ(panel.form()->objectName(), QStringLiteral("lightingEffectSettingsForm"));
    EXPECT_FALSE(panel.formScroll());
    openAddon(QStringLiteral("visual_effect"));
    EXPECT_EQ(panel.form()->objectName(), QStringLiteral("visualEffectSettingsForm"));
    EXPECT_FALSE(panel.formScroll());
}

// Tabs are changed both by clicks on the strip and by calls on the holder, and the strip and the
// content must agree with the holder either way.
TEST_F(SceneForms, TheStripFollowsTheHolderAndATabWithoutContentShowsNothing)
{
    openAddon(QStringLiteral("background-replace"));
    auto& background = holder<BackgroundReplaceSettingsController>();
    background.templates.assign(threeTemplates());
    auto* form = static_cast<SceneSettingsForm*>(showForm(QStringLiteral("background-replace")));
    ASSERT_TRUE(form->tabHeader());
    // This refers to the header's own list. It is read again after each tab change below, which
    // relies on the header staying in place while only the content is exchanged.
    const QList<AddonTabLabel*>& labels = form->tabHeader()->labels();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Template"));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Add Image"));
    EXPECT_EQ(labels[2]->text(), QStringLiteral("Prompt"));
    EXPECT_TRUE(labels[0]->isCurrent());
    EXPECT_EQ(cards(form).size(), 3);

    // The click travels from the label to the holder's currentTab, and from there back to the
    // strip and the content. The cards must be gone once the prompt is showing.
    click(labels[2]);
    EXPECT_EQ(background.currentTab.value(), 2);
    EXPECT_TRUE(labels[2]->isCurrent());
    EXPECT_FALSE(labels[0]->isCurrent());
    EXPECT_TRUE(promptOf(form));
    EXPECT_TRUE(cards(form).isEmpty());

    click(labels[1]);
    EXPECT_TRUE(form->findChild<SavedAddonImageUploadZone*>());

    // The strip has tabs 0 to 2, so 5 matches none. The form must drop the old content and leave
    // no label marked, instead of keeping the last tab on screen.
    background.changeTab(5);
    settle();
    EXPECT_EQ(form->tabContent(), nullptr);
    for (AddonTabLabel* label : labels)
        EXPECT_FALSE(label->isCurrent());
    EXPECT_FALSE(form->findChild<SavedAddonImageUploadZone*>());
    EXPECT_FALSE(promptOf(form));

    // Coming back to a valid tab rebuilds the content from the holder's templates, which were not
    // touched in between.
    background.changeTab(0);
    settle();
    EXPECT_EQ(cards(form).size(), 3);
}

// Walks each form through loading, loaded but empty, and filled, while the form stays open. Only
// the empty state differs between the forms, so that is what each row names.
TEST_F(SceneForms, TemplateTabStatesPerForm)
{
    // What an empty template tab shows: a grid without cards, a message, or no content widget at
    // all.
    enum class Empty { grid, text, nothing };
    struct Case {
        QString key;
        Empty empty;
    };
    const QList<Case> cases = {{"background-replace", Empty::grid}, {"product-background", Empty::text},
                               {"beautify-surface", Empty::text},   {"weather-effect", Empty::text},
                               {"lighting-effect", Empty::text},    {"style-transfer", Empty::nothing},
                               {"visual-effect", Empty::text}};
    for (const Case& c : cases) {
        const std::string name = c.key.toStdString();
        openAddon(c.key);
        SceneSettingsController* tool = sceneHolder(c.key);
        ASSERT_TRUE(tool) << name;
        // Tab, templates and loading flag are set before the form is built, so its first content
        // is already the loading state and does not depend on what the holder loaded by itself.
        tool->changeTab(0);
        tool->templates.assign({});
        tool->isLoadingTemplates = true;
        auto* form = static_cast<SceneSettingsForm*>(showForm(c.key));
        EXPECT_TRUE(showsProgress(form)) << name;
        EXPECT_TRUE(cards(form).isEmpty()) << name;

        // Only the flag changes here; the templates stay empty. The form has to replace the
        // progress box by its empty state on its own.
        tool->isLoadingTemplates = false;
        settle();
        EXPECT_FALSE(showsProgress(form)) << name;
        EXPECT_TRUE(cards(form).isEmpty()) << name;
        switch (c.empty) {
        case Empty::grid:
            EXPECT_TRUE(form->templateGrid()) << name;
            EXPECT_TRUE(emptyText(form).isEmpty()) << name;
            break;
        case Empty::text:
            EXPECT_EQ(emptyText(form), QStringLiteral("No templates available")) << name;
            EXPECT_FALSE(form->templateGrid()) << name;
            break;
        case Empty::nothing:
            EXPECT_EQ(form->tabContent(), nullptr) << name;
            break;
        }
        // Checked for each key, and it matters for lighting-effect, whose extra row must stay away
        // while there are no templates.
        EXPECT_FALSE(form->findChild<NoRunrayOption*>()) << name;

        // Filling the list must bring the three cards and remove the message without showing the
        // form again.
        tool->templates.assign(threeTemplates());
        settle();
        EXPECT_EQ(cards(form).size(), 3) << name;
        EXPECT_TRUE(emptyText(form).isEmpty()) << name;
    }
}

// The row is only a view of the holder's noRunray. Hiding it, by emptying the templates or by
// leaving the tab, must not reset the value that is sent.
TEST_F(SceneForms, LightingShowsTheNoLightRaysRowOnlyWithTemplatesAndSendsItEither_Way)
{
    openAddon(QStringLiteral("lighting-effect"));
    auto& lighting = holder<LightingEffectSettingsController>();
    lighting.templates.assign(threeTemplates());
    auto* form = static_cast<LightingEffectSettingsForm*>(showForm(QStringLiteral("lighting-effect")));
    NoRunrayOption* option = form->noRunrayOption();
    ASSERT_TRUE(option);
    EXPECT_EQ(option->findChild<QLabel*>(QStringLiteral("noRunrayTitle"))->text(), QStringLiteral("No light rays"));
    // A tap on the text toggles it like the box.
    QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(option->width() - 10, option->height() / 2));
    settle();
    EXPECT_TRUE(lighting.noRunray.value());
    EXPECT_TRUE(option->isChecked());
    // The second tap, on the box itself, turns it back to false. The value is read without
    // settling, so the holder must change during the click.
    QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, option->boxRect().center());
    EXPECT_FALSE(lighting.noRunray.value());
    // A third tap leaves the value true, which the rest of the test needs: with false, the checks
    // on rowOptions could not show that the choice survives.
    click(option);
    ASSERT_TRUE(lighting.noRunray.value());

    lighting.templates.assign({});
    settle();
    EXPECT_FALSE(form->findChild<NoRunrayOption*>());
    EXPECT_EQ(emptyText(form), QStringLiteral("No templates available"));
    EXPECT_EQ(lighting.rowOptions().value("no_runray"), QJsonValue(true)) << "set before, still sent";
    // Tab 1 is the prompt tab of this form, as it has no image tab.
    lighting.changeTab(1);
    settle();
    EXPECT_FALSE(form->findChild<NoRunrayOption*>());
    EXPECT_EQ(lighting.rowOptions().value("no_runray"), QJsonValue(true));
    EXPECT_TRUE(form->findChild<QScrollArea*>(QStringLiteral("lightingPromptScroll")));
}

// The second tap has to clear the prompt even when its text no longer matches a template, so
// clearing cannot depend on comparing the two.
TEST_F(SceneForms, CardTapsChooseAndASecondTapClearsChoiceAndPromptEvenAfterAnEdit)
{
    for (const QString& key :
         {QStringLiteral("background-replace"), QStringLiteral("weather-effect"), QStringLiteral("lighting-effect"),
          QStringLiteral("style-transfer"), QStringLiteral("visual-effect")}) {
        const std::string name = key.toStdString();
        openAddon(key);
        SceneSettingsController* tool = sceneHolder(key);
        ASSERT_TRUE(tool) << name;
        // Puts the holder into a known state before the form is built: template tab, nothing
        // chosen, empty prompt and the three test templates.
        tool->changeTab(0);
        tool->selectedTemplateId = QString();
        tool->setPromptText(QString());
        tool->templates.assign(threeTemplates());
        QWidget* form = showForm(key);
        ASSERT_EQ(cards(form).size(), 3) << name;

        click(card(form, 7));
        // The stored choice is the template's order written as text, 7, and not its id tpl-7.
        EXPECT_EQ(tool->selectedTemplateId.value(), QStringLiteral("7")) << name;
        EXPECT_EQ(tool->prompt.value(), QStringLiteral("misty pines")) << name;
        // The prompt lives both in the observable and in the text document behind the field; a tap
        // must update the two together.
        EXPECT_EQ(tool->promptController->toPlainText(), QStringLiteral("misty pines")) << name;
        EXPECT_TRUE(card(form, 7)->isChosen()) << name;
        EXPECT_FALSE(card(form, 3)->isChosen()) << name;

        // A template without a prompt leaves the field as it is.
        click(card(form, 9));
        EXPECT_EQ(tool->selectedTemplateId.value(), QStringLiteral("9")) << name;
        EXPECT_EQ(tool->prompt.value(), QStringLiteral("misty pines")) << name;

        // The user edits the prompt on its tab, comes back and taps the chosen card.
        tool->changeTab(key == QStringLiteral("background-replace") ? 2 : 1);
        settle();
        AddonPromptSection* section = promptOf(form);
        ASSERT_TRUE(section) << name;
        // The text still comes from template 7 although 9 is now chosen. Typing appends to it, so
        // the prompt belongs to no template any more.
        type(section->field()->editor(), QStringLiteral(" by the lake"));
        EXPECT_EQ(tool->prompt.value(), QStringLiteral("misty pines by the lake")) << name;
        tool->changeTab(0);
        settle();
        ASSERT_TRUE(card(form, 9)) << name;
        EXPECT_TRUE(card(form, 9)->isChosen()) << name;
        // The card is looked up afresh, since the cards were off screen while the prompt tab was
        // open. Template 9 has no prompt of its own, yet tapping it again must empty the edited
        // text as well as the choice.
        click(card(form, 9));
        EXPECT_TRUE(tool->selectedTemplateId.value().isEmpty()) << name;
        EXPECT_TRUE(tool->prompt.value().isEmpty()) << name;
        EXPECT_TRUE(tool->promptController->isEmpty()) << name;
        for (TemplateCard* shown : cards(form))
            EXPECT_FALSE(shown->isChosen()) << name;
    }
}

// Text the user typed does not hold the action back: the sample replaces it whole and is not
// appended.
TEST_F(SceneForms, TheSuggestActionOverwritesTypedText)
{
    struct Case {
        QString key;
        QString sample; // empty: no suggest action
    };
    const QList<Case> cases = {
        {"background-replace", "beach sunset with palm trees"},
        {"product-background", QStringLiteral("Minimal white studio")},
        {"beautify-surface", "lush, vibrant fresh green, rich, dense, and realistic grass texture"},
        {"lighting-effect", "golden hour lighting, warm sunset glow"},
        {"weather-effect", "snow falling, winter scene"},
        {"style-transfer", {}},
        {"visual-effect", {}},
    };
    for (const Case& c : cases) {
        const std::string name = c.key.toStdString();
        openAddon(c.key);
        SceneSettingsController* tool = sceneHolder(c.key);
        ASSERT_TRUE(tool) << name;
        tool->setPromptText(QString());
        // The two keys that contain the word background have an image tab at 1, which moves their
        // prompt to 2. The others have it at 1. The tab is set before showForm, so the form opens
        // on the prompt.
        tool->changeTab(c.key.contains(QStringLiteral("background")) ? 2 : 1);
        QWidget* form = showForm(c.key);
        AddonPromptSection* section = promptOf(form);
        ASSERT_TRUE(section) << name;
        // Style transfer and visual effect have the prompt section but must not offer the button.
        if (c.sample.isEmpty()) {
            EXPECT_FALSE(section->generateButton()) << name;
            continue;
        }
        type(section->field()->editor(), QStringLiteral("my own idea"));
        // Confirms that the typed text reached the holder first. Without it the test could pass on
        // an empty prompt and prove nothing about overwriting.
        ASSERT_EQ(tool->prompt.value(), QStringLiteral("my own idea")) << name;
        ASSERT_TRUE(section->generateButton()) << name;
        EXPECT_EQ(section->generateButton()->text(), QStringLiteral("Suggest Prompt")) << name;
        section->generateButton()->click();
        settle();
        // The holder and the visible field are both compared, since one could change without the
        // other.
        EXPECT_EQ(tool->prompt.value(), c.sample) << name;
        EXPECT_EQ(section->field()->text(), c.sample) << name;
    }
}

// The form is built twice for the same key with different configs, first with everything given and
// then with almost nothing, to cover both the configured values and the defaults.
TEST_F(SceneForms, ProductRetouchShowsItsOptionsAndThePromptOnlyWhenSupported)
{
    // The second option has spaces around it and no label of its own. It must be trimmed and shown
    // by its raw name, while the two known ones get their translated labels, in the configured
    // order.
    openAddon(QStringLiteral("product-retouch"),
              QJsonObject{{"supports_prompt", false},
                          {"options", QJsonArray{"remove_dust", " reflections_off ", "polish_surface"}}});
    auto& retouch = holder<ProductRetouchSettingsController>();
    auto* form = static_cast<ProductRetouchSettingsForm*>(showForm(QStringLiteral("product-retouch")));
    EXPECT_FALSE(form->promptSection());
    EXPECT_FALSE(form->findChild<AddonPromptSection*>());
    ASSERT_TRUE(form->heading());
    EXPECT_EQ(form->heading()->text(), QStringLiteral("Editing options"));
    QStringList labels;
    for (ZOptionCheckbox* option : form->options())
        labels << option->label();
    EXPECT_EQ(labels, (QStringList{"Remove dust", "reflections_off", "Polish surface"}));
    // The option boxes draw their text without a QLabel, so a second label would mean that
    // something of the prompt was built.
    EXPECT_EQ(form->findChildren<QLabel*>().size(), 1) << "the heading is the only text besides the boxes";
    // Index 1 is the trimmed option. Its state must be stored under the trimmed name, and its
    // neighbour must stay off.
    click(form->options().at(1));
    EXPECT_TRUE(retouch.optionFor(QStringLiteral("reflections_off")).value());
    EXPECT_FALSE(retouch.optionFor(QStringLiteral("remove_dust")).value());

    // Neither supports_prompt nor options is given now. The prompt is then shown, its counter
    // takes the limit of 300, and the form falls back to three default options.
    openAddon(QStringLiteral("product-retouch"), QJsonObject{{"prompt_max_length", 300}});
    // showForm has deleted the first form, so the pointer must be replaced before it is used
    // again.
    form = static_cast<ProductRetouchSettingsForm*>(showForm(QStringLiteral("product-retouch")));
    ASSERT_TRUE(form->promptSection());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("productRetouchPromptLabel"))->text(),
              QStringLiteral("Prompt (optional)"));
    EXPECT_EQ(form->promptSection()->counter()->text(), QStringLiteral("0 / 300"));
    EXPECT_FALSE(form->promptSection()->generateButton());
    labels.clear();
    for (ZOptionCheckbox* option : form->options())
        labels << option->label();
    EXPECT_EQ(labels, (QStringList{"Remove scratches", "Remove dust", "Polish surface"}));
}

// This form is a single text field: no tab strip, no templates and no suggest action. The
// configured limit of 120 must reach the counter, which reads 0 / 120 while the field is empty.
TEST_F(SceneForms, HouseShowsOnlyItsDescriptionWithTheConfiguredLimit)
{
    openAddon(QStringLiteral("beautify-house"), QJsonObject{{"prompt_max_length", 120}});
    auto* form = static_cast<BeautifyHouseSettingsForm*>(showForm(QStringLiteral("beautify-house")));
    ASSERT_TRUE(form->promptSection());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("beautifyHousePromptLabel"))->text(),
              QStringLiteral("Description (optional)"));
    EXPECT_EQ(form->promptSection()->counter()->text(), QStringLiteral("0 / 120"));
    EXPECT_FALSE(form->promptSection()->generateButton());
    EXPECT_FALSE(form->findChild<AddonTabHeader*>());
    EXPECT_FALSE(form->findChild<TemplateCard*>());
}

// The schema comes with the add-on, the selector turns it into chips, and a chip's choice goes
// back to the holder and narrows the cards.
TEST_F(SceneForms, StyleTransferHandsItsFilterToTheSelector)
{
    // One filterable field with the values ink and oil. Its key, style, is the same key the
    // templates below carry in their fields, which is what a filter is matched against.
    const QJsonArray schema{QJsonObject{
        {"key", "style"},
        {"filterable", true},
        {"multiple", true},
        {"allowed_values", QJsonArray{QJsonObject{{"value", "ink"}, {"label", QJsonObject{{"en", "Ink"}}}},
                                      QJsonObject{{"value", "oil"}, {"label", QJsonObject{{"en", "Oil"}}}}}}}};
    openAddon(QStringLiteral("style-transfer"), {}, schema);
    auto& style = holder<StyleTransferSettingsController>();
    style.changeTab(0);
    style.templates.assign(
        {templateOf(1, {}, QJsonObject{{"style", "ink"}}), templateOf(2, {}, QJsonObject{{"style", "oil"}})});
    auto* form = static_cast<StyleTransferSettingsForm*>(showForm(QStringLiteral("style-transfer")));
    ASSERT_TRUE(form->selector());
    EXPECT_EQ(cards(form).size(), 2);
    QList<TemplateCategoryChip*> chips = form->selector()->chips();
    // Two values give three chips, and oil is the last of them, at index 2.
    ASSERT_EQ(chips.size(), 3);
    click(chips.at(2));
    // The holder receives the value oil and not the label Oil. Of the two templates only the one
    // of order 2 carries it, so a single card remains.
    EXPECT_EQ(style.selectedFilters.values(), QList<QString>{QStringLiteral("oil")});
    ASSERT_EQ(cards(form).size(), 1);
    EXPECT_EQ(cards(form).at(0)->model().order, 2);
}

// Sends drag events through the file-drop service to the upload box. The first file becomes the
// holder's chosen image, the files land in the saved list of that add-on, and nothing is sent to
// the server yet.
TEST_F(SceneForms, ARealDropOnTheImageTabChoosesTheFirstAndSavesTheRest)
{
    struct Case {
        QString key;
        int tab;
    };
    for (const Case& c :
         {Case{QStringLiteral("background-replace"), 1}, Case{QStringLiteral("product-background"), 1}}) {
        const std::string name = c.key.toStdString();
        openAddon(c.key);
        SceneSettingsController* tool = sceneHolder(c.key);
        tool->changeTab(c.tab);
        auto* form = static_cast<SceneImageTabForm*>(showForm(c.key));
        SavedAddonImageUploadZone* zone = form->imageZone();
        ASSERT_TRUE(zone) << name;
        // The zone loads its saved images asynchronously. The drop waits for that, so that the
        // loading cannot mix with the newly added files.
        ASSERT_TRUE(waitUntil([&] { return zone->isSettled(); })) << name;
        // The two controllers name their image differently, targetImage and referenceImage. These
        // pointers let the checks below serve both.
        Observable<bool>* dragging = nullptr;
        NullableObservable<ImageModelPtr>* chosen = nullptr;
        if (auto* background = dynamic_cast<BackgroundReplaceSettingsController*>(tool)) {
            dragging = &background->isDraggingOver;
            chosen = &background->targetImage;
        } else {
            auto* product = dynamic_cast<ProductBackgroundSettingsController*>(tool);
            dragging = &product->isDraggingOver;
            chosen = &product->referenceImage;
        }
        // Three files in three formats and colours. Their names start with the key, so the second
        // round does not overwrite the pictures of the first.
        const QStringList files = {picture(c.key + "-a.png"), picture(c.key + "-b.jpg", Qt::darkGreen),
                                   picture(c.key + "-c.webp", Qt::darkRed)};
        // Imitates a drag that the workspace has already noticed. Entering the upload box must
        // then clear this flag and raise the tab's own one.
        workspace->isDraggingFiles.set(true);
        ASSERT_TRUE(dragEnter(zone->uploadBox(), files)) << name;
        EXPECT_FALSE(workspace->isDraggingFiles.value()) << name << ": the workspace's overlay goes";
        EXPECT_TRUE(dragging->value()) << name;

        ASSERT_TRUE(drop(zone->uploadBox(), files)) << name;
        ASSERT_TRUE(waitUntil([&] { return chosen->hasValue(); })) << name;
        // A finished drop has to lower the flag again, or the tab would go on looking as if files
        // hovered over it.
        EXPECT_FALSE(dragging->value()) << name;
        EXPECT_EQ((*chosen->value())->fullPath, files.first()) << name;
        // Saving runs in the background, hence the wait. The count is three because the chosen
        // file is saved along with the other two, in a list kept per add-on key.
        ASSERT_TRUE(waitUntil([&] { return SavedAddonImagesStore::getRxSavedImages(c.key)->size() == 3; })) << name;
        // The zone shows its selection only once it has caught up with the store, so both
        // conditions are awaited before the path is compared.
        ASSERT_TRUE(waitUntil([&] { return zone->isSettled() && zone->shownSelection(); })) << name;
        EXPECT_EQ(zone->shownSelection()->fullPath, files.first()) << name;
        EXPECT_EQ(service().requestsTo(QStringLiteral("file-streaming/upload-addons")).size(), 0)
            << name << ": nothing goes up before Apply";
    }
}

// Installed for a container of its own, the image tab's area belongs to
// that container: a drag over it takes over from the local workspace's
// overlay, and the program's overlay stays.
TEST_F(SceneForms, TheImageTabOfALocalContainerTakesOverItsWorkspacesOverlay)
{
    // A second container with a workspace controller of its own, next to the fixture's one. Both
    // stay alive together, which is what allows the test to see which of them a drag affects.
    ServiceContainer local;
    AddonDetailController::Options options;
    options.connectedFlag = &connected;
    auto* own = local.put(new AddonDetailController(local, std::move(options)));
    // The alias is set in the local container too, so its image tab resolves the drop state to the
    // local controller.
    local.alias<WorkspaceDropState, AddonDetailController>();
    SceneToolSeams::install(local);
    auto* ownProduct = local.findOrNull<ProductBackgroundSettingsController>();
    ASSERT_TRUE(ownProduct);
    ownProduct->changeTab(1);
    auto* form = dynamic_cast<SceneImageTabForm*>(showForm(QStringLiteral("product-background")));
    ASSERT_TRUE(form);
    // Proves that the form built by showForm is bound to the local holder. Otherwise the overlay
    // checks below would be made on the wrong workspace.
    EXPECT_EQ(form->holder(), ownProduct);
    SavedAddonImageUploadZone* zone = form->imageZone();
    ASSERT_TRUE(zone);
    ASSERT_TRUE(waitUntil([&] { return zone->isSettled(); }));
    // Both flags start true, so the one that turns false shows whose overlay the drag took over.
    own->isDraggingFiles.set(true);
    workspace->isDraggingFiles.set(true);
    ASSERT_TRUE(dragEnter(zone->uploadBox(), {picture(QStringLiteral("own-background.png"))}));
    EXPECT_FALSE(own->isDraggingFiles.value());
    EXPECT_TRUE(workspace->isDraggingFiles.value()) << "the program's overlay is not this area's";
    EXPECT_TRUE(ownProduct->isDraggingOver.value());
    // The drag is ended while its window still exists, because the next step deletes that window.
    drag.leave(host);
    settle();
    // The form refers to a holder owned by the local container, so it is deleted before that
    // container is cleared. The host is set to null as TearDown deletes it too. The static
    // registries are emptied in between, since the local container is gone when the test ends and
    // they must not lead to it.
    delete host;
    host = nullptr;
    AddonSettingsForms::clear();
    AddonSettingsHolders::clear();
    local.clear();
    settle();
}

// Calls the upload directly, without the apply queue, and counts the requests that reach the photo
// service.
TEST_F(SceneForms, ApplyUploadsTheChosenBackgroundThroughTheHolder)
{
    // What Apply awaits on the image tab is the holder itself.
    for (const QString& key : {QStringLiteral("background-replace"), QStringLiteral("product-background")}) {
        const std::string name = key.toStdString();
        openAddon(key);
        auto* upload = applyPartOf<AddonReferenceUpload>(key);
        ASSERT_TRUE(upload) << name;
        // The upload interface and the scene controller are two sides of one object, so casting
        // across must give the very holder the form uses. A separate object would not know the
        // image chosen there.
        EXPECT_EQ(dynamic_cast<SceneSettingsController*>(upload), sceneHolder(key)) << name;
        // The image has a local file but no address yet, which is what makes an upload necessary.
        const ImageModelPtr image = ImageModel::create(QStringLiteral("bg-") + key);
        image->fullPath = picture(key + "-apply.png");
        if (auto* background = dynamic_cast<BackgroundReplaceSettingsController*>(upload))
            background->targetImage.set(image);
        else
            dynamic_cast<ProductBackgroundSettingsController*>(upload)->referenceImage.set(image);
        // The service keeps counting across both keys, so the expected number is taken relative to
        // the count at this point.
        const qsizetype before = service().requestsTo(QStringLiteral("file-streaming/upload-addons")).size();
        EXPECT_TRUE(run(upload->ensureReferenceUploaded())) << name;
        EXPECT_EQ(service().requestsTo(QStringLiteral("file-streaming/upload-addons")).size(), before + 1) << name;
        EXPECT_FALSE(image->imageUrl.value_or(QString()).trimmed().isEmpty()) << name;
        // Once on the server it is not sent again.
        EXPECT_TRUE(run(upload->ensureReferenceUploaded())) << name;
        // The second call succeeds without a request because the image got its address from the
        // first. The count stays at one above the start, not two.
        EXPECT_EQ(service().requestsTo(QStringLiteral("file-streaming/upload-addons")).size(), before + 1) << name;
    }
}

// Runs the whole Apply action twice for each key, first with an upload the server refuses and then
// with one that works. The background's address must be known before a row is queued, since the
// row carries it.
TEST_F(SceneForms, ApplyOnTheImageTabUploadsTheBackgroundBeforeTheImagesAreQueued)
{
    const QString uploadPath = QStringLiteral("file-streaming/upload-addons");
    // Never completed, so the preparation step that awaits it never finishes. The queued item
    // stays where it is and can be inspected, and nothing goes on to be processed.
    Completer<bool> neverPrepared;
    AddonLocalApplyQueueController::Options options;
    options.ensureServerReady = [&neverPrepared](ImageModelPtr, bool) -> QCoro::Task<bool> {
        auto waiting = neverPrepared.future();
        co_return co_await waiting;
    };
    auto* queue = ServiceContainer::instance().put(
        new AddonLocalApplyQueueController(ServiceContainer::instance(), std::move(options)), true);
    // This source is static and would outlive the test, so it is set back to an empty one at the
    // end.
    AddonApplyActions::setConnectedSource([] { return true; });
    const ImageModelPtr target =
        ImageModel::create(QStringLiteral("u1"), QStringLiteral("file-u1"), QStringLiteral("photo.png"));
    // The workspace image already has an address, so the only upload Apply has to make is that of
    // the background.
    target->fullPath = picture(QStringLiteral("photo.png"));
    target->imageUrl = QStringLiteral("https://cdn.test/u1.png");

    struct Case {
        QString key;
        QString failure; // the message of a refused upload
    };
    const QList<Case> cases = {{"product-background", "Failed to upload reference background image."},
                               {"background-replace", "Failed to upload reference background image."}};
    for (const Case& c : cases) {
        const std::string name = c.key.toStdString();
        openAddon(c.key);
        // openAddon sets the add-on itself but not its key, so the key is set separately here. One
        // image is selected, so a successful Apply adds one queue item.
        workspace->currentAddonKey.set(c.key);
        workspace->workspaceImages.assign({target});
        workspace->selectedImages.assign({target});
        SceneSettingsController* tool = sceneHolder(c.key);
        tool->changeTab(1);
        // Gives the holder a fresh background that has a file but no address, and returns it so
        // the test can later read the address that the upload stored in it.
        auto choose = [&](const QString& file) {
            const ImageModelPtr background = ImageModel::create(QStringLiteral("bg-") + file);
            background->fullPath = picture(file);
            if (auto* replace = dynamic_cast<BackgroundReplaceSettingsController*>(tool))
                replace->targetImage.set(background);
            else
                dynamic_cast<ProductBackgroundSettingsController*>(tool)->referenceImage.set(background);
            return background;
        };

        // A refused upload queues nothing and says so.
        choose(c.key + QStringLiteral("-refused.png"));
        // The status is 200 and only the body says that it failed, so the refusal has to be read
        // from the success field and not from the HTTP code.
        service().script(uploadPath, 200, QJsonObject{{"success", false}}, 1);
        const qsizetype queued = queue->queue.size();
        // Both keys expect the same message. Clearing the notifications first keeps the one from
        // the previous round from satisfying this check.
        ZLoaders::resetForTests();
        // The result of onApply itself is not looked at. The outcome is read from the queue and
        // the notifications once the wrapped task has finished.
        run([]() -> QCoro::Task<bool> {
            auto applying = AddonApplyActions::onApply(ServiceContainer::instance());
            co_await applying;
            co_return true;
        }());
        // Loaders and messages appear only after a delay on the test clock. Moving the clock by
        // that delay makes a pending message visible without real waiting.
        clock.advance(ZLoaders::kShowDelayMs);
        settle();
        EXPECT_EQ(queue->queue.size(), queued) << name;
        bool told = false;
        // Looks for the message among whatever is showing, so other notifications do not disturb
        // the check.
        for (const ZNotificationModel& note : ZLoaders::notifications())
            told = told || note.message == c.failure;
        EXPECT_TRUE(told) << name;

        // An upload that goes through comes before the queue, and its address is in the row.
        const ImageModelPtr background = choose(c.key + QStringLiteral("-ok.png"));
        // Counted after the refused attempt, so that its request is not taken for the one expected
        // here.
        const qsizetype before = service().requestsTo(uploadPath).size();
        run([]() -> QCoro::Task<bool> {
            auto applying = AddonApplyActions::onApply(ServiceContainer::instance());
            co_await applying;
            co_return true;
        }());
        settle();
        EXPECT_EQ(service().requestsTo(uploadPath).size(), before + 1) << name;
        // Stops here when the upload left no address. Otherwise the comparison with the row could
        // pass with two empty strings.
        ASSERT_FALSE(background->imageUrl.value_or(QString()).isEmpty()) << name;
        ASSERT_EQ(queue->queue.size(), queued + 1) << name;
        // The newest item is the one this Apply added. It names its batch, and the batch's payload
        // holds the rows to be sent; with one selected image the row to look at is the first.
        const LocalApplyQueueItem item = queue->queue.values().last();
        const QJsonObject row = queue->batches().value(item.batchId).payload.value("data").toArray().at(0).toObject();
        EXPECT_EQ(row.value("reference_image_url").toString(), background->imageUrl.value_or(QString())) << name;
        // The item would wait in the queue for good, so it is removed before the next key starts.
        queue->queue.assign({});
    }
    // Hands back the default, so that tests running later in the same process do not inherit the
    // constant connected state.
    AddonApplyActions::setConnectedSource({});
}

} // namespace
