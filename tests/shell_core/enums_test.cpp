#include "utils/constants/countries.h"
#include "utils/constants/enums.h"

#include <QSet>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

TEST(AddonsTest, KeysAndSlugsInDeclaredOrder)
{
    const struct {
        Addons addon;
        const char* key;
        const char* slug;
    } expected[] = {
        {Addons::upscale, "upscale", "upscale"},
        {Addons::restoreColorize, "restore_colorize", "restore-colorize"},
        {Addons::backgroundReplace, "background_replace", "background-replace"},
        {Addons::idPhoto, "id_photo", "id-photo"},
        {Addons::swapFace, "swap_face", "swap-face"},
        {Addons::enhanceFace, "ai_enhancement", "enhance-face"},
        {Addons::removeObject, "remove_object", "remove-object"},
        {Addons::lightingEffect, "lighting_effect", "lighting-effect"},
        {Addons::weatherEffect, "weather_effect", "weather-effect"},
        {Addons::beautifySurface, "beautify_surface", "beautify-surface"},
        {Addons::beautifyHouse, "beautify_house", "beautify-house"},
        {Addons::inpaintWhiteMask, "inpaint_white_mask", "inpaint-white-mask"},
        {Addons::productBackground, "product_background", "product-background"},
        {Addons::productRetouch, "product_retouch", "product-retouch"},
        {Addons::fashionTryon, "fashion_tryon", "fashion-tryon"},
        {Addons::portrait, "portrait", "portrait"},
        {Addons::promptEdit, "prompt_edit", "prompt-edit"},
        {Addons::faceRetouch, "face_retouch", "face-retouch"},
        {Addons::styleTransfer, "style_transfer", "style-transfer"},
        {Addons::makeupRetouch, "makeup_retouch", "makeup-retouch"},
        {Addons::skinRetouch, "skin_retouch", "skin-retouch"},
        {Addons::reflectedGlass, "reflected_glass", "reflected-glass"},
        {Addons::addDetail, "add_detail", "add-detail"},
        {Addons::visualEffect, "visual_effect", "visual-effect"},
        {Addons::headSwap, "head_swap", "head-swap"},
        {Addons::bodyShape, "body_shape", "bodyshape"},
    };
    const auto all = enumValues<Addons>();
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], expected[i].addon) << i;
        EXPECT_EQ(AddonsExtension::key(all[i]), expected[i].key);
        EXPECT_EQ(AddonsExtension::slug(all[i]), expected[i].slug);
        EXPECT_EQ(AddonsExtension::fromSlug(QString::fromLatin1(expected[i].slug)), all[i]);
        EXPECT_EQ(AddonsExtension::fromKey(QString::fromLatin1(expected[i].key)), all[i]);
    }
    EXPECT_EQ(AddonsExtension::fromSlug(u"body-shape"), std::nullopt);
    EXPECT_EQ(AddonsExtension::fromKey(u"enhance_face"), std::nullopt);
}

TEST(EnumsTest, CaseConversionInsertsOneSeparatorPerWordStart)
{
    const struct {
        const char* name;
        const char* snake;
    } cases[] = {{"inpaintWhiteMask", "inpaint_white_mask"},
                 {"portrait", "portrait"},
                 {"makeHTTPCall", "make_httpcall"},
                 {"v2Model", "v2_model"},
                 {"Leading", "leading"},
                 {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(camelToSnakeCase(QString::fromLatin1(c.name)), c.snake);
        EXPECT_EQ(camelToKebabCase(QString::fromLatin1(c.name)), QString::fromLatin1(c.snake).replace('_', '-'));
    }
}

TEST(EnumsTest, TextFormsAndNames)
{
    EXPECT_EQ(enumToString(Addons::upscale), "Addons.upscale");
    EXPECT_EQ(enumToString(FunctionTool::lip), "FunctionTool.lip");
    EXPECT_EQ(enumToString(AppUpdateStatus::updateAvailable), "AppUpdateStatus.updateAvailable");
    EXPECT_EQ(enumToString(AppEnvironment::dev), "AppEnvironment.dev");
    EXPECT_EQ(enumToString(SizeVariant::small), "SizeVariant.small");
    EXPECT_EQ(enumFromName<FunctionTool>(u"eyeBrows"), FunctionTool::eyeBrows);
    EXPECT_EQ(enumFromName<FunctionTool>(u"EyeBrows"), std::nullopt);
    EXPECT_EQ(int(AppUpdateStatus::unavailable), 0);
    EXPECT_EQ(int(AppUpdateStatus::upToDate), 1);
    EXPECT_EQ(int(AppUpdateStatus::updateAvailable), 2);
    EXPECT_EQ(EmailTypeName::slug(EmailType::verifyEmail), "verify-email");
    EXPECT_EQ(EmailTypeName::slug(EmailType::resetPassword), "reset-password");
    EXPECT_EQ(EmailTypeName::slug(EmailType::changePassword), "change-password");
}

TEST(EnumsTest, FunctionToolsKeepTheEditorsOrder)
{
    const auto all = enumValues<FunctionTool>();
    EXPECT_EQ(all.size(), 22u);
    const FunctionTool ordered[] = {
        FunctionTool::makeup,        FunctionTool::skinSmooth,   FunctionTool::skinLightening,
        FunctionTool::skinWhitePink, FunctionTool::facialDetail, FunctionTool::eyeBrows,
        FunctionTool::eyeLiner,      FunctionTool::eyeLashes,    FunctionTool::eyeShadow,
        FunctionTool::bodyShape,     FunctionTool::lip};
    for (std::size_t i = 1; i < std::size(ordered); ++i)
        EXPECT_LT(int(ordered[i - 1]), int(ordered[i])) << enumName(ordered[i]).toStdString();
    QSet<QString> names;
    for (FunctionTool tool : all)
        names.insert(enumName(tool));
    EXPECT_EQ(names.size(), 22);
}

TEST(CountriesTest, FiftyFiveInOrderWithLabelsPerLanguage)
{
    const QList<Country>& list = countryList();
    ASSERT_EQ(list.size(), 55);
    EXPECT_EQ(supportedCountryCodes().size(), 55);
    EXPECT_EQ(list.first().code, "VN");
    EXPECT_EQ(list.last().code, "NZ");
    EXPECT_EQ(list[14].label("vi"), QString::fromUtf8("Hoa Kỳ (Mỹ)"));
    EXPECT_EQ(list[14].label("en"), "United States");
    EXPECT_EQ(list[14].label("zh"), "United States");
    EXPECT_TRUE(supportedCountryCodes().contains("CZ"));
    EXPECT_FALSE(supportedCountryCodes().contains("vn"));
}

} // namespace
} // namespace zarvi
