// The face and portrait forms in the three languages: each must show its
// texts whole. With --pictures=<folder> they are written to
// <folder>/portrait_tools/ for looking at.
#include "features/workspace/settings/portrait/body_shape_settings_controller.h"
#include "features/workspace/settings/portrait/body_shape_settings_form.h"
#include "features/workspace/settings/portrait/portrait_settings_controller.h"
#include "features/workspace/settings/portrait/portrait_settings_form.h"
#include "features/workspace/settings/portrait/prompt_edit_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_form.h"
#include "features/workspace/settings/portrait/upscale_settings_controller.h"
#include "features/workspace/settings/portrait/upscale_settings_form.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "tests/portrait_tools/portrait_tools_support.h"
#include "tests/support/pictures.h"

#include <QVBoxLayout>
#include <memory>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The test parameter does two jobs here: SetUp makes it the program's language, and tagged passes
// it into the picture name, so the name always follows the language the form was built in.
class PortraitPictures : public PortraitToolsTest, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        PortraitToolsTest::SetUp();
        // This runs before a test body looks up a holder or builds a form, so both start out in
        // the language under test.
        LocaleSettings::instance().setLocale(GetParam());
    }
    QString tagged(const QString& name) const { return taggedName(name, GetParam()); }
    std::unique_ptr<QWidget> panel(QWidget* content, int height) { return settingsPanel(content, height); }
    void check(QWidget* root, const QString& name)
    {
        checkPicture(root, QStringLiteral("portrait_tools"), tagged(name));
    }
};

TEST_P(PortraitPictures, UpscaleAndBodyShape)
{
    auto& upscale = holder<UpscaleSettingsController>();
    upscale.scale = QStringLiteral("4x");
    {
        // The inner block destroys the panel before the next state is set, so no earlier form is
        // still listening when the holders change.
        auto root = panel(new UpscaleSettingsForm(&upscale), 160);
        check(root.get(), QStringLiteral("upscale"));
    }
    auto& body = holder<BodyShapeSettingsController>();
    // A new form is built for each level from 1 to 4, so each picture shows what a form reads from
    // the holder at construction, not how an open form updates.
    for (int level = 1; level <= 4; ++level) {
        body.selectLevel(level);
        auto root = panel(new BodyShapeSettingsForm(&body), 330);
        check(root.get(), QStringLiteral("body_shape_level%1").arg(level));
    }
}

TEST_P(PortraitPictures, RestoreColorize)
{
    auto& restore = holder<RestoreColorizeSettingsController>();
    setAddon("restore-colorize");
    restore.age = QStringLiteral("25");
    restore.promptField.setText(QStringLiteral("Restore the faded colours of this old family photo"));
    {
        auto root = panel(new RestoreColorizeSettingsForm(&restore), 900);
        check(root.get(), QStringLiteral("restore_all_options"));
    }
    // With two features switched off in the config the form should need less room, hence a panel
    // of 460 where the full form gets 900.
    setAddon("restore-colorize", QJsonObject{{"supports_signature", false}, {"supports_prompt", false}});
    restore.age = QString();
    restore.drawClothing = false;
    {
        auto root = panel(new RestoreColorizeSettingsForm(&restore), 460);
        check(root.get(), QStringLiteral("restore_no_signature_no_prompt"));
    }
}

TEST_P(PortraitPictures, PortraitTabsAndPromptEdit)
{
    auto& portrait = holder<PortraitSettingsController>();
    // The holder loads templates on its own. Waiting for that to end keeps a late result from
    // landing on the list assigned next.
    ASSERT_TRUE(waitUntil([&] { return !portrait.isLoadingTemplates.value(); }));
    portrait.templates.assign({preset(1, QStringLiteral("soft light")), preset(2), preset(3), preset(4), preset(5)});
    // The tapped model has the id of the second listed template, "t2", but carries a prompt that
    // the listed one lacks.
    portrait.onTemplateTap(preset(2, QStringLiteral("warm studio portrait")));
    {
        auto root = panel(new PortraitSettingsForm(&portrait), 520);
        check(root.get(), QStringLiteral("portrait_templates"));
    }
    // Only the list is emptied; the earlier tap is not undone, so this state is an empty list
    // after a choice.
    portrait.templates.assign({});
    {
        auto root = panel(new PortraitSettingsForm(&portrait), 200);
        check(root.get(), QStringLiteral("portrait_no_templates"));
    }
    // The tab is changed on the holder while no form exists, so the next form must take its tab
    // from the holder.
    portrait.changeTab(1);
    {
        auto root = panel(new PortraitSettingsForm(&portrait), 520);
        check(root.get(), QStringLiteral("portrait_prompt"));
    }
    auto& edit = holder<PromptEditSettingsController>();
    edit.suggestPrompt();
    {
        auto root = panel(new PromptEditSettingsForm(&edit), 480);
        check(root.get(), QStringLiteral("prompt_edit"));
    }
}

// Three locales over three tests make nine runs.
INSTANTIATE_TEST_SUITE_P(Languages, PortraitPictures, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
