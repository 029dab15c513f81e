// The detail page's information panel: the add-on of a service name, the
// formatters, the sections each service shows, the copy button's 2 s on
// the fake clock, the editor button and record, and pictures of the panel
// for four kinds of photo in the three languages.
#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "core/clock.h"
#include "core/service_container.h"
#include "features/catalogue/addon_controller.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/gallery/detail/render_photo_info.h"
#include "features/gallery/detail/render_photo_info_panel.h"
#include "localization/locale_settings.h"
#include "tests/gallery/detail_support.h"
#include "tests/support/pictures.h"
#include "utils/helpers/shell_services.h"

#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

namespace zarvi::test {

namespace {

// Uuid and id are both "info-" plus the service name, so two photos made for one service count as
// the same photo. An empty settings object is not stored: the photo then keeps its default
// settings, as a record that came without a map would.
RenderPhotoModel made(const QString& service, QJsonObject settings = {})
{
    RenderPhotoModel photo;
    photo.uuid = photo.id = QStringLiteral("info-") + service;
    photo.imageUrl = QStringLiteral("https://cdn.test/renders/") + service + QStringLiteral(".png");
    photo.serviceName = service;
    photo.status = QStringLiteral("success");
    photo.processTime = 42;
    photo.createdAt = QStringLiteral("2026-03-05T08:07:00.000Z");
    if (!settings.isEmpty())
        photo.settings = settings;
    return photo;
}

// The Vietnamese name is the given name plus " VI", which lets a test see from the result which
// language was read. An empty template list leaves the model's own field untouched instead of
// storing an empty list.
AddonModelPtr addon(const QString& key, const QString& name, QList<AddonTemplateModel> templates = {})
{
    auto model = std::make_shared<AddonModel>();
    model->key = key;
    model->name = name;
    model->namesByLanguage = QJsonObject{{"en", name}, {"vi", name + QStringLiteral(" VI")}};
    if (!templates.isEmpty())
        model->templates = templates;
    return model;
}

// The locale lives in one process-wide object and there is no TearDown, so English is set before
// each test here. A test that ends in another language would leak it into whatever fixture runs
// next, which is why the tests that switch end on English.
class EnglishTexts : public ::testing::Test {
protected:
    void SetUp() override { LocaleSettings::instance().setLocale(AppLocale::en); }
};

} // namespace

using InfoRules = EnglishTexts;

// The rows mix upper case, spaces, underscores and hyphens, since a service name reaches the
// resolver in any of these spellings. The returned key is the catalogue's own spelling, which can
// differ in form from the name: "Face Enhance" gives "ai_enhancement", with an underscore.
TEST_F(InfoRules, ServiceNamesResolveInTableOrder)
{
    const std::pair<const char*, const char*> rows[] = {
        {"product_retouch", "product-background"},
        {"head-swap", "head-swap"},
        {"Face Enhance", "ai_enhancement"},
        {"restore colorize", "restore-colorize"},
        {"lighting-effect", "lighting-effect"},
        {"valid-name", "id-photo"}, // any name with "id" no earlier row takes
        {"swap-face", "swapface"},
        {"inpaint_white_mask", "inpaint-white-mask"},
        {"body_shape", "bodyshape"},
    };
    // The name is streamed into the failure text because the rows share one expectation, and the
    // keys alone would not tell which spelling went wrong.
    for (const auto& [name, key] : rows)
        EXPECT_EQ(RenderPhotoDetailController::resolveAddonFunction(QString::fromLatin1(name)),
                  std::optional<QString>(QString::fromLatin1(key)))
            << name;
    EXPECT_FALSE(RenderPhotoDetailController::resolveAddonFunction(QStringLiteral("  ")).has_value());
    // No row of the table takes this name. The next test still finds its add-on, so the table is
    // one route to a catalogue entry and a match on the entry's key is another.
    EXPECT_FALSE(RenderPhotoDetailController::resolveAddonFunction(QStringLiteral("Remove-Object")).has_value());
}

TEST_F(InfoRules, AddonAndTemplateNamesFromTheCatalogueOrTheService)
{
    // The number passed as template is matched with this order, not with a position in the list:
    // the list has one entry, yet 3 finds it.
    AddonTemplateModel sunset;
    sunset.order = 3;
    sunset.namesByLanguage = QJsonObject{{"en", "Sunset"}, {"vi", "Hoàng hôn"}};
    const QList<AddonModelPtr> catalogue{
        addon(QStringLiteral("remove_object"), QStringLiteral("Object removal")),
        addon(QStringLiteral("product-background"), QStringLiteral("Product BG"), {sunset})};
    // The key is "remove_object" and the service says "Remove-Object", so the match has to ignore
    // case and treat hyphen and underscore alike.
    EXPECT_EQ(RenderPhotoInfo::_formatAddonName(QStringLiteral("Remove-Object"), &catalogue, "en"),
              QStringLiteral("Object removal"));
    // This goes through the table: "product_retouch" resolves to "product-background", and that
    // entry's Vietnamese name is shown.
    EXPECT_EQ(RenderPhotoInfo::_formatAddonName(QStringLiteral("product_retouch"), &catalogue, "vi"),
              QStringLiteral("Product BG VI"));
    // With no entry to name it, the service name itself is shown, trimmed but with its capitals
    // and hyphen kept.
    EXPECT_EQ(RenderPhotoInfo::_formatAddonName(QStringLiteral(" Unknown-Thing "), &catalogue, "en"),
              QStringLiteral("Unknown-Thing"));
    // A null catalogue is a valid argument and means that there are no names to look up, so the
    // service name is shown as it stands.
    EXPECT_EQ(RenderPhotoInfo::_formatAddonName(QStringLiteral("head-swap"), nullptr, "en"),
              QStringLiteral("head-swap"));
    EXPECT_EQ(RenderPhotoInfo::_formatAddonName(QStringLiteral(""), &catalogue, "en"), QStringLiteral("--"));

    EXPECT_EQ(RenderPhotoInfo::_formatTemplateName(QStringLiteral("product_retouch"), 3, &catalogue, "vi"),
              QStringLiteral("Hoàng hôn"));
    // The add-on is found but has no template of order 7, so the bare number is shown. The dashes
    // below are for a photo that has no template number.
    EXPECT_EQ(RenderPhotoInfo::_formatTemplateName(QStringLiteral("product_retouch"), 7, &catalogue, "en"),
              QStringLiteral("#7"));
    EXPECT_EQ(RenderPhotoInfo::_formatTemplateName(QStringLiteral("x"), std::nullopt, &catalogue, "en"),
              QStringLiteral("--"));
}

// The unit is picked from the unrounded seconds and the count is rounded afterwards. So 59.5 stays
// in seconds as "60 second", 3599 stays in minutes as "60 minute" (59.98), and 5400 is 1.5 hours,
// shown as "2 hour". A missing, zero or negative time counts as unknown.
TEST_F(InfoRules, RenderTimesStatusesAndIntensities)
{
    const std::pair<std::optional<double>, const char*> times[] = {
        {std::nullopt, "--"}, {0, "--"},        {-1, "--"},       {59.5, "60 second"},
        {60, "1 minute"},     {90, "2 minute"}, {5400, "2 hour"}, {3599, "60 minute"},
    };
    for (const auto& [seconds, shown] : times)
        EXPECT_EQ(RenderPhotoInfo::_formatRenderTime(seconds), QString::fromLatin1(shown));

    // A status with a label of its own is found whatever its case. Others, such as "completed",
    // are shown trimmed and otherwise unchanged, and a blank one becomes the dashes.
    EXPECT_EQ(RenderPhotoInfo::_formatStatus(QStringLiteral("SUCCESS")), QStringLiteral("Success"));
    EXPECT_EQ(RenderPhotoInfo::_formatStatus(QStringLiteral(" completed ")), QStringLiteral("completed"));
    EXPECT_EQ(RenderPhotoInfo::_formatStatus(QStringLiteral(" ")), QStringLiteral("--"));
    // Amounts follow the same pattern: the text is trimmed and matched to a label, and an amount
    // without a label, such as "Extreme", passes through.
    EXPECT_EQ(RenderPhotoInfo::_formatEffectAmount(QStringLiteral("medium ")), QStringLiteral("Medium"));
    EXPECT_EQ(RenderPhotoInfo::_formatEffectAmount(QStringLiteral("Extreme")), QStringLiteral("Extreme"));
    EXPECT_EQ(RenderPhotoInfo::_fallback(QStringLiteral("  ")), QStringLiteral("--"));
}

TEST_F(InfoRules, CreatedDatesInVietnameseAndEnglish)
{
    const QString stamp = QStringLiteral("2026-03-05T08:07:00.000Z");
    // The expected texts are built from the stamp in the machine's own time zone, so the test
    // holds wherever it runs. Fixed texts would fail outside one zone.
    const QDateTime local = QDateTime::fromString(stamp, Qt::ISODateWithMs).toLocalTime();
    ShellServiceHooks hooks;
    QString language = QStringLiteral("vi");
    // The date order follows the shell's language code and not LocaleSettings, which stays English
    // through this test. The lambda refers to the local variable, so assigning "en" below takes
    // effect without installing the hooks again.
    hooks.languageCode = [&language] { return language; };
    ShellServices::install(hooks);
    EXPECT_EQ(RenderPhotoInfo::_formatCreateTime(stamp), local.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    language = QStringLiteral("en");
    EXPECT_EQ(RenderPhotoInfo::_formatCreateTime(stamp), local.toString(QStringLiteral("MM/dd/yyyy HH:mm")));
    EXPECT_EQ(RenderPhotoInfo::_formatCreateTime(QStringLiteral("yesterday")), QStringLiteral("--"));
    EXPECT_EQ(RenderPhotoInfo::_formatCreateTime(std::nullopt), QStringLiteral("--"));
    // The installed hook refers to a local variable, so it has to go before the test returns.
    // Later calls would otherwise read a dead string.
    ShellServices::reset();
}

TEST_F(InfoRules, SlimmingLevelsAndColours)
{
    // A level without a name of its own is numbered in the user's language.
    const struct {
        AppLocale locale;
        const char* text;
    } levels[] = {{AppLocale::vi, "Mức 0"}, {AppLocale::zhCn, "等级 0"}, {AppLocale::en, "Level 0"}};
    // English stands last in the table, so the locale is back to English when the loop ends. The
    // "Noticeable" text below depends on that order.
    for (const auto& l : levels) {
        LocaleSettings::instance().setLocale(l.locale);
        EXPECT_EQ(RenderPhotoInfo::_formatBodyShapeLevel(0), QString::fromUtf8(l.text));
    }
    EXPECT_EQ(RenderPhotoInfo::_formatBodyShapeLevel(3), QStringLiteral("Level 3 (Noticeable)"));
    // The level may arrive as text: "3" is parsed to the same level as the number 3.
    EXPECT_EQ(RenderPhotoInfo::slimmingLevel(made("bodyshape", {{"level", "3"}})), std::optional<qint64>(3));
    // A number is a level when it is a whole one a 64-bit integer holds.
    const std::pair<double, std::optional<qint64>> numbers[] = {
        {4, 4},
        {-2, -2},
        {2.5, std::nullopt},
        {1e19, std::nullopt},
        {-1e300, std::nullopt},
        {9223372036854775808.0, std::nullopt},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min()},
    };
    // The two limits are not symmetric. 9223372036854775808.0 is 2^63, one more than the largest
    // qint64, and must be refused, while -2^63 is exactly the smallest qint64 and is accepted. The
    // range has to be checked before the conversion, because casting a double that does not fit is
    // undefined behaviour in C++.
    for (const auto& [number, level] : numbers)
        EXPECT_EQ(RenderPhotoInfo::slimmingLevel(made("bodyshape", {{"level", number}})), level) << number;
    // A level that cannot be parsed leaves the photo without slimming data, so the section
    // disappears instead of showing an empty row.
    const RenderPhotoModel noNumber = made("bodyshape", {{"level", "x"}});
    EXPECT_FALSE(RenderPhotoInfo::slimmingLevel(noNumber).has_value());
    EXPECT_FALSE(RenderPhotoInfo::sectionsWithData(noNumber).contains(RenderPhotoInfo::Section::slimming));

    // In the short form each digit is doubled: f, a, 0 become FF, AA, 00. The next line shows that
    // the leading "#" may be missing.
    EXPECT_EQ(RenderPhotoInfo::_parseColor(QStringLiteral("#fa0")), std::optional<QColor>(QColor(0xFF, 0xAA, 0x00)));
    EXPECT_EQ(RenderPhotoInfo::_parseColor(QStringLiteral("1A2B3C")), std::optional<QColor>(QColor(0x1A, 0x2B, 0x3C)));
    // Eight digits are read with the alpha first: 80 is the alpha and 1A2B3C the colour. QColor's
    // constructor takes the alpha last, hence the different order in the expected value.
    EXPECT_EQ(RenderPhotoInfo::_parseColor(QStringLiteral(" #801A2B3C ")),
              std::optional<QColor>(QColor(0x1A, 0x2B, 0x3C, 0x80)));
    EXPECT_FALSE(RenderPhotoInfo::_parseColor(QStringLiteral("12345")).has_value());
    EXPECT_FALSE(RenderPhotoInfo::_parseColor(QStringLiteral("#GGGGGG")).has_value());
}

TEST_F(InfoRules, SectionsPerService)
{
    using S = RenderPhotoInfo::Section;
    // The age comes from the settings map while the two flags are fields of the record, and both
    // kinds feed the one restoration section.
    RenderPhotoModel restore = made("restore_colorize", {{"age", 30}});
    restore.drawHair = true;
    restore.asian = true;
    RenderPhotoModel onlyPrompt = made("restore-colorize");
    onlyPrompt.prompt = QStringLiteral("warm tones");
    RenderPhotoModel reference = made("fashion-tryon");
    reference.referenceImageUrl = QStringLiteral("https://cdn.test/ref.png");
    // One option is a real boolean and the other the text "true". The boolean alone is enough for
    // the skin section, and the option list checked below leaves the text out.
    RenderPhotoModel skin = made("skin-retouch", {{"skin_lighting", true}, {"facial_detail", "true"}});
    RenderPhotoModel idPhoto = made("id-photo", {{"size", "3x4"}, {"color", "#fff"}});
    // The prompt is set to show that an identity photo with data gets its own section and no
    // separate prompt section, unlike the restoration photo above.
    idPhoto.prompt = QStringLiteral("office look");
    struct Case {
        RenderPhotoModel photo;
        QList<S> sections;
    };
    const Case cases[] = {
        {restore, {S::restoration}},
        {onlyPrompt, {S::restoration, S::prompt}},
        {made("product-retouch", {{"remove_dust", true}, {"polish_surface", "true"}}), {S::productRetouch}},
        {made("product-retouch", {{"remove_dust", false}}), {}},
        {reference, {S::referenceImage}},
        {made("visual-effect", {{"amount", "high"}}), {S::effectAmount}},
        {made("body-shape", {{"level", 2}}), {S::slimming}},
        {skin, {S::skin}},
        {made("lighting-effect", {{"no_runray", true}}), {S::lighting}},
        {idPhoto, {S::idPhoto}},
        {made("id-photo"), {}},
    };
    // Comparing whole lists checks the order as well as the content, as in restoration before
    // prompt. A flag that is false brings no section, so "remove_dust" set to false gives an empty
    // list.
    for (const Case& c : cases)
        EXPECT_EQ(RenderPhotoInfo::sectionsWithData(c.photo), c.sections) << c.photo.serviceName.toStdString();
    EXPECT_EQ(RenderPhotoInfo::restoreOptions(restore), (QStringList{"Draw hair", "Asian face"}));
    EXPECT_EQ(RenderPhotoInfo::skinOptions(skin), QStringList{"Skin Lighting"}) << "a text is not the truth value";
    EXPECT_EQ(RenderPhotoInfo::ageLabel(), QStringLiteral("Age"));
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    // 0xFF08 is the full-width opening bracket used in Chinese text. The label must come without
    // any bracketed remark, whatever the translation holds.
    EXPECT_FALSE(RenderPhotoInfo::ageLabel().contains(QChar(0xFF08))) << RenderPhotoInfo::ageLabel().toStdString();
    LocaleSettings::instance().setLocale(AppLocale::en);
}

// The outfit option is a default: it shows when neither the map, the record nor a template says
// otherwise. Note that the section test expects no identity section for the same bare photo, so
// this default alone does not bring the section up.
TEST_F(InfoRules, IdentityPhotoOptions)
{
    struct Case {
        const char* name;
        RenderPhotoModel photo;
        QStringList options;
    };
    RenderPhotoModel withTemplate = made("id-photo");
    withTemplate.templateId = 2;
    RenderPhotoModel recordOnly = made("id-photo");
    // These two flags sit on the record while the map has no such keys, so the record's values are
    // used: glasses are listed as removed, and the false clothes flag suppresses the outfit
    // default.
    recordOnly.keepGlasses = false;
    recordOnly.keepClothes = false;
    const Case cases[] = {
        {"NothingSetKeepsTheOutfit", made("id-photo"), {"Keep original outfit"}},
        {"ATemplateDoesNot", withTemplate, {}},
        {"MapEntries",
         made("id-photo", {{"keep_clothes", true}, {"keep_glasses", false}, {"keep_blemishes", true}}),
         {"Keep original outfit", "Remove glasses", "Keep facial features"}},
        {"TextFalseIsNotFalse", made("id-photo", {{"keep_glasses", "false"}, {"keep_clothes", false}}), {}},
        {"RecordWhereTheMapLacksTheKey", recordOnly, {"Remove glasses"}},
    };
    // "TextFalseIsNotFalse" shows why the type matters: the text "false" for glasses does not
    // produce "Remove glasses", while the boolean false for clothes does switch the outfit option
    // off.
    for (const Case& c : cases)
        EXPECT_EQ(RenderPhotoInfo::idPhotoOptions(c.photo), c.options) << c.name;
}

class InfoPanelTest : public DetailTest {};

// The first copy is at 0 ms and the second at 1000 ms. At 1999 ms the mark still stands and at
// 2000 ms it is gone, though the second copy is then just 1000 ms old. A repeated copy does not
// restart the wait.
TEST_F(InfoPanelTest, CopyMarkClearsTwoSecondsAfterTheFirstCopy)
{
    RenderPhotoCopyButton button(ServiceContainer::instance(), QStringLiteral("a calm lake"));
    button.copy();
    EXPECT_TRUE(button.isCopied());
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("Copied prompt to clipboard"));
    clock.advance(1000);
    button.copy();
    clock.advance(999);
    EXPECT_TRUE(button.isCopied());
    clock.advance(1);
    EXPECT_FALSE(button.isCopied()) << "the first copy's wait clears the later copy's mark";
    EXPECT_EQ(button.toolTip(), QStringLiteral("Copy prompt"));
}

TEST_F(InfoPanelTest, RowsActionsAndTheEditorRecord)
{
    open();
    RenderPhotoDetailController& state = openDetail(listed(2));
    RenderPhotoInfoPanel panel(state);
    panel.resize(RenderPhotoInfoPanel::kWidth, 800);
    // Qt reports a child as visible once its parents are shown too. Without this call the last
    // check, that the editor button is hidden, would pass whatever the panel did.
    panel.show();
    const QStringList rows = panel.rowTexts();
    // An ASSERT, because first() on an empty list below would be invalid and the test has to stop
    // here.
    ASSERT_GE(rows.size(), 4);
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("AI Tools: ")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Status: completed")));

    EXPECT_FALSE(panel.editorButton()->isDisabledState());
    // A shift tap extends the selection from the open photo to index 4. The editor takes a single
    // picture, so its button is disabled until the multiple selection is cleared.
    state.onThumbnailTap(4, Qt::ShiftModifier);
    EXPECT_TRUE(panel.editorButton()->isDisabledState()) << "several photos selected";
    state.clearMultiSelection();
    EXPECT_FALSE(panel.editorButton()->isDisabledState());

    RenderPhotoModel noBefore = listed(2);
    // Without a before picture the render itself is what the editor opens, and no original path is
    // given.
    noBefore.beforeImageUrl.reset();
    const ImageModelPtr plain = RenderPhotoInfoPanel::editorImageFor(noBefore);
    EXPECT_EQ(plain->imageUrl, std::optional<QString>(noBefore.imageUrl.trimmed()));
    EXPECT_FALSE(plain->originalFullPath.has_value());
    // With a before picture the roles change: that picture becomes both the image and the
    // original, and the render moves to the edited address.
    const ImageModelPtr image = RenderPhotoInfoPanel::editorImageFor(listed(2));
    EXPECT_EQ(image->uuid, listed(2).uuid);
    EXPECT_EQ(image->fileName, std::optional<QString>(listed(2).fileName));
    EXPECT_EQ(image->imageUrl, listed(2).beforeImageUrl);
    EXPECT_EQ(image->imageEditedUrl, listed(2).imageUrl.trimmed());
    EXPECT_EQ(image->originalFullPath, listed(2).beforeImageUrl);

    RenderPhotoModel empty = listed(2);
    // A photo without a picture has nothing to edit, so the button is hidden and not merely
    // disabled as with several photos.
    empty.imageUrl.clear();
    panel.setPhoto(empty);
    EXPECT_FALSE(panel.editorButton()->isVisible());
}

TEST_F(InfoPanelTest, TheAddonIsNamedFromTheWholeCatalogueWhileASearchNarrowsIt)
{
    open();
    // The catalogue's grid shows only what a search for "upscale" left.
    auto* catalogue = new AddonController(ServiceContainer::instance());
    catalogue->allAddons = {addon(QStringLiteral("upscale"), QStringLiteral("Upscale")),
                            addon(QStringLiteral("style-transfer"), QStringLiteral("Style Transfer"))};
    // The visible list holds just "Upscale". If the panel looked names up here, "style-transfer"
    // would fall back to the raw service name and the final check would fail.
    catalogue->addons.assign({catalogue->allAddons.first()});
    ServiceContainer::instance().put(catalogue, true);

    RenderPhotoDetailController& state = openDetail(made(QStringLiteral("style-transfer")));
    RenderPhotoInfoPanel panel(state);
    panel.resize(RenderPhotoInfoPanel::kWidth, 800);
    panel.show();
    ASSERT_FALSE(panel.rowTexts().isEmpty());
    EXPECT_EQ(panel.rowTexts().first().toStdString(), "AI Tools: Style Transfer");
}

// Four kinds in three languages give twelve pictures. The photos are filled so that flags, colour,
// template and prompt rows appear, as it is the longest texts that show whether the panel's fixed
// width is enough.
TEST_F(InfoPanelTest, PicturesOfFourKindsOfPhoto)
{
    open();
    RenderPhotoModel restore = made("restore-colorize", {{"age", 30}});
    restore.drawHair = restore.asian = restore.followFaceDetails = true;
    restore.prompt = QStringLiteral("soft warm light, keep the old film grain and the faded colours");
    RenderPhotoModel retouch = made("product-retouch", {{"remove_scratches", true}, {"polish_surface", true}});
    retouch.templateId = 4;
    RenderPhotoModel idPhoto =
        made("id-photo", {{"size", "3x4"}, {"color", "#1E88E5"}, {"keep_glasses", false}, {"keep_blemishes", true}});
    idPhoto.prompt = QStringLiteral("navy suit, white shirt");
    RenderPhotoModel effect = made("visual-effect", {{"amount", "medium"}});
    effect.lightPosition = QStringLiteral("left");
    const std::pair<const char*, RenderPhotoModel> kinds[] = {
        {"restoration", restore}, {"product_retouch", retouch}, {"id_photo", idPhoto}, {"visual_effect", effect}};
    const AppLocale locales[] = {AppLocale::vi, AppLocale::en, AppLocale::zhCn};
    // These names go with the locales by index, so both arrays and the loop's bound of 3 have to
    // change together.
    const char* names[] = {"vi", "en", "zh"};
    RenderPhotoDetailController& state = openDetail(listed(0));
    for (int i = 0; i < 3; ++i) {
        // The language is set before the panel is built, so its texts are made in that language
        // from the start.
        LocaleSettings::instance().setLocale(locales[i]);
        for (const auto& [kind, photo] : kinds) {
            // Each picture gets a fresh frame. The panel is its child, so Qt deletes it when the
            // frame goes out of scope at the end of the pass, and nothing carries over to the next
            // kind.
            QWidget frame;
            QPalette dark = frame.palette();
            dark.setColor(QPalette::Window, QColor(0x0F, 0x0F, 0x0F));
            frame.setPalette(dark);
            frame.setAutoFillBackground(true);
            auto* panel = new RenderPhotoInfoPanel(state, &frame);
            // The state was opened on a gallery photo. This replaces it in the panel alone, so one
            // controller serves all the pictures.
            panel->setPhoto(photo);
            frame.resize(RenderPhotoInfoPanel::kWidth, 760);
            panel->setGeometry(frame.rect());
            frame.show();
            // Lets pending layout and paint events run first. A check or picture taken straight
            // after show() could see the panel before it is laid out.
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("panel_%1_%2").arg(QLatin1String(kind), QLatin1String(names[i]));
            expectShowsWhole(&frame, name);
            writePicture(grabPicture(&frame), QStringLiteral("gallery_detail"), name);
        }
    }
    LocaleSettings::instance().setLocale(AppLocale::en);
}

} // namespace zarvi::test
