// The face, makeup and skin retouch holders: the face choice per image, the
// filters, group choices and their combined prompt, validity per tab, the
// finished rows, Generate, the workspace reset, and the holders that read
// the workspace of the container they are registered in.
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/apply_queue/addon_local_queue_submit_service.h"
#include "features/workspace/settings/portrait/enhance_face_settings_controller.h"
#include "features/workspace/settings/portrait/face_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/id_photo_settings_controller.h"
#include "features/workspace/settings/portrait/skin_retouch_settings_controller.h"
#include "tests/portrait_tools/portrait_tools_support.h"

#include <QJsonArray>
#include <QTextDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

using Variant = FaceMakeupRetouchSettingsController::Variant;

// The person gets two crop parts with different numbers. Only the face part may end up in the
// boxes sent with a row; if the body part were read instead, 0, 0, 50, 90 would show up in the
// expectations.
Person person(const QString& id, QList<double> face)
{
    Person made;
    made.id = id;
    made.cropParts = {CropPart{QStringLiteral("face"), face, id}, CropPart{QStringLiteral("body"), {0, 0, 50, 90}, id}};
    return made;
}

class RetouchHolders : public PortraitToolsTest {
protected:
    // Faces are laid out ten units apart so each person is recognisable by its box: p1 is 0, 5, 8,
    // 15, p2 is 10, 5, 18, 15 and p3 is 20, 5, 28, 15. A count of 0 gives an image without
    // persons.
    ImageModelPtr withPersons(const QString& uuid, int count)
    {
        ImageModelPtr made = image(uuid);
        for (int i = 0; i < count; ++i)
            made->persons.append(person(QStringLiteral("p%1").arg(i + 1), {10.0 * i, 5, 10.0 * i + 8, 15}));
        return made;
    }
    static AddonTemplateModel grouped(int order, const QString& category, const std::optional<QString>& prompt)
    {
        AddonTemplateModel model = preset(order, prompt);
        model.fields = QJsonObject{{"category", QJsonArray{category}}};
        return model;
    }
    // Face comes first, then makeup. Tests of rules that the two variants share loop over this
    // list.
    QList<FaceMakeupRetouchSettingsController*> both()
    {
        return {&holder<FaceRetouchSettingsController>(), &holder<MakeupRetouchSettingsController>()};
    }
};

// Holders built in a container of their own read that container's
// workspace, not the program's (which has no selection and no viewed image
// here): the enhance holder's validity, the face choice over the selection,
// and the ID photo's options dropped when the viewed image changes. The ID
// photo's hint is remembered in the local container's store.
TEST_F(RetouchHolders, HoldersOfALocalContainerReadItsWorkspace)
{
    ServiceContainer local;
    local.lazyPutShared<KeyValueStore>([this] { return &store; });
    // The two stores are made to disagree: the key is gone from the program's store and true in
    // the local one. The hint can then stay hidden only if the holder asked the local store. This
    // is written before the holder is built, since it may read the key at construction.
    KeyValueStore::instance().remove(IDPhotoSettingsController::kBadgeKey);
    store.write(IDPhotoSettingsController::kBadgeKey, true);
    AddonDetailController::Options options;
    options.connectedFlag = &connected;
    // The workspace goes into the container ahead of the three holders, which are given only the
    // container and have to find the workspace there.
    auto* own = local.put(new AddonDetailController(local, std::move(options)));
    auto* enhance = local.put(new EnhanceFaceSettingsController(local));
    auto* face = local.put(new FaceRetouchSettingsController(local));
    auto* photo = local.put(new IDPhotoSettingsController(local));
    settle();
    // With nothing selected or viewed in the local workspace both answers are no, which gives the
    // later yes its meaning.
    EXPECT_FALSE(enhance->isValid());
    EXPECT_FALSE(face->hasSelectedFaces());

    own->selectedImages.assign({withPersons("alone", 1)});
    // The option is switched on first so that its being off after the image change proves it was
    // dropped.
    photo->removeGlasses = true;
    // The viewed image has no persons while the selected one has one, so the positive face answer
    // below must come from the selection.
    own->viewingImage.set(withPersons("viewed", 0));
    EXPECT_TRUE(enhance->isValid());
    EXPECT_TRUE(face->hasSelectedFaces());
    EXPECT_FALSE(photo->removeGlasses.value());
    // The program's workspace still has no selection, so the positive answers cannot have come
    // from it.
    EXPECT_TRUE(workspace->selectedImages.isEmpty());
    EXPECT_FALSE(photo->showBlemishesHint.value()) << "the hint was seen, as the local store says";
    // The container is cleared while the fixture's store and connected flag, which it points to,
    // still exist. The raw pointers above must not be used after this.
    local.clear();
    settle();
}

TEST_F(RetouchHolders, TheFaceChoiceCountsAnOnlyPersonAndBlocksOnUnchosenCrowds)
{
    for (FaceMakeupRetouchSettingsController* h : both()) {
        const ImageModelPtr alone = withPersons("alone", 1);
        const ImageModelPtr empty = withPersons("empty", 0);
        const ImageModelPtr crowd = withPersons("crowd", 3);
        // Nobody has been toggled yet: a lone person counts as chosen without a tap, while an
        // image without persons yields neither ids nor boxes.
        EXPECT_EQ(h->getSelectedPersonIds(alone), QSet<QString>{"p1"});
        EXPECT_TRUE(h->getSelectedPersonIds(empty).isEmpty());
        EXPECT_TRUE(h->faceBoxes(empty).isEmpty());
        EXPECT_EQ(h->faceBoxes(alone), (QJsonArray{QJsonArray{0.0, 5.0, 8.0, 15.0}}));

        // Each thing the two variants may ask for is filled in: a template for makeup, a group
        // choice for face and a prompt for the second tab. What remains to decide validity is the
        // faces alone.
        h->selectedTemplate = QStringLiteral("1");
        h->groupChoices.insert(QStringLiteral("classic"), QStringLiteral("1"));
        h->promptField.setText(QStringLiteral("soft"));
        // An image without persons does not block, so this pair is valid on both tabs.
        workspace->selectedImages.assign({alone, empty});
        for (int tab : {0, 1}) {
            h->changeTab(tab);
            EXPECT_TRUE(h->isValid()) << tab;
        }
        // A single image with three persons and none chosen blocks the whole selection, even
        // though the other image would pass.
        workspace->selectedImages.assign({alone, crowd});
        for (int tab : {0, 1}) {
            h->changeTab(tab);
            EXPECT_FALSE(h->isValid()) << tab;
        }
        // Chosen through the interface the canvas's face boxes call.
        FaceSelectionChoice* choice = h->faceSelectionChoice();
        // The interface must be the holder itself and not a separate object, so a toggle made
        // through it changes the state that isValid() and faceBoxes() read.
        ASSERT_EQ(choice, static_cast<FaceSelectionChoice*>(h));
        int revisions = 0;
        QObject::connect(choice->faceSelectionRevision(), &ObservableBase::changed, [&] { ++revisions; });
        choice->toggleFaceSelection(crowd, QStringLiteral("p3"));
        // One toggle gives exactly one notification.
        EXPECT_EQ(revisions, 1);
        EXPECT_EQ(choice->getSelectedPersonIds(crowd), QSet<QString>{"p3"});
        // Only the toggled person's box is returned. For p3 the index is 2, so the box runs from
        // 20 to 28.
        EXPECT_EQ(h->faceBoxes(crowd), (QJsonArray{QJsonArray{20.0, 5.0, 28.0, 15.0}}));
        EXPECT_TRUE(h->isValid());
        // A second toggle removes p3, so the crowd is unchosen again and blocks, both here and as
        // the viewed image below.
        choice->toggleFaceSelection(crowd, QStringLiteral("p3"));
        EXPECT_FALSE(h->isValid());
        // Nothing selected: the viewed image decides; none at all blocks.
        workspace->selectedImages.assign({});
        workspace->viewingImage.set(crowd);
        EXPECT_FALSE(h->hasSelectedFaces());
        workspace->viewingImage.set(alone);
        EXPECT_TRUE(h->hasSelectedFaces());
        workspace->viewingImage.set(std::nullopt);
        EXPECT_FALSE(h->hasSelectedFaces());
    }
}

TEST_F(RetouchHolders, FiltersToggleAndNarrowTheTemplates)
{
    auto& face = holder<FaceRetouchSettingsController>();
    // Each case lists the filters pressed and what remains. A press on "x" pushes out "all", a
    // second press removes "x", and when the last one goes "all" returns. Pressing "all" drops the
    // others, and what stays keeps the order of the presses: x, y, x leaves y.
    const struct {
        QStringList presses;
        QStringList filters;
    } cases[] = {
        {{"x"}, {"x"}},     {{"x", "x"}, {"all"}},    {{"x", "y"}, {"x", "y"}}, {{"x", "y", "all"}, {"all"}},
        {{"all"}, {"all"}}, {{"x", "y", "x"}, {"y"}},
    };
    for (const auto& c : cases) {
        // Pressing "all" first wipes what the previous case left, so the one holder serves for the
        // whole table.
        face.toggleFilter(QStringLiteral("all"));
        for (const QString& press : c.presses)
            face.toggleFilter(press);
        EXPECT_EQ(face.filters.values(), c.filters) << c.presses.join(",").toStdString();
    }
    // The four templates cover the shapes a field can have: a list, a plain text, a number and no
    // fields. They use two different keys because a filter is matched against values, whatever the
    // key.
    AddonTemplateModel listed = preset(1);
    listed.fields = QJsonObject{{"style", QJsonArray{"warm", "cold"}}};
    AddonTemplateModel text = preset(2);
    text.fields = QJsonObject{{"tone", "warm"}};
    AddonTemplateModel number = preset(3);
    number.fields = QJsonObject{{"tone", 7}};
    AddonTemplateModel none = preset(4);
    face.templates.assign({listed, text, number, none});
    auto orders = [&] {
        QList<int> shown;
        for (const AddonTemplateModel& model : face.filteredTemplates())
            shown << model.order;
        return shown;
    };
    face.toggleFilter(QStringLiteral("all"));
    // With "all" on, even the template without fields is shown.
    EXPECT_EQ(orders(), (QList<int>{1, 2, 3, 4}));
    face.toggleFilter(QStringLiteral("warm"));
    // "warm" finds template 1 inside its "style" list and template 2 by its "tone" text.
    EXPECT_EQ(orders(), (QList<int>{1, 2}));
    // This second press switches "warm" off, so "7" is then the only filter. It is pressed as text
    // and still matches the number 7.
    face.toggleFilter(QStringLiteral("warm"));
    face.toggleFilter(QStringLiteral("7"));
    EXPECT_EQ(orders(), (QList<int>{3}));
    // Filters add up: "7" brings template 3 and "cold" brings template 1. The result keeps the
    // order of the template list, not of the presses.
    face.toggleFilter(QStringLiteral("cold"));
    EXPECT_EQ(orders(), (QList<int>{1, 3}));
}

TEST_F(RetouchHolders, GroupChoicesFollowTheOrderOfChoice)
{
    auto& face = holder<FaceRetouchSettingsController>();
    face.templates.assign({grouped(1, "classic", QStringLiteral("b")), grouped(2, "modern", QStringLiteral("a")),
                           grouped(3, "classic", std::nullopt)});
    // Modern is chosen first although classic comes first in the list and in the alphabet. The
    // result "a, b" can therefore only follow the order of choice; either other order would give
    // "b, a".
    face.selectTemplateInGroup(QStringLiteral("modern"), grouped(2, "modern", QStringLiteral("a")));
    face.selectTemplateInGroup(QStringLiteral("classic"), grouped(1, "classic", QStringLiteral("b")));
    EXPECT_EQ(face.promptField.prompt.value(), QStringLiteral("a, b"));
    // The text document behind the editor must hold the same text as the observable, so both are
    // checked.
    EXPECT_EQ(face.promptField.promptController->toPlainText(), QStringLiteral("a, b"));
    // JSON objects compare without regard to key order, so this checks only the contents, with the
    // ids as numbers. The order of choice is checked by the history list below, where the ids are
    // text.
    EXPECT_EQ(face.buildItemOptions(),
              (QJsonObject{{"template", QJsonObject{{"modern", 2}, {"classic", 1}}}, {"prompt", "a, b"}}));
    EXPECT_EQ(face.historyGroupChoices(), (QList<QPair<QString, QString>>{{"modern", "2"}, {"classic", "1"}}));
    // Another template of a category replaces that category's choice.
    face.selectTemplateInGroup(QStringLiteral("classic"), grouped(3, "classic", std::nullopt));
    // Template 3 has no prompt, so only modern's "a" is left, with no separator after it.
    EXPECT_EQ(face.promptField.prompt.value(), QStringLiteral("a"));
    // The chosen one again takes the category out; no prompt left empties the field.
    face.selectTemplateInGroup(QStringLiteral("modern"), grouped(2, "modern", QStringLiteral("a")));
    EXPECT_EQ(face.groupChoices.keys(), QList<QString>{"classic"});
    EXPECT_TRUE(face.promptField.prompt.value().isEmpty());
    face.selectTemplateInGroup(QStringLiteral("classic"), grouped(3, "classic", std::nullopt));
    EXPECT_TRUE(face.groupChoices.isEmpty());
    // Face options keep both keys when nothing is chosen, as an empty object and an empty text.
    // Makeup, further down, leaves its keys out.
    EXPECT_EQ(face.buildItemOptions(), (QJsonObject{{"template", QJsonObject{}}, {"prompt", ""}}));
    // A single template from the plain grid does not make face retouch valid.
    workspace->selectedImages.assign({withPersons("one", 1)});
    face.onTemplateTap(grouped(1, "classic", QStringLiteral("b")));
    EXPECT_EQ(face.selectedTemplate.value(), QStringLiteral("1"));
    EXPECT_FALSE(face.isValid());

    // Makeup: one template; the same tap again clears it and the field.
    auto& makeup = holder<MakeupRetouchSettingsController>();
    makeup.onTemplateTap(grouped(2, "modern", QStringLiteral("red lips")));
    EXPECT_TRUE(makeup.isValid());
    // The id goes out as the number 2, while the holder keeps its selected template as text.
    EXPECT_EQ(makeup.buildItemOptions(), (QJsonObject{{"template_id", 2}, {"prompt", "red lips"}}));
    makeup.onTemplateTap(grouped(2, "modern", QStringLiteral("red lips")));
    EXPECT_TRUE(makeup.selectedTemplate.value().isEmpty());
    EXPECT_TRUE(makeup.promptField.prompt.value().isEmpty());
    EXPECT_EQ(makeup.buildItemOptions(), QJsonObject{});
}

TEST_F(RetouchHolders, PromptsCountTrimmedWithinFourThousand)
{
    workspace->selectedImages.assign({withPersons("one", 1)});
    // The second text has 4003 characters, two spaces and a line break around 4000 letters, and
    // passes because the length is taken after trimming. 4001 letters are one too many, and four
    // spaces trim down to nothing.
    const struct {
        QString text;
        bool valid;
    } cases[] = {{QString(4000, QLatin1Char('a')), true},
                 {QStringLiteral("  ") + QString(4000, QLatin1Char('a')) + QStringLiteral("\n"), true},
                 {QString(4001, QLatin1Char('a')), false},
                 {QStringLiteral("    "), false}};
    for (FaceMakeupRetouchSettingsController* h : both()) {
        // No template is chosen in either holder, so on the prompt tab the text alone has to make
        // them valid.
        h->changeTab(1);
        for (const auto& c : cases) {
            h->promptField.setText(c.text);
            EXPECT_EQ(h->isValid(), c.valid) << int(h->variant()) << " " << c.text.size();
        }
    }
    auto& skin = holder<SkinRetouchSettingsController>();
    EXPECT_TRUE(skin.isValid()); // the first flags are on
    // Any flag left on would make the blank prompt valid, so all five are switched off before the
    // texts are tried.
    for (Observable<bool>* flag :
         {&skin.smoothSkin, &skin.skinLightening, &skin.whitePinkSkin, &skin.facialDetail, &skin.skinTone})
        flag->set(false);
    // For skin the tab makes no difference: the same texts pass and fail on both.
    for (int tab : {0, 1}) {
        skin.changeTab(tab);
        for (const auto& c : cases) {
            skin.promptField.setText(c.text);
            EXPECT_EQ(skin.isValid(), c.valid) << "skin " << tab << " " << c.text.size();
        }
        skin.promptField.clear();
        EXPECT_FALSE(skin.isValid());
        // One flag is enough without a prompt, but it does not excuse an overlong one, as the 4001
        // letters below show.
        skin.skinTone = true;
        EXPECT_TRUE(skin.isValid());
        skin.promptField.setText(QString(4001, QLatin1Char('a')));
        EXPECT_FALSE(skin.isValid());
        // The flag goes off again so that the second tab starts from the same state as the first.
        skin.skinTone = false;
    }
    skin.promptField.setText(QStringLiteral("   "));
    // A blank prompt is sent as null here, where face retouch sends an empty text.
    EXPECT_TRUE(skin.buildItemOptions().value("prompt").isNull());
}

TEST_F(RetouchHolders, FinishedRowsTakeTheServicesShape)
{
    const QJsonArray box{QJsonArray{1, 2, 3, 4}};
    // Face rows move image_url and file_id into source_image, with image_url renamed to
    // original_file. Missing boxes become an empty list, a template that is not an object becomes
    // an empty one, and a missing prompt becomes an empty text. The key _enqueue_uuid is dropped
    // while "extra" stays.
    const struct {
        const char* name;
        // Makeup rows turn a text id into a number, "12" into 12, and drop one that is null or not
        // a number. A blank prompt and the template key are left out, so a row can end up empty.
        Variant variant;
        QJsonObject row;
        QJsonObject finished;
    } retouch[] = {
        {"face without xyxy", Variant::face,
         QJsonObject{{"_enqueue_uuid", "u"}, {"image_url", "https://s/a.png"}, {"file_id", "f"}, {"prompt", " p "}},
         QJsonObject{{"source_image",
                      QJsonObject{{"original_file", "https://s/a.png"}, {"file_id", "f"}, {"xyxy", QJsonArray{}}}},
                     {"template", QJsonObject{}},
                     {"prompt", "p"}}},
        {"face with boxes and a kept key", Variant::face,
         QJsonObject{{"image_url", "u"}, {"file_id", "f"}, {"xyxy", box}, {"template", "bad"}, {"extra", 1}},
         QJsonObject{{"source_image", QJsonObject{{"original_file", "u"}, {"file_id", "f"}, {"xyxy", box}}},
                     {"template", QJsonObject{}},
                     {"prompt", ""},
                     {"extra", 1}}},
        {"face already nested", Variant::face,
         QJsonObject{{"source_image", QJsonObject{{"original_file", "u"}}}, {"template", QJsonObject{{"c", 1}}}},
         QJsonObject{{"source_image", QJsonObject{{"original_file", "u"}}},
                     {"template", QJsonObject{{"c", 1}}},
                     {"prompt", ""}}},
        {"makeup text id", Variant::makeup, QJsonObject{{"template_id", "12"}, {"template", QJsonObject{}}},
         QJsonObject{{"template_id", 12}}},
        {"makeup bad text id", Variant::makeup, QJsonObject{{"template_id", "x"}, {"prompt", "  "}}, QJsonObject{}},
        {"makeup null id", Variant::makeup, QJsonObject{{"template_id", QJsonValue::Null}, {"prompt", " lips "}},
         QJsonObject{{"prompt", "lips"}}},
        {"makeup number id stays", Variant::makeup, QJsonObject{{"template_id", 3}}, QJsonObject{{"template_id", 3}}},
    };
    for (const auto& c : retouch) {
        const QJsonObject input = c.row;
        EXPECT_EQ(FaceMakeupRetouchSettingsController::finalizeRow(c.variant, c.row), c.finished)
            << c.name << ": "
            << compact(FaceMakeupRetouchSettingsController::finalizeRow(c.variant, c.row)).toStdString();
        EXPECT_EQ(c.row, input) << c.name;
    }
    // A finished skin row carries all five flags, with false for those the input lacked, so each
    // expectation starts from this set.
    const QJsonObject allOff{{"smooth_skin", false},
                             {"skin_lightening", false},
                             {"white_pink_skin", false},
                             {"facial_detail", false},
                             {"skin_tone", false}};
    // Lays the given keys over the all-off flags; a flag named in extra replaces its false.
    auto with = [&](QJsonObject extra) {
        QJsonObject row = allOff;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    // Skin rows go the other way from face rows: a nested source_image is flattened to image_url
    // and file_id, taking original_file or else the inner image_url. The older key skin_lighting
    // is kept and also switches on skin_lightening. A flag that is not a boolean, such as "yes",
    // counts as false, and a missing prompt becomes null.
    const struct {
        const char* name;
        QJsonObject row;
        QJsonObject finished;
    } skin[] = {
        {"older lightening key", QJsonObject{{"skin_lighting", true}, {"image_url", "u"}, {"file_id", "f"}},
         with({{"skin_lighting", true},
               {"skin_lightening", true},
               {"image_url", "u"},
               {"file_id", "f"},
               {"prompt", QJsonValue::Null}})},
        {"nested source flattened",
         QJsonObject{{"source_image", QJsonObject{{"original_file", "u"}, {"file_id", "f"}}}},
         with({{"image_url", "u"}, {"file_id", "f"}, {"prompt", QJsonValue::Null}})},
        {"source image_url fallback",
         QJsonObject{{"source_image", QJsonObject{{"image_url", "v"}}},
                     {"file_id", "g"},
                     {"prompt", " p "},
                     {"smooth_skin", "yes"}},
         with({{"image_url", "v"}, {"file_id", "g"}, {"prompt", "p"}})},
        {"text template id",
         QJsonObject{{"template_id", "4"}, {"image_url", "u"}, {"file_id", "f"}, {"smooth_skin", true}},
         with({{"template_id", 4},
               {"image_url", "u"},
               {"file_id", "f"},
               {"prompt", QJsonValue::Null},
               {"smooth_skin", true}})},
    };
    for (const auto& c : skin)
        EXPECT_EQ(SkinRetouchSettingsController::finalizeRow(c.row), c.finished)
            << c.name << ": " << compact(SkinRetouchSettingsController::finalizeRow(c.row)).toStdString();
    // The row tests count a null prompt as missing.
    EXPECT_FALSE(AddonLocalQueueSubmitService::hasMakeupRetouchMode(QJsonObject{{"prompt", QJsonValue::Null}}));
    // Five false flags and a null prompt ask for no work, so the row has no mode; a single true
    // flag, as in the next check, gives it one.
    EXPECT_FALSE(AddonLocalQueueSubmitService::hasSkinRetouchMode(with({{"prompt", QJsonValue::Null}})));
    EXPECT_TRUE(AddonLocalQueueSubmitService::hasSkinRetouchMode(with({{"skin_tone", true}})));
    // Finishing an empty face row adds an empty template, an empty prompt and an empty box list.
    // Those fillers must not be taken for a choice.
    EXPECT_FALSE(AddonLocalQueueSubmitService::hasFaceRetouchMode(
        FaceMakeupRetouchSettingsController::finalizeRow(Variant::face, QJsonObject{})));
}

TEST_F(RetouchHolders, GenerateWalksTheTemplatePromptsThenTheBuiltIns)
{
    auto& skin = holder<SkinRetouchSettingsController>();
    // Waiting for the load to end keeps templates from arriving in the middle of the presses
    // below.
    ASSERT_TRUE(waitUntil([&] { return !skin.isLoadingTemplates.value(); }));
    const QStringList builtIn = SkinRetouchSettingsController::builtInPrompts();
    // Five presses over four prompts use the indexes 0, 1, 2, 3 and 0, so the last press shows the
    // walk starting over.
    for (int press = 0; press < 5; ++press) {
        skin.generatePrompt();
        EXPECT_EQ(skin.promptField.prompt.value(), builtIn.at(press % 4)) << press;
    }
    // The second template has no prompt and is skipped, which leaves two template prompts and four
    // built-in ones. The seventh press is therefore "glow" again.
    skin.templates.assign({preset(1, QStringLiteral("glow")), preset(2), preset(3, QStringLiteral("matte"))});
    // The field still holds the first built-in prompt. Without clearing it, the walk would go on
    // from there instead of starting with the templates.
    skin.promptField.clear();
    QStringList seen;
    for (int press = 0; press < 7; ++press) {
        skin.generatePrompt();
        seen << skin.promptField.prompt.value();
    }
    EXPECT_EQ(seen, (QStringList{"glow", "matte", builtIn.at(0), builtIn.at(1), builtIn.at(2), builtIn.at(3), "glow"}));
    // The place in the walk is found from the text in the field, not from a count of presses. The
    // last press gave "glow", so a counter would now give "matte"; the edited text matches no
    // prompt and the walk starts again at "glow".
    skin.promptField.setText(QStringLiteral("matte, edited"));
    skin.generatePrompt();
    EXPECT_EQ(skin.promptField.prompt.value(), QStringLiteral("glow"));
}

TEST_F(RetouchHolders, TheResetClearsOnlySkinsPrompt)
{
    auto& face = holder<FaceRetouchSettingsController>();
    auto& makeup = holder<MakeupRetouchSettingsController>();
    auto& skin = holder<SkinRetouchSettingsController>();
    // Each holder is first moved away from its starting values, so that a value still there after
    // the reset was kept and did not merely equal the default.
    face.changeTab(1);
    face.promptField.setText(QStringLiteral("face"));
    face.groupChoices.insert(QStringLiteral("classic"), QStringLiteral("1"));
    makeup.selectTemplate(QStringLiteral("2"));
    makeup.promptField.setText(QStringLiteral("makeup"));
    skin.changeTab(1);
    skin.smoothSkin = false;
    skin.promptField.setText(QStringLiteral("skin"));
    workspace->resetAllAddonSettingsControllers();
    EXPECT_EQ(face.currentTab.value(), 1);
    EXPECT_EQ(face.promptField.prompt.value(), QStringLiteral("face"));
    EXPECT_EQ(face.groupChoices.size(), 1);
    EXPECT_EQ(makeup.selectedTemplate.value(), QStringLiteral("2"));
    EXPECT_EQ(makeup.promptField.prompt.value(), QStringLiteral("makeup"));
    EXPECT_TRUE(skin.promptField.prompt.value().isEmpty());
    // Even skin loses only its text: the tab and the switched-off flag survive the reset.
    EXPECT_EQ(skin.currentTab.value(), 1);
    EXPECT_FALSE(skin.smoothSkin.value());
}

TEST_F(RetouchHolders, RowsBuiltWithoutStoredOnesCarryTheChosenFaces)
{
    auto& makeup = holder<MakeupRetouchSettingsController>();
    const ImageModelPtr crowd = withPersons("crowd", 2);
    // The image is not in the workspace's selection; it is handed straight to buildBatchData, so
    // the face choice has to be found by the image itself.
    makeup.toggleFaceSelection(crowd, QStringLiteral("p2"));
    // No template list is set up here: the text id alone is enough and comes out as the number 5.
    // With no prompt set, the row has no prompt key.
    makeup.selectTemplate(QStringLiteral("5"));
    const QList<QJsonObject> rows = makeup.buildBatchData({crowd});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0),
              (QJsonObject{{"source_image", QJsonObject{{"original_file", "https://cdn.test/crowd.png"},
                                                        {"file_id", "file-crowd"},
                                                        {"xyxy", QJsonArray{QJsonArray{10.0, 5.0, 18.0, 15.0}}}}},
                           {"template_id", 5}}));
    auto& skin = holder<SkinRetouchSettingsController>();
    // An image without a file id still gets the key, with null as its value. A missing key would
    // read as undefined, which does not equal null, so this tells the two apart.
    EXPECT_EQ(skin.buildBatchData({image("s", false)}).at(0).value("file_id"), QJsonValue(QJsonValue::Null));
}

} // namespace
