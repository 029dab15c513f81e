// The face and portrait holders: rows, validity, support switches, the age
// arrows, the template toggle, the workspace reset, the payload factory with
// the real holders, and the template fetch they share with the scene tools.
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/output_history/addon_output_history_inferer.h"
#include "features/workspace/settings/portrait/body_shape_settings_controller.h"
#include "features/workspace/settings/portrait/enhance_face_settings_controller.h"
#include "features/workspace/settings/portrait/face_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/portrait_settings_controller.h"
#include "features/workspace/settings/portrait/prompt_edit_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_controller.h"
#include "features/workspace/settings/portrait/skin_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/upscale_settings_controller.h"
#include "tests/portrait_tools/portrait_tools_support.h"
#include "tests/support/task_outcome.h"
#include "utils/exceptions/z_exceptions.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QTextDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Fixture for the tests that work on the holders without any form. Besides calling a holder's own
// row builders, tests use storedRow() to send the same settings through the payload factory, which
// also shows whether an Apply would be refused.
class PortraitHolders : public PortraitToolsTest {
protected:
    // The first stored row of an Apply, without its uuid; none when refused.
    std::optional<QJsonObject> storedRow(const QString& slug, const ImageModelPtr& target = image("u1"))
    {
        // One target is enough here, as the tests compare the settings stored in a row and not the
        // number of rows. The factory finds the holder by slug, so a test must set that holder up
        // before calling this.
        const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(slug, {target});
        if (!payload)
            return std::nullopt;
        QJsonObject row = payload->value("data").toArray().at(0).toObject();
        // The uuid is checked against the target here and then taken out, so callers can compare
        // the remaining row with the tool's settings alone.
        EXPECT_EQ(row.value("_enqueue_uuid").toString(), target->uuid);
        row.remove("_enqueue_uuid");
        return row;
    }
};

TEST_F(PortraitHolders, UpscaleRowsCarryTheScaleNumberAndANullFileId)
{
    auto& upscale = holder<UpscaleSettingsController>();
    EXPECT_EQ(upscale.scale.value(), QStringLiteral("2x"));
    const struct {
        const char* choice;
        // A choice with no number in it, such as "x", falls back to 2.
        int number;
    } cases[] = {{"2x", 2}, {"4x", 4}, {"x", 2}};
    for (const auto& c : cases) {
        upscale.scale = QString::fromLatin1(c.choice);
        // The second image has no file id. Its row must still hold the key, with null as the
        // value, and not leave it out.
        const QList<QJsonObject> rows = upscale.buildBatchData({image("a"), image("b", false)});
        ASSERT_EQ(rows.size(), 2) << c.choice;
        EXPECT_EQ(rows.at(0),
                  (QJsonObject{{"image_url", "https://cdn.test/a.png"}, {"scale", c.number}, {"file_id", "file-a"}}))
            << c.choice;
        ASSERT_TRUE(rows.at(1).contains("file_id")) << c.choice;
        EXPECT_TRUE(rows.at(1).value("file_id").isNull()) << c.choice;
        // The stored row holds neither the image address nor the file id, only the setting.
        EXPECT_EQ(storedRow("upscale"), (QJsonObject{{"scale", c.number}})) << c.choice;
    }
}

TEST_F(PortraitHolders, AnImageWithoutAServerAddressFailsTheRowsWithItsName)
{
    // This image has a file id but no address; the display name is what the refusal has to quote.
    ImageModelPtr pending =
        ImageModel::create("p1", QStringLiteral("file-p1"), std::nullopt, QStringLiteral("beach.jpg"));
    auto& upscale = holder<UpscaleSettingsController>();
    auto& portrait = holder<PortraitSettingsController>();
    auto& edit = holder<PromptEditSettingsController>();
    auto& restore = holder<RestoreColorizeSettingsController>();
    auto& body = holder<BodyShapeSettingsController>();
    const struct {
        const AddonApplySettings* holder;
        const char* tool;
    } cases[] = {{&upscale, "Upscale"},
                 {&portrait, "Portrait"},
                 {&edit, "Prompt Edit"},
                 {&restore, "Restore Colorize"},
                 {&body, "Body Shape"},
                 {&holder<SkinRetouchSettingsController>(), "Skin Retouch"},
                 {&holder<FaceRetouchSettingsController>(), "Face Retouch"},
                 {&holder<MakeupRetouchSettingsController>(), "Makeup Retouch"}};
    for (const auto& c : cases) {
        // A missing file id alone is no reason to refuse.
        EXPECT_FALSE(c.holder->rowsRefusal({image("a"), image("b", false)})) << c.tool;
        // One image without an address refuses the whole batch, even though the first image is
        // fine.
        const std::optional<ShownFailure> refusal = c.holder->rowsRefusal({image("a"), pending});
        ASSERT_TRUE(refusal) << c.tool;
        EXPECT_EQ(refusal->text,
                  QStringLiteral("%1: the image \"beach.jpg\" has no server address yet").arg(QLatin1String(c.tool)));
        EXPECT_TRUE(refusal->key.isEmpty()) << c.tool;
    }
}

TEST_F(PortraitHolders, RestoreOffersWhatTheConfigurationDoesNotSwitchOff)
{
    auto& restore = holder<RestoreColorizeSettingsController>();
    // Every option that is offered goes into the row, switched on or not: signature is off by
    // default and still present as false. A key is absent only when the configuration withdraws
    // the option.
    const QJsonObject allOn{{"draw_hair", true},           {"asian", true},
                            {"draw_clothing", true},       {"enhance_background", true},
                            {"follow_face_details", true}, {"signature", false}};
    // No workspace add-on: everything offered.
    workspace->currentAddon.set(std::nullopt);
    EXPECT_EQ(restore.buildItemOptions(), allOn);
    EXPECT_TRUE(restore.supportsPrompt());

    // Only a real boolean false switches an option off. The texts "no" and "off" are not booleans,
    // so that case loses nothing and still offers prompts. The missing list names the keys to take
    // out of the full set.
    const struct {
        const char* name;
        QJsonObject config;
        QStringList missing;
        bool prompts;
    } cases[] = {
        {"no config keys", QJsonObject{}, {}, true},
        {"signature and prompt off",
         QJsonObject{{"supports_signature", false}, {"supports_prompt", false}},
         {"signature"},
         false},
        {"a text keeps the option", QJsonObject{{"supports_asian", "no"}, {"supports_prompt", "off"}}, {}, true},
        {"two switches off",
         QJsonObject{{"supports_draw_hair", false}, {"supports_enhance_background", false}},
         {"draw_hair", "enhance_background"},
         true},
    };
    for (const auto& c : cases) {
        setAddon("restore-colorize", c.config);
        QJsonObject expected = allOn;
        for (const QString& key : c.missing)
            expected.remove(key);
        // The surrounding spaces must be gone from the row. Where prompts are switched off the
        // text is still set, to show that it is then left out.
        restore.promptField.setText(QStringLiteral("  warm tones "));
        if (c.prompts)
            expected.insert("prompt", "warm tones");
        EXPECT_EQ(restore.buildItemOptions(), expected) << c.name;
        EXPECT_EQ(restore.supportsPrompt(), c.prompts) << c.name;
        // Too long a prompt matters only where prompts are offered.
        restore.promptField.setText(QString(4001, QLatin1Char('a')));
        EXPECT_EQ(restore.isValid(), !c.prompts) << c.name;
        restore.promptField.setText(QString(4000, QLatin1Char('a')));
        EXPECT_TRUE(restore.isValid()) << c.name;
        // Leaves the field empty for the rows built after the loop, which are expected to carry no
        // prompt.
        restore.promptField.clear();
    }
    // Rows: the address first, no file id.
    setAddon("restore-colorize");
    const QList<QJsonObject> rows = restore.buildBatchData({image("r")});
    QJsonObject expected = allOn;
    expected.insert("image_url", "https://cdn.test/r.png");
    // The whole row is compared, so a file_id key, even a null one, would fail here; the upscale
    // rows do carry it.
    EXPECT_EQ(rows, QList<QJsonObject>{expected});
    EXPECT_EQ(storedRow("restore-colorize"), allOn);
}

TEST_F(PortraitHolders, AgeArrowsNeverGoBelowZero)
{
    auto& restore = holder<RestoreColorizeSettingsController>();
    setAddon("restore-colorize");
    // With the age field empty the key is left out altogether, not sent as null or 0.
    EXPECT_FALSE(restore.buildItemOptions().contains("age"));
    // The arrows count an empty field as 0. Down stays at the floor and gives "0", while up,
    // further below, gives "1".
    restore.decrementAge();
    EXPECT_EQ(restore.age.value(), QStringLiteral("0"));
    // The holder keeps the age as text, but the row carries it as a number.
    EXPECT_EQ(restore.buildItemOptions().value("age"), QJsonValue(0));
    restore.decrementAge();
    EXPECT_EQ(restore.age.value(), QStringLiteral("0"));
    restore.incrementAge();
    restore.incrementAge();
    EXPECT_EQ(restore.age.value(), QStringLiteral("2"));
    restore.age = QString();
    restore.incrementAge();
    EXPECT_EQ(restore.age.value(), QStringLiteral("1"));
    restore.age = QStringLiteral("7");
    EXPECT_EQ(restore.buildItemOptions().value("age"), QJsonValue(7));
    EXPECT_EQ(restore.historyText("age"), QStringLiteral("7"));
    // A number too large for an integer gives no age; the up arrow restarts at 1.
    restore.age = QStringLiteral("99999999999");
    EXPECT_FALSE(restore.buildItemOptions().contains("age"));
    restore.incrementAge();
    EXPECT_EQ(restore.age.value(), QStringLiteral("1"));
}

TEST_F(PortraitHolders, PortraitTemplateToggleFillsAndEmptiesThePrompt)
{
    auto& portrait = holder<PortraitSettingsController>();
    // The template tab is current at the start, and without a chosen template there is nothing to
    // apply.
    EXPECT_FALSE(portrait.isValid());
    portrait.onTemplateTap(preset(3, QStringLiteral("soft studio light")));
    EXPECT_EQ(portrait.selectedTemplate.value(), QStringLiteral("3"));
    // The prompt exists twice, as the editor's document and as the observable value; a tap has to
    // fill both.
    EXPECT_EQ(portrait.promptField.promptController->toPlainText(), QStringLiteral("soft studio light"));
    EXPECT_EQ(portrait.promptField.prompt.value(), QStringLiteral("soft studio light"));
    EXPECT_TRUE(portrait.isValid());
    // On the template tab only the template counts. The prompt field is filled by now, yet no
    // prompt goes into the row, and the id kept as the text "3" is sent as the number 3.
    EXPECT_EQ(storedRow("portrait"), (QJsonObject{{"template_id", 3}}));
    EXPECT_EQ(portrait.buildBatchData({image("a", false)}),
              (QList<QJsonObject>{QJsonObject{
                  {"image_url", "https://cdn.test/a.png"}, {"file_id", QJsonValue::Null}, {"template_id", 3}}}));
    // The same one again: nothing chosen, the field emptied.
    portrait.onTemplateTap(preset(3, QStringLiteral("soft studio light")));
    EXPECT_TRUE(portrait.selectedTemplate.value().isEmpty());
    EXPECT_TRUE(portrait.promptField.prompt.value().isEmpty());
    EXPECT_FALSE(portrait.isValid());
    // A template without a prompt leaves the field as it is.
    portrait.promptField.setText(QStringLiteral("mine"));
    portrait.onTemplateTap(preset(5));
    EXPECT_EQ(portrait.selectedTemplate.value(), QStringLiteral("5"));
    // Compare with the first tap, which replaced the text: here the user's own words survive
    // because the template brings none.
    EXPECT_EQ(portrait.promptField.prompt.value(), QStringLiteral("mine"));
    // A choice that is not a number gives no template id.
    portrait.selectedTemplate = QStringLiteral("x");
    // The Apply is still accepted, since something is chosen; the row is an empty object, which is
    // different from no row at all.
    EXPECT_EQ(storedRow("portrait"), QJsonObject{});
}

TEST_F(PortraitHolders, PortraitPromptTabSendsThePromptOnlyWithinItsLimit)
{
    auto& portrait = holder<PortraitSettingsController>();
    // A template is chosen before the switch to the prompt tab, so the rows below also show that
    // its id is not sent from there.
    portrait.onTemplateTap(preset(2, QStringLiteral("golden")));
    portrait.changeTab(1);
    portrait.promptField.setText(QStringLiteral("  a calm face  "));
    EXPECT_EQ(storedRow("portrait"), (QJsonObject{{"prompt", "a calm face"}}));
    EXPECT_EQ(portrait.buildBatchData({image("a")}),
              (QList<QJsonObject>{QJsonObject{
                  {"image_url", "https://cdn.test/a.png"}, {"file_id", "file-a"}, {"prompt", "a calm face"}}}));
    // The limit is 4000 characters after trimming: the padded text is 4004 long and passes, while
    // 4001 letters do not. Text of only spaces and line breaks counts as empty.
    const struct {
        QString text;
        bool valid;
    } cases[] = {{QString(4000, QLatin1Char('p')), true},
                 {QStringLiteral("  ") + QString(4000, QLatin1Char('p')) + QStringLiteral("  "), true},
                 {QString(4001, QLatin1Char('p')), false},
                 {QStringLiteral("   \n "), false},
                 {QString(), false}};
    for (const auto& c : cases) {
        portrait.promptField.setText(c.text);
        EXPECT_EQ(portrait.isValid(), c.valid) << c.text.size();
        // The factory must refuse exactly when the holder says it is not valid, so the two checks
        // cannot drift apart.
        EXPECT_EQ(storedRow("portrait").has_value(), c.valid) << c.text.size();
    }
    auto& edit = holder<PromptEditSettingsController>();
    // The prompt edit tool follows the same limit and trimming, so the same cases apply.
    for (const auto& c : cases) {
        edit.promptField.setText(c.text);
        EXPECT_EQ(edit.isValid(), c.valid) << c.text.size();
    }
    edit.promptField.setText(QStringLiteral(" sky "));
    const QList<QJsonObject> rows = edit.buildBatchData({image("a"), image("b", false)});
    EXPECT_EQ(rows.at(0),
              (QJsonObject{{"image_url", "https://cdn.test/a.png"}, {"prompt", "sky"}, {"file_id", "file-a"}}));
    EXPECT_EQ(rows.at(1).value("prompt"), QJsonValue("sky"));
    EXPECT_TRUE(rows.at(1).value("file_id").isNull());
    // The suggestion replaces what was typed; it is not appended to " sky ".
    edit.suggestPrompt();
    EXPECT_EQ(edit.promptField.prompt.value(), PromptEditSettingsController::kSuggestedPrompt);
    portrait.suggestPrompt();
    EXPECT_EQ(portrait.promptField.prompt.value(), QStringLiteral("professional portrait style"));
}

TEST_F(PortraitHolders, EnhanceFaceWithoutUploadsBuildsNothing)
{
    auto& enhance = holder<EnhanceFaceSettingsController>();
    ImageModelPtr local = ImageModel::create("l1", QStringLiteral("file-l1"));
    // Validity here rests on the workspace's selection, which is still empty. That is why the
    // slice below is refused although its image has an address.
    EXPECT_FALSE(enhance.isValid());
    EXPECT_FALSE(enhance.buildBatchDataForQueueSlice({image("a")}));
    EXPECT_FALSE(storedRow("enhance-face"));
    workspace->selectedImages.assign({local});
    // A selected image is enough to be valid, even one without an address. Whether anything can be
    // sent is decided only when the rows are built.
    EXPECT_TRUE(enhance.isValid());
    // The two builders report the same situation differently: the plain one gives an empty list,
    // the slice one gives no value at all.
    EXPECT_TRUE(enhance.buildBatchData({local}).isEmpty());
    EXPECT_FALSE(enhance.buildBatchDataForQueueSlice({local}));
    EXPECT_FALSE(enhance.buildBatchDataForQueueSlice({}));
    ImageModelPtr blankId = image("b");
    // A file id of only spaces counts as missing, and this tool then leaves the key out where
    // upscale would send null.
    blankId->fileId = QStringLiteral("   ");
    // The image without an address is skipped and the other two keep their order; it does not
    // refuse the slice as it does for the tools with a rowsRefusal() check.
    EXPECT_EQ(enhance.buildBatchDataForQueueSlice({local, blankId, image("c")}),
              (QList<QJsonObject>{QJsonObject{{"image_url", "https://cdn.test/b.png"}},
                                  QJsonObject{{"image_url", "https://cdn.test/c.png"}, {"file_id", "file-c"}}}));
    // With an image now selected the Apply goes through. There are no options to store, so the row
    // is an empty object.
    EXPECT_EQ(storedRow("ai_enhancement"), QJsonObject{});
}

TEST_F(PortraitHolders, BodyShapeTakesOnlyLevelsOneToFour)
{
    auto& body = holder<BodyShapeSettingsController>();
    // Levels out of range are ignored, not clamped: 5 leaves the level at 1 and does not make it
    // 4.
    for (int level : {0, 5, -1})
        body.selectLevel(level);
    EXPECT_EQ(body.level.value(), 1);
    body.selectLevel(3);
    EXPECT_TRUE(body.isValid());
    for (const char* slug : {"bodyshape", "body-shape", "body_shape"})
        EXPECT_EQ(storedRow(QString::fromLatin1(slug)), (QJsonObject{{"level", 3}})) << slug;
    EXPECT_EQ(body.buildBatchData({image("a")}),
              (QList<QJsonObject>{
                  QJsonObject{{"image_url", "https://cdn.test/a.png"}, {"file_id", "file-a"}, {"level", 3}}}));
    // The history takes the level from the settings of the current add-on, so the workspace has to
    // be on the body shape tool before it is asked.
    setAddon("bodyshape");
    EXPECT_EQ(AddonOutputHistoryInferer::inferFromActiveSettings(workspace, QStringLiteral("Body")).level, 3);
}

TEST_F(PortraitHolders, TheWorkspaceResetKeepsWhatEachHolderKeeps)
{
    auto& upscale = holder<UpscaleSettingsController>();
    auto& restore = holder<RestoreColorizeSettingsController>();
    auto& portrait = holder<PortraitSettingsController>();
    auto& edit = holder<PromptEditSettingsController>();
    auto& body = holder<BodyShapeSettingsController>();
    setAddon("restore-colorize");
    // Every field gets a value other than its default, so that a field which was reset can be told
    // from one which was kept.
    upscale.scale = QStringLiteral("4x");
    restore.signature = true;
    restore.drawHair = false;
    restore.age = QStringLiteral("12");
    restore.promptField.setText(QStringLiteral("old photo"));
    portrait.templates.assign({preset(1), preset(2)});
    portrait.changeTab(1);
    portrait.onTemplateTap(preset(2, QStringLiteral("p2")));
    edit.promptField.setText(QStringLiteral("sky"));
    body.selectLevel(4);

    // One call reaches all holders, but each decides what to drop. Prompts, the chosen template
    // and the body level go back to their start; the scale, the restore switches, the age, the
    // current tab and the loaded templates stay.
    workspace->resetAllAddonSettingsControllers();

    EXPECT_EQ(upscale.scale.value(), QStringLiteral("4x"));
    EXPECT_TRUE(restore.signature.value());
    EXPECT_FALSE(restore.drawHair.value());
    EXPECT_EQ(restore.age.value(), QStringLiteral("12"));
    EXPECT_TRUE(restore.promptField.prompt.value().isEmpty());
    // The editor's document has to be emptied along with the value, or the old text would still
    // stand in the field.
    EXPECT_TRUE(restore.promptField.promptController->isEmpty());
    EXPECT_TRUE(portrait.selectedTemplate.value().isEmpty());
    EXPECT_TRUE(portrait.promptField.prompt.value().isEmpty());
    EXPECT_EQ(portrait.currentTab.value(), 1);
    EXPECT_EQ(portrait.templates.size(), 2);
    EXPECT_TRUE(edit.promptField.prompt.value().isEmpty());
    EXPECT_EQ(body.level.value(), 1);

    // A holder the route disposed comes back in its first state.
    ServiceContainer::instance().remove<UpscaleSettingsController>();
    EXPECT_EQ(holder<UpscaleSettingsController>().scale.value(), QStringLiteral("2x"));
}

TEST_F(PortraitHolders, OnlyTheNewestOfOverlappingFetchesLandsAndEndsTheLoading)
{
    auto& portrait = holder<PortraitSettingsController>();
    // Any load already under way must be over, so that the two fetches below are the only ones
    // that overlap.
    ASSERT_TRUE(waitUntil([&] { return !portrait.isLoadingTemplates.value(); }));
    auto reply = [](const QString& id, const QJsonArray& templates) {
        return QJsonObject{{"success", true},
                           {"data", QJsonObject{{"id", id}, {"key", "portrait"}, {"templates", templates}}}};
    };
    auto entry = [](const QString& id, int order, bool enabled = true) {
        return QJsonObject{{"id", id}, {"order", order}, {"isEnabled", enabled}};
    };
    // The older fetch is answered at once; the newer one is held.
    setAddon("portrait");
    workspace->currentAddon.set(toolAddon("portrait", std::nullopt, QStringLiteral("id-portrait-a")));
    service().script(QStringLiteral("ai-addons/id-portrait-a"), 200, reply("id-portrait-a", {entry("old", 1)}), 1);
    service().setStalled(QStringLiteral("ai-addons/id-portrait-b"));
    bool olderDone = false, newerDone = false;
    // The holder and the flag are passed as parameters, not captured. The lambda object is gone at
    // the end of this statement while the coroutine goes on, so captures would dangle; the
    // referenced objects outlive the wait below.
    auto older = [](PortraitSettingsController& h, bool& done) -> QCoro::Task<> {
        co_await h.fetchTemplates();
        done = true;
    }(portrait, olderDone);
    // The add-on changes after the first fetch has started, so the two fetches ask for different
    // ids and can be answered separately.
    workspace->currentAddon.set(toolAddon("portrait", std::nullopt, QStringLiteral("id-portrait-b")));
    auto newer = [](PortraitSettingsController& h, bool& done) -> QCoro::Task<> {
        co_await h.fetchTemplates();
        done = true;
    }(portrait, newerDone);
    // Waits for both conditions: the older fetch has run to its end and the newer one is held at
    // the service. Only then do the checks below say something about the overlap.
    ASSERT_TRUE(waitUntil([&] { return olderDone && service().stalledCount() == 1; }));
    // The older reply neither lands nor ends the loading.
    EXPECT_TRUE(portrait.templates.isEmpty());
    EXPECT_TRUE(portrait.isLoadingTemplates.value());
    // The reply is out of order on purpose: the disabled entry is dropped and the others are
    // sorted by their order, 2 before 4, which gives a, b.
    service().releaseStalledWith(200, reply("id-portrait-b", {entry("b", 4), entry("off", 0, false), entry("a", 2)}));
    ASSERT_TRUE(waitUntil([&] { return newerDone; }));
    QStringList ids;
    for (const AddonTemplateModel& model : portrait.templates.values())
        ids << model.id;
    EXPECT_EQ(ids, (QStringList{"a", "b"}));
    EXPECT_FALSE(portrait.isLoadingTemplates.value());

    // A newer failure ends the loading and keeps the list; the older reply
    // that comes after it is dropped.
    service().setStalled(QStringLiteral("ai-addons/id-portrait-b"));
    bool heldDone = false, failedDone = false;
    auto held = [](PortraitSettingsController& h, bool& done) -> QCoro::Task<> {
        co_await h.fetchTemplates();
        done = true;
    }(portrait, heldDone);
    // The request has to be held at the service before stalling is switched off, or it would be
    // answered like any other.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // Ends the stalling for new requests only. The one already held stays until it is released
    // further down.
    service().setStalled(QStringLiteral("ai-addons/id-portrait-b"), false);
    service().failNext(QStringLiteral("ai-addons/id-portrait-b"), 500, 500, QStringLiteral("boom"));
    auto failed = [](PortraitSettingsController& h, bool& done) -> QCoro::Task<> {
        co_await h.fetchTemplates();
        done = true;
    }(portrait, failedDone);
    // The flag is set after the co_await, so reaching it shows that fetchTemplates() logs the
    // failure and returns normally instead of throwing it to its caller.
    ASSERT_TRUE(waitUntil([&] { return failedDone; }));
    EXPECT_FALSE(portrait.isLoadingTemplates.value());
    EXPECT_TRUE(logged(QStringLiteral("fetchTemplates error: ")));
    service().releaseStalledWith(200, reply("id-portrait-b", {entry("late", 9)}));
    ASSERT_TRUE(waitUntil([&] { return heldDone; }));
    // Still the two templates from before; had the late reply landed, its single entry would have
    // replaced them.
    EXPECT_EQ(portrait.templates.size(), 2);
    EXPECT_FALSE(portrait.isLoadingTemplates.value());
}

// A holder that goes while its template fetch waits for the service ends
// the fetch with it: the caller learns at once, before any reply.
TEST_F(PortraitHolders, AFetchUnderWayEndsWithItsHolder)
{
    auto& portrait = holder<PortraitSettingsController>();
    ASSERT_TRUE(waitUntil([&] { return !portrait.isLoadingTemplates.value(); }));
    setAddon("portrait");
    workspace->currentAddon.set(toolAddon("portrait", std::nullopt, QStringLiteral("id-portrait-b")));
    service().setStalled(QStringLiteral("ai-addons/id-portrait-b"));
    // The outcome object outlives the coroutine's work and records either its result or the error
    // that ended it, so the test can look at the error afterwards.
    auto fetching = launchInto<TaskOutcome<bool>>([](PortraitSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(portrait));
    // Removing the holder any earlier would not test a fetch that is waiting for the service.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));

    // A QPointer turns null when its object is destroyed, which makes the destruction visible. The
    // portrait reference itself is not to be used after the removal.
    QPointer<QObject> gone(&portrait);
    ASSERT_TRUE(ServiceContainer::instance().remove<PortraitSettingsController>());
    // Objects given to deleteLater() are destroyed only when their event is delivered, so it is
    // delivered here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    // Nothing has been released yet, so the end can only come from the holder going away.
    ASSERT_TRUE(waitUntil([&] { return fetching->done; })) << "ends before any answer";
    // The caller gets a CancelledError, not a normal return, and can tell this end from a finished
    // or failed load.
    EXPECT_TRUE(fetching->errorAs<CancelledError>().has_value());
    service().setStalled(QStringLiteral("ai-addons/id-portrait-b"), false);
    // Answers the held request when its holder no longer exists, which must do no harm, and leaves
    // nothing stalled at the service.
    service().releaseStalledWith(200, QJsonObject{{"success", true}});
    EXPECT_EQ(service().stalledCount(), 0);
}

TEST_F(PortraitHolders, AHolderLoadsOnlyItsOwnAddonsTemplates)
{
    auto& portrait = holder<PortraitSettingsController>();
    ASSERT_TRUE(waitUntil([&] { return !portrait.isLoadingTemplates.value(); }));
    // The workspace now stands on another tool, so the portrait holder has no add-on of its own to
    // ask for.
    setAddon("upscale");
    // Drops what was requested up to this point, so the check below sees only requests made by
    // this fetch.
    service().clearRequestLog();
    run([](PortraitSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(portrait));
    EXPECT_TRUE(service().requestsTo(QStringLiteral("ai-addons/id-upscale")).isEmpty());
}

} // namespace

namespace {

// The settings panel refreshes Apply on the holder's validity signal: every
// value the Apply test reads raises it.
TEST_F(PortraitHolders, WhatTheApplyTestReadsRaisesTheValiditySignal)
{
    auto counter = [](const ObservableBase* signal) {
        // The count is shared with the connected lambda, which holds its own copy of the pointer.
        // The connection may go on firing after the loop has moved to the next case.
        auto count = std::make_shared<int>(0);
        QObject::connect(signal, &ObservableBase::changed, [count] { ++*count; });
        return count;
    };
    auto& portrait = holder<PortraitSettingsController>();
    auto& edit = holder<PromptEditSettingsController>();
    auto& restore = holder<RestoreColorizeSettingsController>();
    auto& body = holder<BodyShapeSettingsController>();
    // The changes run in this order on the same holders, and each one has to be a real change: tab
    // 0 to 1, no template to 7, level 1 to 2. Setting a value that is already there would not be a
    // fair test of the signal.
    const struct {
        const char* name;
        const ObservableBase* signal;
        std::function<void()> change;
    } cases[] = {
        {"portrait tab", portrait.applyValidityChanges(), [&] { portrait.changeTab(1); }},
        {"portrait template", portrait.applyValidityChanges(), [&] { portrait.onTemplateTap(preset(7)); }},
        {"portrait prompt", portrait.applyValidityChanges(), [&] { portrait.promptField.setText("x"); }},
        {"prompt edit", edit.applyValidityChanges(), [&] { edit.promptField.setText("y"); }},
        {"restore prompt", restore.applyValidityChanges(), [&] { restore.promptField.setText("z"); }},
        {"body level", body.applyValidityChanges(), [&] { body.selectLevel(2); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.signal) << c.name;
        // The counter is connected just before the change, so earlier cases on the same holder do
        // not add to it.
        const auto count = counter(c.signal);
        c.change();
        // At least one signal is asked for, not exactly one, as a single change may touch more
        // than one value.
        EXPECT_GE(*count, 1) << c.name;
    }
    // The panel finds it on the holder of the slug.
    EXPECT_TRUE(dynamic_cast<AddonApplyValidityChanges*>(AddonSettingsHolders::forSlug(QStringLiteral("portrait"))));
    EXPECT_TRUE(
        dynamic_cast<AddonApplyValidityChanges*>(AddonSettingsHolders::forSlug(QStringLiteral("face_retouch"))));
    EXPECT_TRUE(dynamic_cast<AddonApplyValidityChanges*>(AddonSettingsHolders::forSlug(QStringLiteral("id-photo"))));
    EXPECT_TRUE(
        dynamic_cast<AddonApplyValidityChanges*>(AddonSettingsHolders::forSlug(QStringLiteral("skin-retouch"))));
}

} // namespace
