// The ID photo holder: colour codes, the add-on's aspect ratios, validity
// and options, the keep-facial-features badge kept in the store, the
// viewed-image watcher, and the reset.
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/settings/portrait/id_photo_settings_controller.h"
#include "tests/portrait_tools/portrait_tools_support.h"

#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Checks the ID photo settings holder without its form: colour codes, size lists, the options and
// rows it builds for a submit, and what is kept or emptied when something changes. The two static
// parsers are tested on tables alone, the rest on a live holder from the fixture. Choices affect
// each other, since a template, the keep-clothes switch and the tab decide together what is valid
// and which keys are sent. Fetches use scripted replies, and the badge test builds its own holders
// because it needs two of them over separate stores.
class IdPhotoHolder : public PortraitToolsTest {};

TEST(IdPhotoColours, NormalizeHex)
{
    // Surrounding white space is dropped and the hash is optional, but only one is taken. Three
    // digits are doubled, so "#1e3" with a line break becomes #11EE33. Any other length than three
    // or six gives no code, and so does a letter beyond F.
    const struct {
        const char* input;
        std::optional<QString> code;
    } cases[] = {
        {"  #1e3a8a ", QStringLiteral("#1E3A8A")},
        {"fff", QStringLiteral("#FFFFFF")},
        {"#AbC", QStringLiteral("#AABBCC")},
        {"1E3A8A", QStringLiteral("#1E3A8A")},
        {"#12345", std::nullopt},
        {"", std::nullopt},
        {"#12G456", std::nullopt},
        {"##123", std::nullopt},
        {"#1234567", std::nullopt},
        {"#1e3\n", QStringLiteral("#11EE33")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IDPhotoSettingsController::normalizeHex(QString::fromUtf8(c.input)), c.code) << c.input;
        // The yes-or-no check must agree with the conversion on every input, so both are tested
        // against the same column.
        EXPECT_EQ(IDPhotoSettingsController::isValidHex(QString::fromUtf8(c.input)), c.code.has_value()) << c.input;
    }
}

TEST(IdPhotoSizes, RatioDataGivesTheOptions)
{
    const QStringList defaults{"2:3", "1:1", "3:4"};
    // Three outcomes are told apart. A usable list gives its own sizes; a missing, null or empty
    // one gives the defaults; a value of another type gives no result, which a fetch treats as a
    // failure. In the mixed list only " 4:6 " survives, trimmed: the empty text, the bare "5:7"
    // and the number 3 are skipped.
    const struct {
        const char* name;
        std::optional<QJsonObject> config;
        std::optional<QStringList> sizes;
    } cases[] = {
        {"mixed list",
         QJsonObject{{"ratio_data", QJsonArray{QJsonObject{{"value", " 4:6 "}}, QJsonObject{{"value", ""}}, "5:7",
                                               QJsonObject{{"value", 3}}}}},
         QStringList{"4:6"}},
        {"no key", QJsonObject{{"other", 1}}, defaults},
        {"no config", std::nullopt, defaults},
        {"empty list", QJsonObject{{"ratio_data", QJsonArray{}}}, defaults},
        {"null", QJsonObject{{"ratio_data", QJsonValue::Null}}, defaults},
        {"not a list", QJsonObject{{"ratio_data", "2:3"}}, std::nullopt},
        {"a map", QJsonObject{{"ratio_data", QJsonObject{{"value", "2:3"}}}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IDPhotoSettingsController::sizesFromConfig(c.config), c.sizes) << c.name;
}

TEST_F(IdPhotoHolder, AFetchTakesTheSizesAndANonListKeepsBothLists)
{
    auto& photo = holder<IDPhotoSettingsController>();
    setAddon("id-photo");
    // The first load must be finished, or it could take a scripted reply or overwrite what a later
    // fetch brought.
    ASSERT_TRUE(waitUntil([&] { return !photo.isLoadingTemplates.value(); }));
    // Leaves the config out entirely when the ratios are undefined. A default QJsonValue is null,
    // not undefined, so it does produce a ratio_data key.
    auto reply = [](const QJsonValue& ratios, const QJsonArray& templates) {
        QJsonObject data{{"id", "id-id-photo"}, {"key", "id-photo"}, {"templates", templates}};
        if (!ratios.isUndefined())
            data.insert("config", QJsonObject{{"ratio_data", ratios}});
        return QJsonObject{{"success", true}, {"data", data}};
    };
    const QString path = QStringLiteral("ai-addons/id-id-photo");
    auto fetch = [&] {
        // The holder is passed as an argument instead of being captured, so the reference is kept
        // in the coroutine's own frame and not in the temporary lambda.
        run([](IDPhotoSettingsController& h) -> QCoro::Task<bool> {
            co_await h.fetchTemplates();
            co_return true;
        }(photo));
    };
    service().script(path, 200,
                     reply(QJsonArray{QJsonObject{{"value", "1:1"}}, QJsonObject{{"value", "4:6"}}},
                           {QJsonObject{{"id", "a"}, {"order", 1}}}),
                     1);
    fetch();
    EXPECT_EQ(photo.sizeOptions.values(), (QStringList{"1:1", "4:6"}));
    photo.selectSize("4:6");
    EXPECT_EQ(photo.size.value(), QStringLiteral("4:6"));
    photo.selectSize("9:9"); // not offered
    EXPECT_EQ(photo.size.value(), QStringLiteral("4:6"));
    // Not a list: the fetch fails and both lists stay.
    service().script(path, 200, reply("2:3", {}), 1);
    fetch();
    // The size list from the first fetch is still there, and so is the size chosen from it.
    EXPECT_EQ(photo.sizeOptions.values(), (QStringList{"1:1", "4:6"}));
    EXPECT_EQ(photo.size.value(), QStringLiteral("4:6"));
    // The failed reply carried an empty template list. One template left shows that it was not
    // taken either: wrong ratios stop the whole reply, not just the sizes.
    EXPECT_EQ(photo.templates.size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("fetchTemplates error: ratio_data is not a list")));
    // The loading flag has to fall after a failure too, or the form would wait for ever.
    EXPECT_FALSE(photo.isLoadingTemplates.value());
    // New options without the chosen size empty it.
    service().script(path, 200, reply(QJsonValue(), {}), 1);
    // This reply has a null ratio_data and no templates, and it counts as a success: the defaults
    // come in and the template list is emptied.
    fetch();
    EXPECT_EQ(photo.sizeOptions.values(), IDPhotoSettingsController::defaultSizes());
    // The chosen 4:6 is not among 2:3, 1:1 and 3:4.
    EXPECT_TRUE(photo.size.value().isEmpty());
    EXPECT_TRUE(photo.templates.isEmpty());
}

TEST_F(IdPhotoHolder, ValidityAndOptionsFollowTheTabAndKeepClothes)
{
    auto& photo = holder<IDPhotoSettingsController>();
    EXPECT_FALSE(photo.isValid());
    // The three keep flags are sent even when nothing is chosen. keep_glasses is the reverse of
    // removeGlasses, so its starting value is true.
    EXPECT_EQ(photo.buildItemOptions(),
              (QJsonObject{{"keep_glasses", true}, {"keep_blemishes", false}, {"keep_clothes", false}}));
    photo.selectTemplate(preset(3, QStringLiteral("blue shirt")));
    EXPECT_TRUE(photo.isValid());
    // Choosing a template copies its text into the prompt field, yet the options below have no
    // prompt key while the template tab is open.
    EXPECT_EQ(photo.promptField.prompt.value(), QStringLiteral("blue shirt"));
    photo.selectBackgroundColor(QStringLiteral("#b8d4e8"));
    // The sizes must be on offer first, because selectSize() ignores one that is not in the list.
    photo.sizeOptions.assign(IDPhotoSettingsController::defaultSizes());
    photo.selectSize("3:4");
    photo.removeGlasses = true;
    EXPECT_EQ(photo.buildItemOptions(), (QJsonObject{{"template_id", 3},
                                                     {"size", "3:4"},
                                                     {"color", "#B8D4E8"},
                                                     {"keep_glasses", false},
                                                     {"keep_blemishes", false},
                                                     {"keep_clothes", false}}));
    // Keep clothes: valid without a template, which it empties with the prompt.
    photo.setKeepClothes(true);
    EXPECT_TRUE(photo.selectedTemplate.value().isEmpty());
    EXPECT_TRUE(photo.promptField.prompt.value().isEmpty());
    EXPECT_TRUE(photo.isValid());
    EXPECT_FALSE(photo.buildItemOptions().contains("template_id"));
    EXPECT_EQ(photo.buildItemOptions().value("keep_clothes"), QJsonValue(true));
    // A template chosen turns keep clothes off.
    photo.selectTemplate(preset(2));
    // The two exclude each other in both directions: the switch empties the template, and a
    // template turns the switch off.
    EXPECT_FALSE(photo.keepClothes.value());
    EXPECT_EQ(photo.selectedTemplate.value(), QStringLiteral("2"));
    // Turning the switch off when it is already off leaves the template alone; only turning it on
    // empties it.
    photo.setKeepClothes(false);
    EXPECT_EQ(photo.selectedTemplate.value(), QStringLiteral("2"));
    // Choosing the selected template a second time removes it.
    photo.selectTemplate(preset(2));
    EXPECT_TRUE(photo.selectedTemplate.value().isEmpty());
    // The prompt tab: 1 to 4000 trimmed, no template id whatever is chosen.
    photo.selectTemplate(preset(5, QStringLiteral("x")));
    photo.changeTab(1);
    // The limit includes 4000 characters and excludes 4001. Blanks alone count as an empty prompt.
    const struct {
        QString text;
        bool valid;
    } prompts[] = {{QString(4000, QLatin1Char('p')), true},
                   {QString(4001, QLatin1Char('p')), false},
                   {QStringLiteral("   "), false}};
    for (const auto& c : prompts) {
        photo.promptField.setText(c.text);
        EXPECT_EQ(photo.isValid(), c.valid) << c.text.size();
    }
    photo.promptField.setText(QStringLiteral(" sea "));
    EXPECT_EQ(photo.buildItemOptions().value("prompt"), QJsonValue("sea"));
    // Template 5 is still chosen, but the open tab decides what is sent.
    EXPECT_FALSE(photo.buildItemOptions().contains("template_id"));
    // Goes the way a real submit does, to show that the factory reads this same holder and passes
    // on the trimmed prompt.
    const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue("id-photo", {image("a")});
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->value("data").toArray().at(0).toObject().value("prompt"), QJsonValue("sea"));
    // Rows: the options, then the address and file id when there are any.
    ImageModelPtr bare = ImageModel::create("b");
    // An id made only of blanks is treated as none, so the row has no file_id key at all instead
    // of a blank one.
    bare->fileId = QStringLiteral("  ");
    const QList<QJsonObject> rows = photo.buildBatchData({image("a"), bare});
    EXPECT_EQ(rows.at(0).value("image_url"), QJsonValue("https://cdn.test/a.png"));
    EXPECT_EQ(rows.at(0).value("file_id"), QJsonValue("file-a"));
    EXPECT_FALSE(rows.at(1).contains("image_url"));
    EXPECT_FALSE(rows.at(1).contains("file_id"));
}

TEST_F(IdPhotoHolder, PresetColoursToggleAndInvalidCodesAreIgnored)
{
    auto& photo = holder<IDPhotoSettingsController>();
    // The second argument makes the call a toggle, as for a preset click: the same colour again
    // clears it. Without it, as further down, repeating a colour keeps it.
    photo.selectBackgroundColor(QStringLiteral("#b8d4e8"), true);
    EXPECT_EQ(photo.color.value(), QStringLiteral("#B8D4E8"));
    // The comparison normalises its argument, so a code without the hash and in lower case still
    // matches.
    EXPECT_TRUE(photo.isColorSelected(QStringLiteral("b8d4e8")));
    photo.selectBackgroundColor(QStringLiteral("#b8d4e8"), true);
    EXPECT_TRUE(photo.color.value().isEmpty());
    EXPECT_FALSE(photo.isColorSelected(QStringLiteral("#B8D4E8")));
    photo.selectBackgroundColor(QStringLiteral("#b8d4e8"));
    photo.selectBackgroundColor(QStringLiteral("#b8d4e8"));
    EXPECT_EQ(photo.color.value(), QStringLiteral("#B8D4E8"));
    photo.selectBackgroundColor(QStringLiteral("#zzz"));
    // A code that cannot be read changes nothing; removing the colour takes clearBackgroundColor()
    // or a toggle.
    EXPECT_EQ(photo.color.value(), QStringLiteral("#B8D4E8"));
    photo.clearBackgroundColor();
    EXPECT_TRUE(photo.color.value().isEmpty());
}

TEST_F(IdPhotoHolder, TheBadgeIsRememberedInTheStore)
{
    // Built by hand instead of taken from the fixture, so that a second holder with another store
    // can stand in for the next run of the program.
    IDPhotoSettingsController photo(ServiceContainer::instance(), &store);
    photo.start();
    EXPECT_TRUE(photo.showBlemishesHint.value());
    photo.setKeepBlemishes(true);
    // Turning the switch on for the first time hides the badge for good; turning it off again does
    // not bring it back.
    EXPECT_FALSE(photo.showBlemishesHint.value());
    EXPECT_TRUE(photo.keepBlemishes.value());
    photo.setKeepBlemishes(false); // the badge stays hidden
    EXPECT_FALSE(photo.showBlemishesHint.value());
    // The values must be in the file before a second store opens it.
    ASSERT_TRUE(store.flush());
    // A new holder over the same store file, as after a restart.
    KeyValueStore reopened;
    ASSERT_TRUE(reopened.open(QFileInfo(store.filePath()).path(), QFileInfo(store.filePath()).fileName()));
    EXPECT_TRUE(reopened.readBool(IDPhotoSettingsController::kBadgeKey));
    IDPhotoSettingsController fresh(ServiceContainer::instance(), &reopened);
    // The badge state is checked only after start(), on a holder that has never had the switch
    // turned on itself.
    fresh.start();
    EXPECT_FALSE(fresh.showBlemishesHint.value());
    fresh.close();
    photo.close();
}

TEST_F(IdPhotoHolder, AViewedImageChangeTurnsOnlyTheSwitchesOff)
{
    auto& photo = holder<IDPhotoSettingsController>();
    photo.sizeOptions.assign(IDPhotoSettingsController::defaultSizes());
    photo.selectTemplate(preset(4));
    photo.changeTab(1);
    photo.selectSize("1:1");
    photo.selectBackgroundColor(QStringLiteral("#000"));
    photo.removeGlasses = true;
    photo.keepBlemishes = true;
    // The switches are written directly. Calling setKeepClothes(true) would empty the template
    // that is checked below.
    photo.keepClothes = true;
    // Setting another viewed image is the only trigger, and the switches are off as soon as the
    // call returns.
    workspace->viewingImage.set(image("v"));
    EXPECT_FALSE(photo.removeGlasses.value());
    EXPECT_FALSE(photo.keepBlemishes.value());
    EXPECT_FALSE(photo.keepClothes.value());
    EXPECT_EQ(photo.currentTab.value(), 1);
    EXPECT_EQ(photo.selectedTemplate.value(), QStringLiteral("4"));
    EXPECT_EQ(photo.size.value(), QStringLiteral("1:1"));
    EXPECT_EQ(photo.color.value(), QStringLiteral("#000000"));
    // The reset: tab, template, size, colour and prompt; the switches stay.
    photo.removeGlasses = true;
    photo.promptField.setText(QStringLiteral("p"));
    workspace->resetAllAddonSettingsControllers();
    EXPECT_EQ(photo.currentTab.value(), 0);
    EXPECT_TRUE(photo.selectedTemplate.value().isEmpty());
    EXPECT_TRUE(photo.size.value().isEmpty());
    EXPECT_TRUE(photo.color.value().isEmpty());
    EXPECT_TRUE(photo.promptField.prompt.value().isEmpty());
    // The reset is the counterpart of the image change: it empties the choices and leaves the
    // switches as they are.
    EXPECT_TRUE(photo.removeGlasses.value());
    // Only the chosen size is emptied; the three sizes on offer stay.
    EXPECT_EQ(photo.sizeOptions.size(), 3);
}

} // namespace
