// Every scene form on each of its tabs in the three languages: each must
// show its texts whole. With --pictures=<folder> they are written to
// <folder>/scene_forms/ for looking at.
#include "common/widgets/upload/saved_addon_image_upload_zone.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/settings/scene/background_replace_settings_controller.h"
#include "features/workspace/settings/scene/lighting_effect_settings_controller.h"
#include "features/workspace/settings/scene/product_background_settings_controller.h"
#include "features/workspace/settings/scene/product_retouch_settings_controller.h"
#include "features/workspace/settings/scene/scene_settings_controller.h"
#include "features/workspace/settings/scene/visual_effect_settings_controller.h"
#include "tests/scene_forms/scene_forms_support.h"
#include "tests/support/pictures.h"
#include "utils/helpers/background_task.h"

#include <QTextDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Each test body runs once per locale, and the parameter supplies both the interface language and
// the ending of the picture names. A test opens an addon, puts state straight into its settings
// controller, then calls shoot() for each tab. State carries over from one shot to the next within
// a test, so the order of the shots matters.
class SceneFormsPictures : public SceneFormsTest, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        SceneFormsTest::SetUp();
        // Set after the base set-up so that the parameter has the last word on the language, and
        // before a test opens any form.
        LocaleSettings::instance().setLocale(GetParam());
    }
    QString tagged(const QString& name) const
    {
        // The language code keeps the three runs from writing over each other's pictures. Only the
        // bare pointer is passed on, so the code must be null-terminated.
        return name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(GetParam()).data());
    }
    static QList<AddonTemplateModel> named()
    {
        // The names exist in English and Vietnamese only, so the Chinese run covers templates
        // without a name in the current language.
        QList<AddonTemplateModel> list;
        const QList<QPair<QString, QString>> names = {
            {"Sunset beach", QString::fromUtf8("Bãi biển hoàng hôn")},
            {"Modern studio with a long name", QString::fromUtf8("Studio hiện đại tên rất dài")},
            {"Forest", QString::fromUtf8("Rừng")},
            {"Snow", QString::fromUtf8("Tuyết")},
            {"Neon city", QString::fromUtf8("Thành phố neon")}};
        for (int i = 0; i < names.size(); ++i) {
            // Numbers start at 1 while the mood follows the zero-based index: i = 0 gives number 1
            // with "rain", i = 1 gives number 2 with "glow". Templates 2 and 4 therefore glow, and
            // 1, 3 and 5 rain.
            AddonTemplateModel model = templateOf(i + 1, QStringLiteral("prompt %1").arg(i + 1),
                                                  QJsonObject{{"mood", i % 2 ? "glow" : "rain"}});
            model.namesByLanguage = QJsonObject{{"en", names[i].first}, {"vi", names[i].second}};
            list.append(model);
        }
        return list;
    }
    // Shows the form on that tab, writes its picture and checks that it
    // shows whole; answers whether a picture was taken.
    bool shoot(const QString& key, int tab, const QString& name, int height = 760)
    {
        // The cast gives null when the holder is not a SceneSettingsController; the tab number is
        // then ignored and the form is shown as it is.
        auto* tool = dynamic_cast<SceneSettingsController*>(AddonSettingsHolders::forSlug(key));
        if (tool)
            tool->changeTab(tab);
        showForm(key, height);
        // Pictures and saved-image checks finish on the thread pool.
        for (SavedAddonImageUploadZone* zone : host->findChildren<SavedAddonImageUploadZone*>())
            EXPECT_TRUE(waitUntil([zone] { return zone->isSettled(); }));
        // A finished job may hand its result to the interface, which may start another job, so
        // draining the pool once could be too early. Three rounds allow for a short chain of such
        // jobs.
        for (int round = 0; round < 3; ++round) {
            backgroundPool()->waitForDone();
            settle();
        }
        const QImage shot = grabPicture(host);
        // Written before the check, so a form that fails it still gets its picture.
        writePicture(shot, QStringLiteral("scene_forms"), tagged(name));
        expectShowsWhole(host, tagged(name));
        // This only says that the grab gave an image; cut-off texts are reported by
        // expectShowsWhole(), not through the result.
        return !shot.isNull();
    }
};

TEST_P(SceneFormsPictures, BackgroundReplace)
{
    openAddon(QStringLiteral("background-replace"));
    auto& background = holder<BackgroundReplaceSettingsController>();
    background.templates.assign(named());
    // Number 2 in named() has the longest name in both languages, which makes it the hardest one
    // to fit when selected.
    background.selectedTemplateId = QStringLiteral("2");
    EXPECT_TRUE(shoot(QStringLiteral("background-replace"), 0, QStringLiteral("background_replace_template")));
    EXPECT_TRUE(shoot(QStringLiteral("background-replace"), 1, QStringLiteral("background_replace_image_empty")));
    const ImageModelPtr image = ImageModel::create(QStringLiteral("bg"));
    // The model is filled in before it goes into targetImage, so anything reacting to the change
    // finds the path and name in place.
    image->fullPath = picture(QStringLiteral("my-background.png"));
    image->fileName = QStringLiteral("my-background.png");
    background.targetImage.set(image);
    EXPECT_TRUE(shoot(QStringLiteral("background-replace"), 1, QStringLiteral("background_replace_image_chosen")));
    // The flag is raised by hand, without starting an upload, and the chosen image stays set, so
    // this shot differs from the previous one by the flag alone.
    background.isUploadingTarget = true;
    EXPECT_TRUE(shoot(QStringLiteral("background-replace"), 1, QStringLiteral("background_replace_image_uploading")));
    // Lowered again so that the prompt tab is not shot in the uploading state.
    background.isUploadingTarget = false;
    background.setPromptText(QStringLiteral("beach sunset with palm trees"));
    EXPECT_TRUE(shoot(QStringLiteral("background-replace"), 2, QStringLiteral("background_replace_prompt")));
}

TEST_P(SceneFormsPictures, ProductBackground)
{
    openAddon(QStringLiteral("product-background"));
    // This test assigns no templates, unlike the background-replace one, so tab 0 is shot without
    // the named() list.
    EXPECT_TRUE(shoot(QStringLiteral("product-background"), 0, QStringLiteral("product_background_no_templates")));
    EXPECT_TRUE(shoot(QStringLiteral("product-background"), 1, QStringLiteral("product_background_image")));
    EXPECT_TRUE(shoot(QStringLiteral("product-background"), 2, QStringLiteral("product_background_prompt")));
}

TEST_P(SceneFormsPictures, LightingSurfaceWeatherStyle)
{
    openAddon(QStringLiteral("lighting-effect"));
    auto& lighting = holder<LightingEffectSettingsController>();
    lighting.templates.assign(named());
    lighting.noRunray = true;
    EXPECT_TRUE(shoot(QStringLiteral("lighting-effect"), 0, QStringLiteral("lighting_template_option"), 600));
    EXPECT_TRUE(shoot(QStringLiteral("lighting-effect"), 1, QStringLiteral("lighting_prompt"), 600));
    for (const QString& key :
         {QStringLiteral("beautify-surface"), QStringLiteral("weather-effect"), QStringLiteral("style-transfer")}) {
        openAddon(key);
        // The base class is enough here, since the loop only needs the template list and the tabs
        // these three tools share.
        auto* tool = dynamic_cast<SceneSettingsController*>(AddonSettingsHolders::forSlug(key));
        // A fatal check, because the pointer is used on the next line; a failure leaves the test
        // and skips the remaining keys.
        ASSERT_TRUE(tool);
        tool->templates.assign(named());
        QString name = key;
        // Turns "weather-effect" into "weather_effect", so its pictures are named like those of
        // the other tests.
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        EXPECT_TRUE(shoot(key, 0, name + QStringLiteral("_template")));
        EXPECT_TRUE(shoot(key, 1, name + QStringLiteral("_prompt")));
    }
}

TEST_P(SceneFormsPictures, ProductRetouchAndHouse)
{
    openAddon(
        QStringLiteral("product-retouch"),
        QJsonObject{{"options", QJsonArray{"remove_scratches", "remove_dust", "polish_surface", "custom_gloss"}}});
    // Switching on one of the listed options puts both the on and the off state into the same
    // picture.
    holder<ProductRetouchSettingsController>().optionFor(QStringLiteral("remove_dust")).set(true);
    EXPECT_TRUE(shoot(QStringLiteral("product-retouch"), 0, QStringLiteral("product_retouch")));
    // The same addon is opened again with other settings, so the form must follow the new
    // configuration.
    openAddon(QStringLiteral("product-retouch"), QJsonObject{{"supports_prompt", false}});
    EXPECT_TRUE(shoot(QStringLiteral("product-retouch"), 0, QStringLiteral("product_retouch_no_prompt"), 300));
    openAddon(QStringLiteral("beautify-house"));
    EXPECT_TRUE(shoot(QStringLiteral("beautify-house"), 0, QStringLiteral("beautify_house")));
}

TEST_P(SceneFormsPictures, VisualEffect)
{
    // The filter key "mood" and its two values match what named() puts into each template. "Rain"
    // has no Chinese label, so that run also covers a filter value lacking a text in its language.
    openAddon(
        QStringLiteral("visual-effect"), {},
        QJsonArray{QJsonObject{
            {"key", "mood"},
            {"filterable", true},
            {"allowed_values",
             QJsonArray{QJsonObject{{"value", "glow"},
                                    {"label", QJsonObject{{"en", "Glow"},
                                                          {"vi", QString::fromUtf8("Phát sáng")},
                                                          {"zh", QString::fromUtf8("发光")}}}},
                        QJsonObject{{"value", "rain"},
                                    {"label", QJsonObject{{"en", "Rain"}, {"vi", QString::fromUtf8("Mưa")}}}}}}}});
    auto& effect = holder<VisualEffectSettingsController>();
    effect.templates.assign(named());
    // Done after the templates are assigned; "glow" is the mood of templates 2 and 4, "Modern
    // studio with a long name" and "Snow".
    effect.toggleFilter(QStringLiteral("glow"));
    effect.setAmount(QStringLiteral("high"));
    EXPECT_TRUE(shoot(QStringLiteral("visual-effect"), 0, QStringLiteral("visual_effect_template"), 640));
    EXPECT_TRUE(shoot(QStringLiteral("visual-effect"), 1, QStringLiteral("visual_effect_prompt"), 640));
}

INSTANTIATE_TEST_SUITE_P(Languages, SceneFormsPictures,
                         ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn),
                         [](const ::testing::TestParamInfo<AppLocale>& info) {
                             // GoogleTest needs these suffixes to be unique and free of characters
                             // such as hyphens, so a new locale must bring a distinct code that
                             // fits.
                             return std::string(appLocaleLanguageCode(info.param).data());
                         });

} // namespace
