// The visual-effect form and its holder's category filter: one category at
// a time, the matcher over every key of a template's fields, the chips and
// the grid, hover, and the amount on both tabs.
#include "features/workspace/settings/scene/visual_effect_settings_controller.h"
#include "features/workspace/settings/scene/visual_effect_settings_form.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "features/workspace/settings/shared/addon_template_selector.h"
#include "tests/scene_forms/scene_forms_support.h"

#include <QLabel>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The "mood" field carries the expose_to_client flag and becomes the filter's categories, while
// "kind" has allowed values but no flag, so "ignored" gets no chip. The three values of "mood"
// differ on purpose: a text with two languages, the number 2, which the filter handles as the text
// "2", and "rain", whose only label is French and whose chip therefore shows the bare value.
QJsonArray effectSchema()
{
    return QJsonArray{
        QJsonObject{{"key", "kind"}, {"allowed_values", QJsonArray{QJsonObject{{"value", "ignored"}}}}},
        QJsonObject{
            {"key", "mood"},
            {"expose_to_client", true},
            {"allowed_values",
             QJsonArray{QJsonObject{{"value", "glow"},
                                    {"label", QJsonObject{{"en", "Glow"}, {"vi", QString::fromUtf8("Phát sáng")}}}},
                        QJsonObject{{"value", 2}, {"label", QJsonObject{{"en", "Level two"}}}},
                        QJsonObject{{"value", "rain"}, {"label", QJsonObject{{"fr", "Pluie"}}}}}}}};
}

// Opens the add-on with the schema above for each test. The tests then act on the holder through
// effect or on a shown form through clicks, and compare what the other side reports.
class VisualEffectForm : public SceneFormsTest {
protected:
    void SetUp() override
    {
        SceneFormsTest::SetUp();
        openAddon(QStringLiteral("visual-effect"), {}, effectSchema());
        // The pointer is not owned. One test opens the add-on a second time and goes on using it,
        // so the holder has to stay the same object across openAddon.
        effect = &holder<VisualEffectSettingsController>();
    }
    // Reads the grid as the user sees it: cards that exist but are hidden by the filter are left
    // out. isVisible() is also false while a parent is hidden, so the form must be on screen. The
    // sort compares texts, so "10" would come before "2"; the tests keep to one-digit orders.
    QStringList shownOrders(VisualEffectSettingsForm* form) const
    {
        QStringList orders;
        for (TemplateCard* card : form->findChildren<TemplateCard*>())
            if (card->isVisible())
                orders << QString::number(card->model().order);
        orders.sort();
        return orders;
    }
    // Keeps the chips in their order on the form and marks a chosen one with a star, so a single
    // list comparison covers titles, order and selection.
    static QStringList chipTitles(VisualEffectSettingsForm* form)
    {
        QStringList titles;
        for (TemplateCategoryChip* chip : form->categoryChips())
            titles << chip->title() + (chip->isChosen() ? QStringLiteral("*") : QString());
        return titles;
    }
    VisualEffectSettingsController* effect = nullptr;
};

TEST_F(VisualEffectForm, OneCategoryAtATime)
{
    struct Step {
        QString tap;
        QList<QString> after;
    };
    // The rows form one sequence, each starting from the selection the row before left. The second
    // "glow" takes the choice back and falls to "all", "2" replaces "rain" instead of joining it,
    // and a repeated "all" stays "all" because there is nothing to fall back to.
    const QList<Step> steps = {{"glow", {"glow"}}, {"glow", {"all"}}, {"rain", {"rain"}}, {"2", {"2"}},
                               {"all", {"all"}},   {"all", {"all"}},  {"glow", {"glow"}}, {"rain", {"rain"}}};
    for (const Step& step : steps) {
        effect->toggleFilter(step.tap);
        EXPECT_EQ(effect->selectedFilters.values(), step.after) << step.tap.toStdString();
    }
}

TEST_F(VisualEffectForm, TheMatcherReadsEveryKeyAndOnlyTextInLists)
{
    // fields is optional because a template without fields and one with an empty object are
    // separate inputs; both must fail to match.
    struct Case {
        const char* name;
        std::optional<QJsonObject> fields;
        QString value;
        bool matches;
    };
    // The category arrives as text. A single number is compared by its written value, so 2 matches
    // "2" while 2.5 is not cut down to it. Inside a list a number is passed over, so [2] does not
    // match but ["2"] does. Text must be equal as a whole, which is why "glowing" fails for
    // "glow".
    const QList<Case> cases = {
        {"text under another key", QJsonObject{{"other", "glow"}}, "glow", true},
        {"list of texts", QJsonObject{{"tags", QJsonArray{"rain", "glow"}}}, "glow", true},
        {"list holding the number 2", QJsonObject{{"mood", QJsonArray{2}}}, "2", false},
        {"list holding the text 2", QJsonObject{{"mood", QJsonArray{"2"}}}, "2", true},
        {"single number 2", QJsonObject{{"mood", 2}}, "2", true},
        {"single 2.5", QJsonObject{{"mood", 2.5}}, "2", false},
        {"other text", QJsonObject{{"mood", "glowing"}}, "glow", false},
        {"a map never", QJsonObject{{"mood", QJsonObject{{"value", "glow"}}}}, "glow", false},
        {"empty fields", QJsonObject{}, "glow", false},
        {"no fields", std::nullopt, "glow", false},
    };
    for (const Case& c : cases) {
        AddonTemplateModel model = templateOf(1, {}, c.fields);
        EXPECT_EQ(VisualEffectSettingsController::templateMatches(model, c.value), c.matches) << c.name;
    }
}

TEST_F(VisualEffectForm, ChipsNarrowTheGridAndAChosenCategoryWithoutMatchesKeepsThem)
{
    // Template 1 matches "glow", 2 holds the number 2 in a list, 3 holds a single 2 under a key
    // the schema does not name, and 4 has no fields. For the category "2" that leaves template 3
    // alone.
    effect->templates.assign({templateOf(1, {}, QJsonObject{{"mood", "glow"}}),
                              templateOf(2, {}, QJsonObject{{"mood", QJsonArray{2}}}),
                              templateOf(3, {}, QJsonObject{{"level", 2}}), templateOf(4, {}, std::nullopt)});
    auto* form = static_cast<VisualEffectSettingsForm*>(showForm(QStringLiteral("visual-effect")));
    EXPECT_EQ(chipTitles(form), (QStringList{"All*", "Glow", "Level two", "rain"}));
    EXPECT_EQ(shownOrders(form), (QStringList{"1", "2", "3", "4"}));

    click(form->categoryChips().at(2)); // "Level two": the value 2
    // The schema gives this value as a number, yet the selection holds it as text, the form the
    // matcher expects.
    EXPECT_EQ(effect->selectedFilters.values(), QList<QString>{QStringLiteral("2")});
    EXPECT_EQ(chipTitles(form), (QStringList{"All", "Glow", "Level two*", "rain"}));
    EXPECT_EQ(shownOrders(form), QStringList{"3"}) << "a list holding 2 does not match; no fields hides";

    click(form->categoryChips().at(1));
    // Template 3 has to disappear here: the tap replaced "Level two", and a selection that added
    // up would show both 1 and 3.
    EXPECT_EQ(shownOrders(form), QStringList{"1"});
    click(form->categoryChips().at(1)); // the same chip again
    EXPECT_EQ(effect->selectedFilters.values(), QList<QString>{QStringLiteral("all")});
    EXPECT_EQ(shownOrders(form).size(), 4);

    click(form->categoryChips().at(3)); // nothing is "rain"
    EXPECT_TRUE(shownOrders(form).isEmpty());
    EXPECT_EQ(chipTitles(form), (QStringList{"All", "Glow", "Level two", "rain*"}));
    auto* empty = form->findChild<QLabel*>(QStringLiteral("sceneFormEmptyText"));
    // Passes both when the label was not created and when it exists but is hidden.
    EXPECT_FALSE(empty && empty->isVisible()) << "the text is for an add-on without templates";

    LocaleSettings::instance().setLocale(AppLocale::vi);
    // A new form is built to pick up the language. "rain" is still starred because the choice
    // lives in the holder, not in the form. "Level two" has no Vietnamese label and keeps its
    // English one.
    form = static_cast<VisualEffectSettingsForm*>(showForm(QStringLiteral("visual-effect")));
    EXPECT_EQ(chipTitles(form),
              (QStringList{QString::fromUtf8("Tất cả"), QString::fromUtf8("Phát sáng"), "Level two", "rain*"}));
}

TEST_F(VisualEffectForm, WithoutAQualifyingSchemaThereAreNoChips)
{
    // Each field misses by one detail: the first has its flag as the text "true" instead of a
    // boolean, the second has a text where a list of allowed values belongs.
    openAddon(
        QStringLiteral("visual-effect"), {},
        QJsonArray{QJsonObject{{"filterable", "true"}, {"allowed_values", QJsonArray{QJsonObject{{"value", "x"}}}}},
                   QJsonObject{{"expose_to_client", true}, {"allowed_values", "x"}}});
    effect->templates.assign({templateOf(1), templateOf(2)});
    auto* form = static_cast<VisualEffectSettingsForm*>(showForm(QStringLiteral("visual-effect")));
    EXPECT_TRUE(effect->categoriesList().isEmpty());
    EXPECT_FALSE(form->categoryLine());
    EXPECT_EQ(shownOrders(form), (QStringList{"1", "2"}));

    // The templates are emptied while the form is open, so settle() has to let the form follow the
    // change before its label is looked up.
    effect->templates.assign({});
    settle();
    auto* empty = form->findChild<QLabel*>(QStringLiteral("sceneFormEmptyText"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("No templates available"));
}

TEST_F(VisualEffectForm, HoverAndTheAmountOnBothTabs)
{
    effect->templates.assign({templateOf(5, QStringLiteral("sparkles")), templateOf(6)});
    auto* form = static_cast<VisualEffectSettingsForm*>(showForm(QStringLiteral("visual-effect")));
    // Stops the test on a wrong count, since the chips are indexed up to 2 below.
    ASSERT_EQ(form->amountChips().size(), 3);
    QStringList labels;
    for (EffectAmountChip* chip : form->amountChips())
        labels << chip->label() + (chip->isChosen() ? QStringLiteral("*") : QString());
    EXPECT_EQ(labels, (QStringList{"Low", "Medium*", "High"}));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("visualEffectAmountLabel"))->text(),
              QStringLiteral("Effect Intensity"));

    // value(0) yields null for an empty list, which the next line turns into a plain failure.
    // Which of the two cards comes first does not matter, as the hover is compared with that
    // card's own id.
    TemplateCard* card = form->findChildren<TemplateCard*>().value(0);
    ASSERT_TRUE(card);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers at once and does not take ownership, so an event on the stack is enough
    // and the result can be read on the next line.
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_EQ(effect->hoveredTemplateId.value(), card->model().id);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    EXPECT_TRUE(effect->hoveredTemplateId.value().isEmpty());

    click(form->amountChips().at(2));
    EXPECT_EQ(effect->amount.value(), QStringLiteral("high"));
    click(form->tabHeader()->labels().at(1));
    ASSERT_TRUE(form->promptSection());
    // Read while the second tab is open: the amount picked on the first tab must reach the item's
    // options from there too.
    EXPECT_EQ(effect->buildItemOptions().value("amount").toString(), QStringLiteral("high"));
    EXPECT_TRUE(form->amountChips().at(2)->isVisible());
    EXPECT_TRUE(form->amountChips().at(2)->isChosen());
    // Going back must not reset the choice to "Medium", the amount a fresh holder starts with. The
    // chips are asked from the form again after each switch instead of being kept in a variable.
    click(form->tabHeader()->labels().at(0));
    EXPECT_TRUE(form->amountChips().at(2)->isChosen());
    EXPECT_EQ(effect->amount.value(), QStringLiteral("high"));
    // A new form shows the holder's amount.
    form = static_cast<VisualEffectSettingsForm*>(showForm(QStringLiteral("visual-effect")));
    EXPECT_TRUE(form->amountChips().at(2)->isChosen());
    EXPECT_FALSE(form->amountChips().at(1)->isChosen());
}

} // namespace
