// The template chooser: the filter schema, category titles and membership,
// the layout it picks, card pictures and the wheel of horizontal lines.
#include "features/workspace/settings/shared/addon_template_selector.h"
#include "features/workspace/settings/shared/horizontal_wheel_scroll.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "utils/formatters/text_limit.h"
#include "utils/helpers/shell_services.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Builds the smallest template the tests need. The category defaults to Undefined, which leaves
// `fields` untouched, so "no category field" stays distinct from a field that holds a JSON null.
// `key` names the field the category is stored under, and an empty `image` gives a template
// without a picture address.
AddonTemplateModel makeTemplate(const QString& id, qint64 order, const QJsonValue& category = QJsonValue::Undefined,
                                const QString& image = QStringLiteral("https://cdn.test/t.jpg"),
                                const QString& key = QStringLiteral("category"))
{
    AddonTemplateModel model;
    model.id = id;
    model.order = order;
    model.imageUrl = image;
    // The English name is what a card's tool tip is later checked against: id "a" must show "Name
    // a".
    model.namesByLanguage = QJsonObject{{"en", QStringLiteral("Name ") + id}, {"vi", QStringLiteral("Tên ") + id}};
    if (!category.isUndefined())
        model.fields = QJsonObject{{key, category}};
    return model;
}

// One entry for `allowed_values`. The label may be any JSON value, so a test can also pass a plain
// text where a map of languages is expected; left Undefined, the key is missing altogether.
QJsonObject category(const QString& value, const QJsonValue& label = QJsonValue::Undefined)
{
    QJsonObject entry{{"value", value}};
    if (!label.isUndefined())
        entry.insert("label", label);
    return entry;
}

// Wraps a schema in an addon, because the selector reads its filter from `templateFilterSchema`;
// the addon's key is the same in every test.
AddonModel addonWithSchema(const QJsonArray& schema)
{
    AddonModel model;
    model.key = QStringLiteral("style-transfer");
    model.templateFilterSchema = schema;
    return model;
}

// Shared ground for the widget tests. Each test gets a fresh fixture and so a fresh `host`, the
// parent of the selectors that `build` makes.
class TemplateSelector : public PromptToolsTest {
protected:
    // Shows a selector inside a host of 400 × 600 and lets pending events run, so that geometry,
    // scroll ranges and picture requests can be checked once it returns. The host owns the
    // returned pointer; a caller may still delete it earlier, since a Qt child takes itself out of
    // its parent when destroyed.
    AddonTemplateSelector* build(AddonTemplateSelector::Params params)
    {
        auto* selector = new AddonTemplateSelector(std::move(params), &host);
        host.setFixedWidth(400);
        host.resize(400, 600);
        selector->setGeometry(0, 0, 400, 600);
        host.show();
        settle();
        return selector;
    }
    QWidget host;
};

// An entry qualifies when `filterable` or `expose_to_client` is the boolean true and
// `allowed_values` is an array, and the first such entry wins. A missing `key` becomes "category"
// and a missing `multiple` becomes false. An empty array still counts as found, with zero
// categories.
TEST(TemplateFilter, SchemaTable)
{
    const QJsonArray allowed{category("a"), category("b")};
    struct Case {
        const char* name;
        QJsonArray schema;
        bool found;
        QString key;
        bool multiple;
        int categories;
    };
    const QList<Case> cases = {
        {"a filterable first entry with a text under allowed_values is skipped",
         QJsonArray{QJsonObject{{"filterable", true}, {"allowed_values", "a,b"}},
                    QJsonObject{{"expose_to_client", true}, {"key", "style"}, {"allowed_values", allowed}}},
         true, "style", false, 2},
        {"neither flag", QJsonArray{QJsonObject{{"allowed_values", allowed}}}, false, {}, false, 0},
        {"a flag that is not the boolean true",
         QJsonArray{QJsonObject{{"filterable", "true"}, {"expose_to_client", 1}, {"allowed_values", allowed}}},
         false,
         {},
         false,
         0},
        {"no key gives category", QJsonArray{QJsonObject{{"filterable", true}, {"allowed_values", allowed}}}, true,
         "category", false, 2},
        {"multiple without values",
         QJsonArray{QJsonObject{{"filterable", true}, {"multiple", true}, {"allowed_values", QJsonArray{}}}}, true,
         "category", true, 0},
        {"values that are no maps are skipped",
         QJsonArray{"x", QJsonObject{{"filterable", true}, {"allowed_values", QJsonArray{"a", 2, category("c")}}}},
         true, "category", false, 1},
    };
    // The checks in this loop are EXPECT rather than ASSERT, so one failing case does not hide the
    // ones after it; the streamed name tells which case failed.
    for (const Case& c : cases) {
        const auto schema = AddonTemplateFilter::filterSchema(c.schema);
        EXPECT_EQ(schema.has_value(), c.found) << c.name;
        // Cases that expect no schema stop here, as reading through an empty optional is
        // undefined. Their key, multiple and categories columns are therefore fillers.
        if (!schema)
            continue;
        EXPECT_EQ(schema->key, c.key) << c.name;
        EXPECT_EQ(schema->multiple, c.multiple) << c.name;
        EXPECT_EQ(schema->categories.size(), c.categories) << c.name;
    }
    // A missing addon gives no schema, the same answer as an addon whose schema has no fitting
    // entry.
    EXPECT_FALSE(AddonTemplateFilter::filterSchema(std::optional<AddonModel>{}));
}

// The title is looked up in the asked language, then in English, and last comes the raw value, so
// a category has a title even without labels. `both` lacks Chinese and so gives "Warm" for "zh",
// while `bare` gives its value "warm".
TEST(TemplateFilter, TitlesFallBackFromTheLanguageToEnglishToTheValue)
{
    const TemplateCategory both{"warm", QJsonObject{{"vi", "Ấm"}, {"en", "Warm"}}};
    const TemplateCategory chinese{"warm", QJsonObject{{"zh", QString::fromUtf8("暖色")}, {"en", "Warm"}}};
    const TemplateCategory bare{"warm", QJsonObject{}};
    EXPECT_EQ(AddonTemplateFilter::categoryTitle(both, "zh"), QStringLiteral("Warm"));
    EXPECT_EQ(AddonTemplateFilter::categoryTitle(both, "vi"), QString::fromUtf8("Ấm"));
    EXPECT_EQ(AddonTemplateFilter::categoryTitle(chinese, "zh"), QString::fromUtf8("暖色"));
    EXPECT_EQ(AddonTemplateFilter::categoryTitle(bare, "zh"), QStringLiteral("warm"));
    // A label that is no map counts as absent.
    const auto schema = AddonTemplateFilter::filterSchema(
        QJsonArray{QJsonObject{{"filterable", true}, {"allowed_values", QJsonArray{category("x", "Not a map")}}}});
    // ASSERT, because the next line reads through the optional and takes element 0.
    ASSERT_TRUE(schema);
    EXPECT_EQ(AddonTemplateFilter::categoryTitle(schema->categories.at(0), "en"), QStringLiteral("x"));
}

// A template belongs to a category when the field named by the schema's key, turned into text,
// equals the category value. For an array one matching element is enough, so `[“tea”, 2]` is in
// both "tea" and "2", the latter through a JSON number.
TEST(TemplateFilter, MembershipComparesAsText)
{
    const auto schema = AddonTemplateFilter::filterSchema(QJsonArray{QJsonObject{
        {"filterable", true}, {"allowed_values", QJsonArray{category("tea"), category("2"), category("3")}}}});
    const QList<AddonTemplateModel> templates = {
        makeTemplate("list", 1, QJsonArray{"tea", 2}), makeTemplate("single", 2, 2), makeTemplate("none", 3),
        makeTemplate("other-key", 4, "tea", QString(), QStringLiteral("style"))};
    // Returns ids in result order, so the comparisons below check the order of the templates as
    // well as their membership.
    const auto idsIn = [&](const QList<AddonTemplateModel>& models, const QString& value) {
        QStringList out;
        for (const AddonTemplateModel& m : AddonTemplateFilter::templatesByCategory(models, schema, value))
            out << m.id;
        return out;
    };
    const auto ids = [&](const QString& value) { return idsIn(templates, value); };
    // "other-key" also holds "tea", but under `style`; the schema's key is `category`, so it must
    // stay out.
    EXPECT_EQ(ids("tea"), QStringList{"list"});
    EXPECT_EQ(ids("2"), (QStringList{"list", "single"}));
    // "none" has order 3 but no category field: the order must not be mistaken for a category.
    EXPECT_EQ(ids("3"), QStringList{});
    // Without a schema there is no key to look under, so nothing matches, even though "list"
    // carries "tea".
    EXPECT_TRUE(AddonTemplateFilter::templatesByCategory(templates, std::nullopt, "tea").isEmpty());

    // Numbers no 64-bit integer holds compare as the numbers they are.
    const QList<AddonTemplateModel> large = {makeTemplate("beyond", 1, 1e19),
                                             makeTemplate("far", 2, QJsonArray{-1e300}),
                                             makeTemplate("lowest", 3, -9223372036854775808.0)};
    // 1e19 lies above the largest signed 64-bit value, about 9.22e18, so a conversion through such
    // an integer would lose it. The value asked for is not among the schema's categories either:
    // the match depends on the template's field alone.
    EXPECT_EQ(idsIn(large, "1e+19"), QStringList{"beyond"});
    EXPECT_EQ(idsIn(large, "-1e+300"), QStringList{"far"});
    // This is -2^63, the lowest signed 64-bit value. It does fit, and its text is expected in full
    // digits rather than with an exponent.
    EXPECT_EQ(idsIn(large, "-9223372036854775808"), QStringList{"lowest"});
}

// The selected id is the template's order written as text. Order 0 is a real choice and must
// differ from the empty text, which means nothing is chosen; "00" fails because texts are
// compared, not numbers.
TEST(TemplateFilter, ChosenByOrderText)
{
    const AddonTemplateModel zero = makeTemplate("z", 0);
    EXPECT_TRUE(AddonTemplateFilter::isChosen(zero, "0"));
    EXPECT_FALSE(AddonTemplateFilter::isChosen(zero, ""));
    EXPECT_FALSE(AddonTemplateFilter::isChosen(zero, "00"));
}

// The limit counts UTF-16 units, and a cut that would fall inside a surrogate pair moves back by
// one unit, so the result can be shorter than the limit.
TEST(TextLimitCut, NeverSplitsASurrogatePair)
{
    const QString smile = QString::fromUtf8("😀"); // two UTF-16 units
    EXPECT_EQ(TextLimit::cut(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(TextLimit::cut(QStringLiteral("abcdef"), 4), QStringLiteral("abcd"));
    // Five units with a limit of 4: the cut would fall between the halves of the smile, so the
    // whole smile goes and three units remain.
    EXPECT_EQ(TextLimit::cut(QStringLiteral("abc") + smile, 4), QStringLiteral("abc"));
    // Here the smile fills units 3 and 4 and fits exactly, so only the "x" is dropped.
    EXPECT_EQ(TextLimit::cut(QStringLiteral("ab") + smile + "x", 4), QStringLiteral("ab") + smile);
    EXPECT_EQ(TextLimit::cut(QStringLiteral("abc"), 0), QString());
}

// The new offset is the current one minus the delta, held between 0 and the maximum. A pixel delta
// goes before the angle delta, and a vertical delta before a horizontal one.
TEST(HorizontalWheel, OffsetsAreClampedAndTakeTheVerticalDeltaFirst)
{
    struct Case {
        int current, maximum;
        QPoint angle, pixel;
        int expected;
    };
    // Traced: 100 + 120 = 220; 100 - 120 = -20 becomes 0; 450 + 120 = 570 becomes 500. With angle
    // (-30, -60) the vertical -60 wins and gives 160, and with a pixel delta of -7 the angle of
    // -120 is ignored and gives 107. A maximum of 0 leaves nothing to scroll.
    const QList<Case> cases = {
        {100, 500, {0, -120}, {}, 220}, // wheel down moves on
        {100, 500, {0, 120}, {}, 0}, // clamped at the start
        {450, 500, {0, -120}, {}, 500}, // clamped at the end
        {100, 500, {-30, 0}, {}, 130}, // no vertical delta: the horizontal one
        {100, 500, {-30, -60}, {}, 160}, {100, 500, {0, -120}, {0, -7}, 107}, // a trackpad's pixels
        {0, 0, {0, -120}, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HorizontalWheelScroll::nextOffset(c.current, c.maximum, c.angle, c.pixel), c.expected);
}

// With `multiple` set, the selector shows a line of chips above one grid. The chosen filters and
// the filtered templates are handed in through the parameters, and a tap is reported through the
// callbacks.
TEST_F(TemplateSelector, MultipleModeShowsChipsAndTheFilteredGrid)
{
    QStringList taps;
    AddonTemplateSelector::Params params;
    params.addon = addonWithSchema(QJsonArray{
        QJsonObject{{"filterable", true},
                    {"multiple", true},
                    {"allowed_values", QJsonArray{category("warm", QJsonObject{{"en", "Warm"}}), category("cold")}}}});
    params.templates = {makeTemplate("a", 1, "warm"), makeTemplate("b", 2, "cold"), makeTemplate("c", 3, "warm")};
    // The caller supplies the filtered list; it holds "a" and "c", the two warm templates, in
    // agreement with `selectedFilters`.
    params.filteredTemplates = {params.templates.at(0), params.templates.at(2)};
    params.selectedFilters = {"warm"};
    // Refers to the order, not the id: this selects template "c", whose order is 3.
    params.selectedTemplateId = "3";
    params.onFilterTap = [&](const QString& value) { taps << QStringLiteral("filter:") + value; };
    params.onTemplateSelected = [&](const AddonTemplateModel& m) { taps << QStringLiteral("template:") + m.id; };
    // Records group reports as well, so a card under the chips that wrongly reported a group would
    // add a "group:" entry and fail the final comparison.
    params.onGroupTemplateSelected = [&](const QString&, const AddonTemplateModel& m) { taps << "group:" + m.id; };
    params.onCategory = [&](const QString& value) { taps << QStringLiteral("category:") + value; };
    AddonTemplateSelector* selector = build(params);

    EXPECT_EQ(selector->currentLayout(), AddonTemplateSelector::Layout::Chips);
    const QList<TemplateCategoryChip*> chips = selector->chips();
    // Two categories plus the leading "all" chip, which is not part of the schema.
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips.at(0)->value(), QStringLiteral("all"));
    EXPECT_EQ(chips.at(0)->title(), QStringLiteral("All"));
    EXPECT_EQ(chips.at(1)->title(), QStringLiteral("Warm"));
    EXPECT_TRUE(chips.at(1)->isChosen());
    EXPECT_FALSE(chips.at(2)->isChosen());
    // To assistive technology each chip is a check box named by its title.
    for (int i : {1, 2}) {
        QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(chips.at(i));
        // ASSERT, since the checks below dereference the interface.
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->role(), QAccessible::CheckBox);
        EXPECT_EQ(chip->text(QAccessible::Name), chips.at(i)->title());
        EXPECT_EQ(bool(chip->state().checked), i == 1);
    }
    ASSERT_TRUE(selector->grid());
    ASSERT_EQ(selector->grid()->cards().size(), 2);
    EXPECT_FALSE(selector->grid()->cards().at(0)->isChosen());
    // Card 1 is template "c", the second of the filtered list, not the second of the full one.
    EXPECT_TRUE(selector->grid()->cards().at(1)->isChosen());

    // The clicks change nothing the selector shows: after the tap on "cold" the first card is
    // still the warm template "a". A chip makes two reports, the filter first and then the
    // category, while the card makes one, so three clicks give five entries.
    QTest::mouseClick(chips.at(2), Qt::LeftButton);
    QTest::mouseClick(selector->grid()->cards().at(0), Qt::LeftButton);
    QTest::mouseClick(chips.at(0), Qt::LeftButton);
    // A card under the chips is in no one category: it reports none.
    EXPECT_EQ(taps, (QStringList{"filter:cold", "category:cold", "template:a", "filter:all", "category:all"}));
}

// With no values to choose from, not even the "all" chip is made and the chip line is absent, yet
// the layout still counts as Chips. The one card comes from `filteredTemplates`, not from the two
// in `templates`.
TEST_F(TemplateSelector, MultipleWithoutValuesShowsOnlyTheGrid)
{
    AddonTemplateSelector::Params params;
    params.addon = addonWithSchema(
        QJsonArray{QJsonObject{{"filterable", true}, {"multiple", true}, {"allowed_values", QJsonArray{}}}});
    params.templates = {makeTemplate("a", 1), makeTemplate("b", 2)};
    params.filteredTemplates = {params.templates.at(1)};
    AddonTemplateSelector* selector = build(params);
    EXPECT_EQ(selector->currentLayout(), AddonTemplateSelector::Layout::Chips);
    EXPECT_TRUE(selector->chips().isEmpty());
    EXPECT_FALSE(selector->chipLine());
    ASSERT_TRUE(selector->grid());
    EXPECT_EQ(selector->grid()->cards().size(), 1);
}

// Without a usable schema the selector shows a plain grid of the templates. With one that is not
// `multiple` it shows a row per category that has templates, and a notice when no category has
// one.
TEST_F(TemplateSelector, LayoutChoice)
{
    // "empty" has no template in the cases below, so it must not produce a row. The categories
    // have no labels, so the row labels expected are the raw values.
    const QJsonArray withValues{QJsonObject{
        {"filterable", true}, {"allowed_values", QJsonArray{category("tea"), category("2"), category("empty")}}}};
    struct Case {
        const char* name;
        QJsonArray schema;
        QList<AddonTemplateModel> templates;
        AddonTemplateSelector::Layout layout;
        QStringList rows;
        int gridCards;
    };
    const QList<Case> cases = {
        {"neither flag: plain grid",
         QJsonArray{QJsonObject{{"allowed_values", QJsonArray{category("tea")}}}},
         {makeTemplate("a", 1, "tea"), makeTemplate("b", 2)},
         AddonTemplateSelector::Layout::Grid,
         {},
         2},
        {"rows for categories with templates",
         withValues,
         {makeTemplate("a", 1, QJsonArray{"tea", 2}), makeTemplate("b", 2, 2), makeTemplate("c", 3)},
         AddonTemplateSelector::Layout::Rows,
         {"tea", "2"},
         0},
        {"no category has a template", withValues, {makeTemplate("c", 3)}, AddonTemplateSelector::Layout::Empty, {}, 0},
    };
    for (const Case& c : cases) {
        AddonTemplateSelector::Params params;
        params.addon = addonWithSchema(c.schema);
        params.templates = c.templates;
        AddonTemplateSelector* selector = build(params);
        EXPECT_EQ(selector->currentLayout(), c.layout) << c.name;
        QStringList rows;
        for (AddonCategoryRow* row : selector->rows())
            rows << row->label();
        EXPECT_EQ(rows, c.rows) << c.name;
        // `grid()` is null in the layouts without a grid, which counts as zero cards.
        EXPECT_EQ(selector->grid() ? int(selector->grid()->cards().size()) : 0, c.gridCards) << c.name;
        if (c.layout == AddonTemplateSelector::Layout::Empty) {
            // Looked up by object name, so renaming that label in the selector breaks this check.
            auto* empty = selector->findChild<QLabel*>(QStringLiteral("noTemplatesAvailable"));
            ASSERT_TRUE(empty) << c.name;
            EXPECT_EQ(empty->text(), QStringLiteral("No templates available"));
        }
        // The host is shared by the cases. Without this, earlier selectors would stay in it as
        // visible siblings at the same place until the test ends.
        delete selector;
    }
}

// A row takes its chosen card from its own entry in `groupSelections` and falls back to
// `selectedTemplateId` when it has none. Template "a" sits in both rows, which shows that the
// choice is made per row.
TEST_F(TemplateSelector, RowsTakeTheirGroupSelectionAndReportTheirCategory)
{
    QStringList taps;
    AddonTemplateSelector::Params params;
    params.addon = addonWithSchema(
        QJsonArray{QJsonObject{{"filterable", true}, {"allowed_values", QJsonArray{category("tea"), category("2")}}}});
    params.templates = {makeTemplate("a", 1, QJsonArray{"tea", 2}), makeTemplate("b", 2, 2)};
    params.selectedTemplateId = "1";
    // Key and value look alike but differ in kind: the key is the category "2", the value is the
    // order of template "b".
    params.groupSelections = QHash<QString, QString>{{"2", "2"}};
    params.onGroupTemplateSelected = [&](const QString& group, const AddonTemplateModel& m) {
        taps << group + QLatin1Char(':') + m.id;
    };
    params.onCategory = [&](const QString& value) { taps << QStringLiteral("category ") + value; };
    AddonTemplateSelector* selector = build(params);
    ASSERT_EQ(selector->rows().size(), 2);
    const AddonCategoryRow* tea = selector->rows().at(0);
    const AddonCategoryRow* two = selector->rows().at(1);
    ASSERT_EQ(tea->cards().size(), 1);
    ASSERT_EQ(two->cards().size(), 2);
    EXPECT_TRUE(tea->cards().at(0)->isChosen()); // the selected text
    EXPECT_FALSE(two->cards().at(0)->isChosen()); // its own group's choice: "2"
    EXPECT_TRUE(two->cards().at(1)->isChosen());
    EXPECT_EQ(tea->cards().at(0)->toolTip(), QStringLiteral("Name a"));
    // The same template is clicked in both rows, so the group reported must come from the row and
    // not from the template. In both cases the category is reported before the template.
    QTest::mouseClick(two->cards().at(0), Qt::LeftButton);
    QTest::mouseClick(tea->cards().at(0), Qt::LeftButton);
    EXPECT_EQ(taps, (QStringList{"category 2", "2:a", "category tea", "tea:a"}));
}

// `images.asked` records the picture requests as address and pixel size, which lets the test count
// them and check how large they are.
TEST_F(TemplateSelector, CardsAskTheirPictureAtTheDrawnSize)
{
    AddonTemplateSelector::Params params;
    params.addon =
        addonWithSchema(QJsonArray{QJsonObject{{"filterable", true}, {"allowed_values", QJsonArray{category("tea")}}}});
    params.templates = {makeTemplate("a", 1, "tea"), makeTemplate("b", 2, "tea", QString()),
                        makeTemplate("c", 3, "tea", QStringLiteral("https://cdn.test/fail.jpg"))};
    AddonTemplateSelector* selector = build(params);
    // Three cards but two requests, as "b" has no address. The settle that follows gives the
    // results time to reach the cards before their states are read.
    ASSERT_TRUE(waitUntil([&] { return images.asked.size() == 2; }));
    settle();
    // At a pixel ratio of 1 a row card asks for 60 × 2.
    EXPECT_EQ(images.asked.at(0).second, QSize(120, 120));
    EXPECT_TRUE(images.asked.at(0).first.contains(QLatin1String("t.jpg")));
    const QList<TemplateCard*>& cards = selector->rows().at(0)->cards();
    EXPECT_EQ(cards.at(0)->picture()->state(), TemplatePicture::State::Picture);
    EXPECT_EQ(cards.at(1)->picture()->state(), TemplatePicture::State::Placeholder); // no address, nothing asked
    EXPECT_TRUE(cards.at(1)->picture()->requestedPixels().isEmpty());
    EXPECT_EQ(cards.at(2)->picture()->state(), TemplatePicture::State::Placeholder); // failed

    // A grid card: its width and 134, both times 2.
    AddonTemplateGrid grid;
    grid.setTemplates({makeTemplate("g", 1)});
    grid.resize(372, 200);
    grid.show();
    // The count carries on from the two row requests, so the grid's own request is the third, at
    // index 2.
    ASSERT_TRUE(waitUntil([&] { return images.asked.size() == 3; }));
    // Two gaps of 6 are taken off before dividing by three: (372 - 12) / 3 = 120. The request is
    // then 120 × 2 by 134 × 2, that is 240 by 268.
    EXPECT_EQ(AddonTemplateGrid::cardWidth(372), 120);
    EXPECT_EQ(images.asked.at(2).second, QSize(240, 268));
}

// At a width of 312 the three columns are (312 - 12) / 3 = 100 wide, so the third starts at 2 ×
// (100 + 6) = 212. Lines are 160 high and 16 apart.
TEST_F(TemplateSelector, TheGridPlacesThreeCardsALine)
{
    AddonTemplateGrid grid;
    QList<AddonTemplateModel> templates;
    for (int i = 0; i < 5; ++i)
        templates << makeTemplate(QString::number(i), i);
    grid.setTemplates(templates);
    grid.resize(312, grid.heightForWidth(312));
    grid.show();
    settle();
    // Five cards need two lines, hence two heights and one gap, 336 in all; the fourth card opens
    // the second line at 160 + 16 = 176.
    EXPECT_EQ(grid.heightForWidth(312), 2 * 160 + 16);
    const QList<TemplateCard*>& cards = grid.cards();
    EXPECT_EQ(cards.at(0)->geometry(), QRect(0, 0, 100, 160));
    EXPECT_EQ(cards.at(2)->geometry(), QRect(212, 0, 100, 160));
    EXPECT_EQ(cards.at(3)->geometry(), QRect(0, 176, 100, 160));
    QStringList hovers;
    grid.setOnTemplateHover([&](const QString& id) { hovers << id; });
    // The events are sent straight to the card, so the result does not depend on where the real
    // pointer is. Entering reports the template's id, leaving reports an empty text.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(cards.at(1), &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cards.at(1), &leave);
    EXPECT_EQ(hovers, (QStringList{"1", ""}));
}

TEST_F(TemplateSelector, TheWheelScrollsACategoryStripAtOnce)
{
    AddonTemplateSelector::Params params;
    params.addon =
        addonWithSchema(QJsonArray{QJsonObject{{"filterable", true}, {"allowed_values", QJsonArray{category("tea")}}}});
    // Twelve cards are more than the 400 wide host can show in one line, which gives the strip
    // something to scroll.
    for (int i = 0; i < 12; ++i)
        params.templates << makeTemplate(QString::number(i), i, "tea");
    AddonTemplateSelector* selector = build(params);
    QScrollArea* strip = selector->rows().at(0)->strip();
    QScrollBar* bar = strip->horizontalScrollBar();
    // Without overflow the bar would stay at 0 and the wheel checks below would say nothing about
    // scrolling.
    ASSERT_GT(bar->maximum(), 0);
    // The pixel delta is left null so that the angle delta decides. The event goes to the
    // viewport, which is where a scroll area receives its wheel events.
    QWheelEvent down(QPointF(10, 10), strip->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &down);
    // Read right after the event with no settling in between, so a scroll that is animated or
    // delayed would fail here. From 0, an angle of -120 moves the strip on by 120.
    EXPECT_EQ(bar->value(), 120);
    QWheelEvent far(QPointF(10, 10), strip->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -100000),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &far);
    // A delta far beyond the content stops at the end of the range.
    EXPECT_EQ(bar->value(), bar->maximum());
}

} // namespace
