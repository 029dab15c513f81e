// The template grid, the selector (chips and rows), the prompt section and
// the save-prompt dialog in both modes, in the three languages: each must
// show its texts whole. With --pictures=<folder> they are written to
// <folder>/prompt_tools/ for looking at.
#include "common/widgets/z_text_app_field.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_template_selector.h"
#include "features/workspace/settings/shared/save_prompt_dialog.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "tests/support/pictures.h"

#include <QApplication>
#include <QJsonArray>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Builds the template and prompt widgets with sample data and hands each one to the picture check,
// once per interface language. The fixture sets the language from the test parameter and tags the
// picture names with it. Grid, selector and prompt section are placed in a settings panel that the
// test owns, while the save dialog is opened through the navigator and checked as part of the
// whole window. The sample cards and the filter schema share the field key "style" and its values
// "warm" and "cold", so they have to be changed together.
AddonTemplateModel card(int order, const QString& en, const QString& vi, const QJsonValue& category,
                        bool withImage = true)
{
    AddonTemplateModel model;
    model.id = QStringLiteral("t%1").arg(order);
    model.order = order;
    if (withImage)
        model.imageUrl = QStringLiteral("https://cdn.test/t%1.jpg").arg(order);
    model.namesByLanguage = QJsonObject{{"en", en}, {"vi", vi}};
    model.fields = QJsonObject{{"style", category}};
    return model;
}

// The set mixes the cases that strain the layout: a long name, a card without an image, names with
// Vietnamese accents, and one card whose category is an array and so belongs to both filter
// values.
QList<AddonTemplateModel> sampleTemplates()
{
    return {card(0, "Golden hour", QString::fromUtf8("Giờ vàng"), "warm"),
            card(1, "Studio light with a long name", QString::fromUtf8("Ánh sáng studio tên rất dài"), "warm"),
            card(2, "Neon", "Neon", "cold", false),
            card(3, "Misty morning", QString::fromUtf8("Sáng sương mù"), QJsonArray{"cold", "warm"}),
            card(4, "Snow", QString::fromUtf8("Tuyết"), "cold")};
}

// Only "warm" has a Chinese label. The Chinese run therefore also covers a filter value that has
// no label in its own language.
QJsonArray schema(bool multiple)
{
    return QJsonArray{QJsonObject{
        {"key", "style"},
        {"filterable", true},
        {"multiple", multiple},
        {"allowed_values", QJsonArray{QJsonObject{{"value", "warm"},
                                                  {"label", QJsonObject{{"en", "Warm tones"},
                                                                        {"vi", QString::fromUtf8("Tông ấm")},
                                                                        {"zh", QString::fromUtf8("暖色调")}}}},
                                      QJsonObject{{"value", "cold"},
                                                  {"label", QJsonObject{{"en", "Cold tones"},
                                                                        {"vi", QString::fromUtf8("Tông lạnh")}}}}}}}};
}

class PromptToolsPictures : public PromptToolsTest, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        PromptToolsTest::SetUp();
        // Set after the base set-up, so the test parameter has the last word on the language
        // before a widget is built.
        LocaleSettings::instance().setLocale(GetParam());
    }
    QString tagged(const QString& name) const { return taggedName(name, GetParam()); }
    // Gives up ownership: the caller has to take the raw pointer into a unique_ptr, as the tests
    // here do.
    QWidget* panel(QWidget* content, int height) { return settingsPanel(content, height).release(); }
    void check(QWidget* root, const QString& name) { checkPicture(root, QStringLiteral("prompt_tools"), tagged(name)); }
};

TEST_P(PromptToolsPictures, GridAndSelector)
{
    {
        auto* grid = new AddonTemplateGrid;
        grid->setTemplates(sampleTemplates());
        grid->setSelectedTemplateId(QStringLiteral("1"));
        std::unique_ptr<QWidget> root(panel(grid, 420));
        check(root.get(), QStringLiteral("grid"));
    }
    {
        AddonTemplateSelector::Params params;
        AddonModel model;
        model.key = QStringLiteral("style-transfer");
        // The same style field is drawn in two ways: a schema that allows several values gives the
        // chips picture, and the single-value schema further down gives the rows picture.
        model.templateFilterSchema = schema(true);
        params.addon = model;
        params.templates = sampleTemplates();
        params.filteredTemplates = sampleTemplates();
        params.selectedFilters = {QStringLiteral("warm")};
        params.selectedTemplateId = QStringLiteral("3");
        std::unique_ptr<QWidget> root(panel(new AddonTemplateSelector(params), 480));
        check(root.get(), QStringLiteral("selector_chips"));
    }
    {
        AddonTemplateSelector::Params params;
        AddonModel model;
        model.key = QStringLiteral("face-retouch");
        model.templateFilterSchema = schema(false);
        params.addon = model;
        params.templates = sampleTemplates();
        params.selectedTemplateId = QStringLiteral("0");
        std::unique_ptr<QWidget> root(panel(new AddonTemplateSelector(params), 260));
        check(root.get(), QStringLiteral("selector_rows"));
    }
}

TEST_P(PromptToolsPictures, PromptSection)
{
    // The two records name their add-on differently, one as plain text and one as an object with a
    // key. Both mean the portrait add-on that the workspace is given next, so both belong in the
    // picture.
    seedPrompts({QJsonObject{{"id", "p1"},
                             {"name", "Golden hour portrait"},
                             {"content", "Soft warm light falling on the face, shallow depth of field"},
                             {"addon", "portrait"}},
                 QJsonObject{{"id", "p2"},
                             {"name", QString::fromUtf8("Chân dung studio")},
                             {"content", QString::fromUtf8("Nền xám, ánh sáng ba điểm")},
                             {"addon", QJsonObject{{"key", "portrait"}}}}});
    workspaceWith(addon(QStringLiteral("portrait"), QStringLiteral("Portrait")));
    // The document and the observable are handed to the section by pointer. Declared before root,
    // they are destroyed after it, so the section never outlives what it points to.
    QTextDocument document;
    Observable<QString> prompt;
    document.setPlainText(QStringLiteral("A calm lake at dawn, mist over the water, pastel sky"));
    AddonPromptSection::Params params;
    params.promptController = &document;
    params.prompt = &prompt;
    params.onGenerate = [] {};
    std::unique_ptr<QWidget> root(panel(new AddonPromptSection(ServiceContainer::instance(), params), 640));
    check(root.get(), QStringLiteral("prompt_section"));
}

TEST_P(PromptToolsPictures, SavePromptDialogBothModes)
{
    // The add-on gets a Vietnamese name too, so that the dialog has a localized name at hand in
    // that run.
    workspaceWith(addon(QStringLiteral("portrait"), QStringLiteral("Portrait"), QString::fromUtf8("Chân dung")));
    SavePromptDialog::show(ServiceContainer::instance(),
                           QStringLiteral("A calm lake at dawn, mist over the water, pastel sky"));
    // The dialog is looked up in the navigator's top widget, so the route has to be in place
    // before the search.
    settle();
    auto* create = topWidget()->findChild<SavePromptDialog*>();
    ASSERT_TRUE(create);
    // Opens the tag entry first, so that the picture covers this state of the dialog as well.
    create->startAddingTag();
    settle();
    check(&window, QStringLiteral("dialog_create"));
    // Closes the create dialog before the edit dialog opens; each picture then holds one dialog,
    // and the next search in the top widget finds the new one.
    navigator->back();
    settle();

    SavePromptDialog::showEdit(*repository, QJsonObject{{"id", "p9"},
                                                        {"name", "Golden hour portrait"},
                                                        {"content", "Soft warm light falling on the face"},
                                                        {"tags", QJsonArray{"Portrait", "warm", "studio"}}});
    settle();
    auto* edit = topWidget()->findChild<SavePromptDialog*>();
    ASSERT_TRUE(edit);
    // "warm" is one of the record's three tags, so the toggle acts on a tag the prompt already
    // has.
    edit->toggleTag(QStringLiteral("warm"));
    // The name is emptied because saving has to stop at the name check: the dialog stays open with
    // its error text, the longest state to fit.
    edit->nameField()->setText(QString());
    edit->savePrompt(); // shows the name error
    settle();
    check(&window, QStringLiteral("dialog_edit"));
}

// Three tests in three languages make nine runs. A language added here is covered by each of the
// tests without further changes.
INSTANTIATE_TEST_SUITE_P(Languages, PromptToolsPictures,
                         ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
