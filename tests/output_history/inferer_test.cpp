// The output-history record inferred from a stored request row and from the
// live settings of the open add-on's holder.
#include "features/workspace/output_history/addon_output_history_inferer.h"
#include "tests/output_history/history_support.h"

#include <QFile>
#include <QJsonArray>

namespace zarvi::test {
namespace {

using Kind = AddonSettingsHolderKind;
using Inferer = AddonOutputHistoryInferer;

const QString kEn = QStringLiteral("en");
const QString kVi = QStringLiteral("vi");

// Gives these tests a suite name of their own while keeping the workspace, folder and language set
// up by the base fixture.
class InfererTest : public HistoryTest {};

TEST(FormatBytes, RoundsKilobytesAndWritesMegabytesWithOneDecimal)
{
    // The pairs sit on either side of each rounding edge. 511 bytes are just under half a kilobyte
    // and give 0, while 512 are exactly half and round up to 1. Megabytes begin at 1048576, so one
    // byte less still shows as 1024 KB. There is no larger unit: 1073741824 stays 1024.0 MB.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},          {511, "0 KB"},       {512, "1 KB"},       {1536, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {1073741824, "1024.0 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Inferer::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST_F(InfererTest, TemplateNamesByIdOrOrderFallBackToPromptNumberAndValue)
{
    // Each template lacks a little more than the one before: both languages, one language, only a
    // prompt, then nothing but its order. The orders 1, 2, 5 and 7 leave 3 free for the case of a
    // number that no template has.
    const QList<AddonTemplateModel> templates{
        templateOf(
            QStringLiteral("t-sun"), 1,
            {{QStringLiteral("vi"), QString::fromUtf8("Hoàng hôn")}, {QStringLiteral("en"), QStringLiteral("Sunset")}}),
        templateOf(QStringLiteral("t-vi"), 2, {{QStringLiteral("vi"), QString::fromUtf8("Chỉ tiếng Việt")}}),
        templateOf(QStringLiteral("t-prompt"), 5, {}, {}, QStringLiteral("  a soft glow  ")),
        templateOf(QStringLiteral("t-bare"), 7, {}),
    };
    // The value is trimmed and matched against id or order, so " 1 " finds the template of order
    // 1. A match without names gives its trimmed prompt, and without a prompt its number. A number
    // that matches nothing still gets the numbered form, worded in the language asked for. Other
    // text comes back as it is, and a blank or missing value gives no label.
    const struct {
        std::optional<QString> value;
        QString language;
        std::optional<QString> label;
    } cases[] = {
        {QStringLiteral("t-sun"), kEn, QStringLiteral("Sunset")},
        {QStringLiteral(" 1 "), kVi, QString::fromUtf8("Hoàng hôn")},
        {QStringLiteral("1"), QStringLiteral("zh"), QStringLiteral("Sunset")}, // other languages read "en"
        {QStringLiteral("2"), kEn, QString::fromUtf8("Chỉ tiếng Việt")}, // the other language
        {QStringLiteral("5"), kEn, QStringLiteral("a soft glow")},
        {QStringLiteral("7"), kEn, QStringLiteral("Template #7")},
        {QStringLiteral("3"), kEn, QStringLiteral("Template #3")},
        {QStringLiteral("3"), kVi, QStringLiteral("Mẫu #3")},
        {QStringLiteral("abc"), kEn, QStringLiteral("abc")},
        {QStringLiteral("   "), kEn, std::nullopt},
        {std::nullopt, kEn, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Inferer::resolveTemplateName(templates, c.value, c.language), c.label)
            << c.value.value_or(QStringLiteral("<none>")).toStdString() << " " << c.language.toStdString();
}

TEST_F(InfererTest, CategoryLabelsComeFromTheSchemaElseFromTheWords)
{
    // Covers the shapes a schema may take: a label as a language map or as plain text, and a value
    // stored as a number, which must still match the text "12". The last element is not an object
    // and must be passed over without spoiling the lookup.
    const QJsonArray schema{
        QJsonObject{
            {QStringLiteral("allowed_values"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("value"), QStringLiteral("hair")},
                             {QStringLiteral("label"), QJsonObject{{QStringLiteral("vi"), QString::fromUtf8("Tóc")},
                                                                   {QStringLiteral("en"), QStringLiteral("Hair")}}}},
                 QJsonObject{{QStringLiteral("value"), 12}, {QStringLiteral("label"), QStringLiteral("  Twelve  ")}},
                 QJsonObject{
                     {QStringLiteral("value"), QStringLiteral("lips")},
                     {QStringLiteral("label"), QJsonObject{{QStringLiteral("vi"), QString::fromUtf8("Môi")}}}}}}},
        QStringLiteral("not a map"),
    };
    openAddon(QStringLiteral("face-retouch"), {{QStringLiteral("template_field_schema"), schema}});
    // Values absent from the schema are split at underscores and capitalised, so "skin_tone" gives
    // "Skin Tone". That form is the same in Vietnamese, as "hair_color" shows. A lone "_" holds no
    // words and is returned unchanged.
    const struct {
        QString value;
        QString language;
        QString label;
    } cases[] = {
        {QStringLiteral("hair"), kVi, QString::fromUtf8("Tóc")},
        {QStringLiteral("hair"), kEn, QStringLiteral("Hair")},
        {QStringLiteral("hair"), QStringLiteral("zh"), QStringLiteral("Hair")},
        {QStringLiteral("lips"), kEn, QString::fromUtf8("Môi")}, // no "en": "vi"
        {QStringLiteral("12"), kEn, QStringLiteral("Twelve")},
        {QStringLiteral("skin_tone"), kEn, QStringLiteral("Skin Tone")},
        {QStringLiteral("hair_color"), kVi, QStringLiteral("Hair Color")},
        {QStringLiteral("_"), kEn, QStringLiteral("_")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Inferer::resolveCategoryLabel(workspace, c.value, c.language), c.label) << c.value.toStdString();
}

// The workspace handed in decides, whatever the program's container holds:
// a workspace of a container of its own names the category from its own
// add-on, and without one the words are used.
TEST_F(InfererTest, TheWorkspaceHandedInNamesTheCategory)
{
    // Builds a schema with one labelled value. "hair_style" is used because its fallback, "Hair
    // Style", differs from both labels below, so each of the three possible sources can be told
    // apart in the results.
    const auto schemaNaming = [](const QString& label) {
        return QJsonArray{QJsonObject{{QStringLiteral("allowed_values"),
                                       QJsonArray{QJsonObject{{QStringLiteral("value"), QStringLiteral("hair_style")},
                                                              {QStringLiteral("label"), label}}}}}};
    };
    openAddon(QStringLiteral("face-retouch"),
              {{QStringLiteral("template_field_schema"), schemaNaming(QStringLiteral("Program's"))}});
    ServiceContainer local;
    auto* own = local.put(new AddonDetailController(local), true);
    // Both workspaces have the same add-on key open, so a different label can only come from the
    // workspace passed in, not from the key.
    own->currentAddon.set(AddonModel::fromJson(
        QJsonObject{{QStringLiteral("key"), QStringLiteral("face-retouch")},
                    {QStringLiteral("name"), QStringLiteral("Own")},
                    {QStringLiteral("template_field_schema"), schemaNaming(QStringLiteral("Its own"))}}));
    own->currentAddonKey.set(QStringLiteral("face-retouch"));
    EXPECT_EQ(Inferer::resolveCategoryLabel(own, QStringLiteral("hair_style"), kEn), QStringLiteral("Its own"));
    EXPECT_EQ(Inferer::resolveCategoryLabel(workspace, QStringLiteral("hair_style"), kEn), QStringLiteral("Program's"));
    EXPECT_EQ(Inferer::resolveCategoryLabel(nullptr, QStringLiteral("hair_style"), kEn), QStringLiteral("Hair Style"));
    local.clear();
}

TEST_F(InfererTest, TemplateValueLabelsPreferTheTemplateOfTheCategory)
{
    // The holder registers itself on construction and unregisters when it goes out of scope, which
    // is before TearDown runs. No add-on is opened in this test, so the templates can only come
    // from this holder.
    FakeHistoryHolder faceRetouch(Kind::FaceRetouch);
    // Two templates share order 5 in different categories, so the order alone cannot decide
    // between them. The third has neither a name nor a prompt.
    faceRetouch.templates = {
        templateOf(QStringLiteral("a"), 5, {{QStringLiteral("en"), QStringLiteral("Curls")}}, {QStringLiteral("hair")}),
        templateOf(QStringLiteral("b"), 5, {{QStringLiteral("en"), QStringLiteral("Red lips")}},
                   {QStringLiteral("lips")}),
        templateOf(QStringLiteral("c"), 6, {}, {QStringLiteral("lips")}),
    };
    // Both "a" and "b" have order 5, and "a" comes first in the list. The category "lips" must
    // therefore outweigh list position for "b" to be chosen.
    EXPECT_EQ(Inferer::resolveTemplateValLabel(workspace, QStringLiteral("lips"), QStringLiteral("5"), kEn),
              QStringLiteral("Red lips"));
    // No template belongs to "nails", so the category is dropped and the first template of order 5
    // is used.
    EXPECT_EQ(Inferer::resolveTemplateValLabel(workspace, QStringLiteral("nails"), QStringLiteral("5"), kEn),
              QStringLiteral("Curls"));
    // Without a category the value can still match a template's id.
    EXPECT_EQ(Inferer::resolveTemplateValLabel(workspace, QString(), QStringLiteral("b"), kEn),
              QStringLiteral("Red lips"));
    // Template "c" is found but has nothing to show, so the bare value is returned. This differs
    // from resolveTemplateName, which would write a numbered label such as "Template #7" for a
    // nameless template.
    EXPECT_EQ(Inferer::resolveTemplateValLabel(workspace, QStringLiteral("lips"), QStringLiteral("6"), kEn),
              QStringLiteral("6"));
    // A list given wins over the holder's.
    const QList<AddonTemplateModel> own{
        templateOf(QStringLiteral("x"), 5, {{QStringLiteral("en"), QStringLiteral("Own")}})};
    // The template given here has no category, so it is reached through its order alone, as in the
    // "nails" case.
    EXPECT_EQ(Inferer::resolveTemplateValLabel(workspace, QStringLiteral("lips"), QStringLiteral("5"), kEn, own),
              QStringLiteral("Own"));
}

TEST_F(InfererTest, ATemplateMapGivesOneLinePerChosenCategory)
{
    // No holder is registered here, so the templates must be read from the add-on itself. It has
    // no field schema either, which leaves the category label to be made from its words.
    openAddon(QStringLiteral("face-retouch"),
              {{QStringLiteral("templates"),
                QJsonArray{QJsonObject{
                    {QStringLiteral("id"), QStringLiteral("t5")},
                    {QStringLiteral("order"), 5},
                    {QStringLiteral("localized_name"), QJsonObject{{QStringLiteral("en"), QStringLiteral("Bob cut")}}},
                    {QStringLiteral("fields"),
                     QJsonObject{{QStringLiteral("category"), QJsonArray{QStringLiteral("hair_style")}}}}}}}});
    // Keys and values both carry spaces that must be trimmed before the lookup: " hair_style " and
    // " 5 " lead to "Hair Style" and "Bob cut". The blank value for "lips" counts as not chosen
    // and must add no line.
    const QJsonObject row{
        {QStringLiteral("template"), QJsonObject{{QStringLiteral(" hair_style "), QStringLiteral(" 5 ")},
                                                 {QStringLiteral("lips"), QStringLiteral("  ")}}}};
    const AddonOutputHistory record =
        Inferer::inferFromPayload(workspace, QStringLiteral("face-retouch"), QStringLiteral("Face"), kEn, row);
    EXPECT_EQ(record.templateLabel, std::optional<QString>(QStringLiteral("Hair Style: Bob cut")));
    EXPECT_EQ(record.mode, std::optional<QString>(QStringLiteral("template")));
    // The name comes from the argument. The open add-on's own name is its key, "face-retouch",
    // because openAddon fills it in when none is given.
    EXPECT_EQ(record.addonName, std::optional<QString>(QStringLiteral("Face")));
}

TEST_F(InfererTest, PayloadLabelsAndModes)
{
    openAddon(QStringLiteral("portrait"));
    FakeHistoryHolder portrait(Kind::Portrait);
    portrait.templates = {templateOf(QStringLiteral("p-1"), 1, {{QStringLiteral("en"), QStringLiteral("Studio")}})};
    // Each case lists the mode, label and prompt expected for one row, with no value meaning that
    // the field stays unset. A template id may be a JSON number or a text and may hold an order or
    // an id. With an empty row, the mode follows from the key alone, as for "remove_object". A
    // blank prompt sets neither the prompt nor a mode.
    const struct {
        const char* name;
        QString key;
        QJsonObject row;
        std::optional<QString> mode;
        std::optional<QString> label;
        std::optional<QString> prompt;
    } cases[] = {
        {"template id by order",
         QStringLiteral("portrait"),
         {{QStringLiteral("template_id"), 1}},
         QStringLiteral("template"),
         QStringLiteral("Studio"),
         std::nullopt},
        {"template id by id",
         QStringLiteral("portrait"),
         {{QStringLiteral("template_id"), QStringLiteral("p-1")}},
         QStringLiteral("template"),
         QStringLiteral("Studio"),
         std::nullopt},
        {"unknown number",
         QStringLiteral("portrait"),
         {{QStringLiteral("template_id"), QStringLiteral("3")}},
         QStringLiteral("template"),
         QStringLiteral("Template #3"),
         std::nullopt},
        {"unknown text",
         QStringLiteral("portrait"),
         {{QStringLiteral("template_id"), QStringLiteral("abc")}},
         QStringLiteral("template"),
         QStringLiteral("abc"),
         std::nullopt},
        {"template text",
         QStringLiteral("portrait"),
         {{QStringLiteral("template"), QStringLiteral(" Noir ")}},
         QStringLiteral("template"),
         QStringLiteral("Noir"),
         std::nullopt},
        {"prompt",
         QStringLiteral("portrait"),
         {{QStringLiteral("prompt"), QStringLiteral("  bright  ")}},
         QStringLiteral("prompt"),
         std::nullopt,
         QStringLiteral("bright")},
        {"blank prompt, other key",
         QStringLiteral("portrait"),
         {{QStringLiteral("prompt"), QStringLiteral("   ")}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"reference",
         QStringLiteral("head-swap"),
         {{QStringLiteral("reference_image_url"), QStringLiteral("https://cdn.test/ref.png")}},
         QStringLiteral("device_image"),
         std::nullopt,
         std::nullopt},
        {"brush", QStringLiteral("remove_object"), {}, QStringLiteral("brush"), std::nullopt, std::nullopt},
        {"prompt edit", QStringLiteral("prompt-edit"), {}, QStringLiteral("prompt"), std::nullopt, std::nullopt},
        {"swap face", QStringLiteral("swap_face"), {}, QStringLiteral("device_image"), std::nullopt, std::nullopt},
        {"body shape",
         QStringLiteral("body-shape"),
         {{QStringLiteral("level"), QStringLiteral("3")}, {QStringLiteral("prompt"), QStringLiteral("x")}},
         std::nullopt,
         std::nullopt,
         QStringLiteral("x")},
    };
    // "portrait" stays the open add-on throughout, so cases such as "head-swap" and
    // "remove_object" also show that the key passed in decides the mode, not the add-on that is
    // open.
    for (const auto& c : cases) {
        const AddonOutputHistory record =
            Inferer::inferFromPayload(workspace, c.key, QStringLiteral("Tool"), kEn, c.row);
        EXPECT_EQ(record.mode, c.mode) << c.name;
        EXPECT_EQ(record.templateLabel, c.label) << c.name;
        EXPECT_EQ(record.prompt, c.prompt) << c.name;
    }
    // The spelling without a hyphen must work too. The level arrives as the text "3" and is
    // recorded as the number 3, and the prompt in the same row does not turn the mode into
    // "prompt".
    const AddonOutputHistory body = Inferer::inferFromPayload(
        workspace, QStringLiteral("bodyshape"), QStringLiteral("Body"), kEn,
        {{QStringLiteral("level"), QStringLiteral("3")}, {QStringLiteral("prompt"), QStringLiteral("x")}});
    EXPECT_EQ(body.level, std::optional<int>(3));
    EXPECT_FALSE(body.mode);
}

TEST_F(InfererTest, PayloadSwitchesAreThreeValuedWithTheirAliases)
{
    const auto infer = [this](const QJsonObject& row) {
        return Inferer::inferFromPayload(workspace, QStringLiteral("product-retouch"), QStringLiteral("Tool"), kEn,
                                         row);
    };
    // Three outcomes are kept apart: true, false, and unset when the row says nothing usable.
    // Either spelling can supply the value, and a true "remove_scratch" wins over a false
    // "remove_scratches". The text "true" is not a JSON boolean, so it leaves the switch unset.
    const struct {
        QJsonObject row;
        std::optional<bool> scratches;
    } scratchCases[] = {
        {{{QStringLiteral("remove_scratch"), true}, {QStringLiteral("remove_scratches"), false}}, true},
        {{{QStringLiteral("remove_scratches"), true}}, true},
        {{{QStringLiteral("remove_scratches"), false}}, false},
        {{{QStringLiteral("remove_scratch"), false}}, false},
        {{{QStringLiteral("remove_scratches"), QStringLiteral("true")}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : scratchCases)
        EXPECT_EQ(infer(c.row).removeScratches, c.scratches);

    // The row's keys differ from the record's fields. "keep_glasses" is also inverted: false there
    // becomes true in removeGlasses. "surface_shine" fills polishSurface and "skin_lighting" fills
    // skinLightening.
    const AddonOutputHistory glasses = infer({{QStringLiteral("keep_glasses"), false},
                                              {QStringLiteral("surface_shine"), true},
                                              {QStringLiteral("skin_lighting"), false},
                                              {QStringLiteral("no_runray"), false}});
    EXPECT_EQ(glasses.removeGlasses, std::optional<bool>(true));
    EXPECT_EQ(glasses.polishSurface, std::optional<bool>(true));
    EXPECT_EQ(glasses.skinLightening, std::optional<bool>(false));
    EXPECT_EQ(glasses.noRunray, std::optional<bool>(false));
    // EXPECT_FALSE on an optional checks that it holds no value. An optional holding false would
    // fail here, so a switch absent from the row must stay unset and not default to false.
    EXPECT_FALSE(glasses.removeDust);
    EXPECT_EQ(infer({{QStringLiteral("keep_glasses"), true}}).removeGlasses, std::optional<bool>(false));
    EXPECT_FALSE(infer({}).removeGlasses);
}

TEST_F(InfererTest, PayloadTextsScaleAmountAndAge)
{
    // A number and a text must end up alike with exactly one "x": 4 and "4" gain it, while "4x" is
    // not given a second. A blank scale stays unset.
    const struct {
        QJsonValue scale;
        std::optional<QString> shown;
    } scales[] = {{4, QStringLiteral("4x")},
                  {QStringLiteral("4"), QStringLiteral("4x")},
                  {QStringLiteral("4x"), QStringLiteral("4x")},
                  {QStringLiteral("  "), std::nullopt}};
    for (const auto& c : scales)
        EXPECT_EQ(Inferer::inferFromPayload(workspace, QStringLiteral("upscale"), QStringLiteral("U"), kEn,
                                            {{QStringLiteral("scale"), c.scale}})
                      .scale,
                  c.shown);
    // The holder answers "high" in both checks below. The row's own "low" must win when present,
    // and the holder is asked only to fill the gap, under either spelling of the key.
    FakeHistoryHolder visual(Kind::VisualEffect);
    visual.texts.insert(QStringLiteral("amount"), QStringLiteral("high"));
    EXPECT_EQ(Inferer::inferFromPayload(workspace, QStringLiteral("visual-effect"), QStringLiteral("V"), kEn,
                                        {{QStringLiteral("amount"), QStringLiteral(" low ")}})
                  .effectAmount,
              std::optional<QString>(QStringLiteral("low")));
    EXPECT_EQ(Inferer::inferFromPayload(workspace, QStringLiteral("visual_effect"), QStringLiteral("V"), kEn, {})
                  .effectAmount,
              std::optional<QString>(QStringLiteral("high")));
    // Only the visual-effect keys carry an amount.
    EXPECT_FALSE(Inferer::inferFromPayload(workspace, QStringLiteral("portrait"), QStringLiteral("P"), kEn,
                                           {{QStringLiteral("amount"), QStringLiteral("low")}})
                     .effectAmount);
    // Texts are trimmed, so " 3x4 " is stored as "3x4", while the age is taken from a JSON number.
    const AddonOutputHistory id =
        Inferer::inferFromPayload(workspace, QStringLiteral("id-photo"), QStringLiteral("ID"), kEn,
                                  {{QStringLiteral("size"), QStringLiteral(" 3x4 ")},
                                   {QStringLiteral("color"), QStringLiteral("#ffffff")},
                                   {QStringLiteral("age"), 25}});
    EXPECT_EQ(id.photoSize, std::optional<QString>(QStringLiteral("3x4")));
    EXPECT_EQ(id.backgroundColor, std::optional<QString>(QStringLiteral("#ffffff")));
    EXPECT_EQ(id.age, std::optional<int>(25));
}

TEST_F(InfererTest, PayloadReferenceIsCompletedFromTheLocalFileOnlyWhereMissing)
{
    // A real file is needed, because the name, the dimensions and the size are all read from it
    // when the row gives nothing but a path.
    const QString path = writePng(folder.path(), QStringLiteral("garment.png"), QSize(40, 30));
    // The length is measured from disk because it depends on how the PNG was encoded. Only the 40
    // by 30 dimensions are fixed by the test.
    const qint64 bytes = QFile(path).size();
    const AddonOutputHistory fromFile =
        Inferer::inferFromPayload(workspace, QStringLiteral("fashion-tryon"), QStringLiteral("F"), kEn,
                                  {{QStringLiteral("reference_image_path"), path}});
    EXPECT_EQ(fromFile.mode, std::optional<QString>(QStringLiteral("device_image")));
    EXPECT_EQ(fromFile.referenceImagePath, std::optional<QString>(path));
    EXPECT_EQ(fromFile.referenceImageName, std::optional<QString>(QStringLiteral("garment.png")));
    EXPECT_EQ(fromFile.referenceImageWidth, std::optional<int>(40));
    EXPECT_EQ(fromFile.referenceImageHeight, std::optional<int>(30));
    EXPECT_EQ(fromFile.referenceFileSize, std::optional<QString>(Inferer::formatBytes(bytes)));

    // The row now carries its own values beside the same local file. Each field is decided
    // separately: a usable stored value is kept, and only one that cannot be used is replaced by
    // what the file says.
    const AddonOutputHistory stored = Inferer::inferFromPayload(
        workspace, QStringLiteral("fashion-tryon"), QStringLiteral("F"), kEn,
        {{QStringLiteral("reference_image_url"), QStringLiteral("https://cdn.test/a/shirt.png?x=1")},
         {QStringLiteral("reference_image_path"), path},
         {QStringLiteral("reference_image_name"), QStringLiteral("shirt.png")},
         {QStringLiteral("reference_image_width"), 800.9},
         {QStringLiteral("reference_image_height"), QStringLiteral("600")},
         {QStringLiteral("reference_file_size"), QStringLiteral("2 KB")}});
    EXPECT_EQ(stored.referenceImageName, std::optional<QString>(QStringLiteral("shirt.png")));
    EXPECT_EQ(stored.referenceImageWidth, std::optional<int>(800)); // truncated
    EXPECT_EQ(stored.referenceImageHeight, std::optional<int>(30)); // a text is no number: from the file
    EXPECT_EQ(stored.referenceFileSize, std::optional<QString>(QStringLiteral("2 KB")));

    // With no reference fields, the address comes from the first entry of the "target_image" list.
    // It is trimmed, and its last path segment becomes the name. The row has no size and there is
    // no local file to measure, so the size stays unset.
    const AddonOutputHistory remote = Inferer::inferFromPayload(
        workspace, QStringLiteral("head-swap"), QStringLiteral("H"), kEn,
        {{QStringLiteral("target_image"),
          QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral(" https://cdn.test/heads/h1.png ")}}}}});
    EXPECT_EQ(remote.referenceImagePath, std::optional<QString>(QStringLiteral("https://cdn.test/heads/h1.png")));
    EXPECT_EQ(remote.referenceImageName, std::optional<QString>(QStringLiteral("h1.png")));
    EXPECT_FALSE(remote.referenceFileSize);
}

TEST_F(InfererTest, SwapFacePairsFromTheHolderElseOnePerSourceId)
{
    FakeHistoryHolder swap(Kind::SwapFace);
    const ImageModelPtr source = ImageModel::create(QStringLiteral("src"));
    // Face numbers are positions in the persons list counted from one, so "p2" is shown as #2 and
    // "q3" as #3.
    source->persons = {personOf(QStringLiteral("p1")), personOf(QStringLiteral("p2"))};
    const ImageModelPtr target = ImageModel::create(QStringLiteral("dst"));
    target->persons = {personOf(QStringLiteral("q1")), personOf(QStringLiteral("q2")), personOf(QStringLiteral("q3"))};
    target->imageUrl = QStringLiteral("https://cdn.test/target.png");
    swap.source = source;
    swap.target = target;
    // The pairs must follow this order and not that of the persons. "gone" is neither among the
    // source's persons nor in the face map, so both sides of its pair become "#?" and the pair is
    // kept instead of being dropped.
    swap.sourceFaces = {QStringLiteral("p2"), QStringLiteral("p1"), QStringLiteral("gone")};
    swap.faceMap = {{QStringLiteral("p2"), QStringLiteral("q3")}, {QStringLiteral("p1"), QStringLiteral("q1")}};
    const AddonOutputHistory record =
        Inferer::inferFromPayload(workspace, QStringLiteral("swapface"), QStringLiteral("Swap"), kEn, {});
    EXPECT_EQ(record.swapPairs, std::optional<QStringList>(QStringList{QString::fromUtf8("Face #2  →  Face #3"),
                                                                       QString::fromUtf8("Face #1  →  Face #1"),
                                                                       QString::fromUtf8("Face #?  →  Face #?")}));
    // The row is empty, so the reference can only come from the holder's target image.
    EXPECT_EQ(record.referenceImagePath, std::optional<QString>(QStringLiteral("https://cdn.test/target.png")));
    EXPECT_EQ(record.mode, std::optional<QString>(QStringLiteral("device_image")));

    // With no faces chosen in the holder, the ids in the row decide how many pairs there are. The
    // numbers count places and not ids: 7 and 8 give #1 and #2. The language passed in now changes
    // the word as well.
    swap.sourceFaces.clear();
    const AddonOutputHistory byIds = Inferer::inferFromPayload(
        workspace, QStringLiteral("swap-face"), QStringLiteral("Swap"), kVi,
        {{QStringLiteral("source_image"), QJsonObject{{QStringLiteral("ids"), QJsonArray{7, 8}}}}});
    EXPECT_EQ(byIds.swapPairs, std::optional<QStringList>(QStringList{QString::fromUtf8("Mặt #1  →  Mặt #1"),
                                                                      QString::fromUtf8("Mặt #2  →  Mặt #2")}));
    // "swap_face" names no pairs.
    EXPECT_FALSE(Inferer::inferFromPayload(
                     workspace, QStringLiteral("swap_face"), QStringLiteral("Swap"), kEn,
                     {{QStringLiteral("source_image"), QJsonObject{{QStringLiteral("ids"), QJsonArray{7}}}}})
                     .swapPairs);
}

TEST_F(InfererTest, WithUpscaleOpenOnlyItsHolderIsRead)
{
    // Each holder registers its own address, so it must not move. Allocating them separately keeps
    // the addresses fixed while the vector grows, and destroying the vector unregisters them all.
    std::vector<std::unique_ptr<FakeHistoryHolder>> holders;
    for (Kind kind : {Kind::IDPhoto, Kind::LightingEffect, Kind::BackgroundReplace, Kind::SwapFace, Kind::FaceRetouch,
                      Kind::BodyShape, Kind::ProductRetouch, Kind::Upscale, Kind::VisualEffect})
        holders.push_back(std::make_unique<FakeHistoryHolder>(kind));
    // Index 7 is the place of Upscale in the list above, so a change to that list must be matched
    // here.
    FakeHistoryHolder* upscale = holders.at(7).get();
    upscale->scale = QStringLiteral("4x");
    // The spaces and the capital letter check that the key is normalised before a holder is
    // picked. An exact comparison would miss it.
    openAddon(QStringLiteral(" Upscale "));
    const AddonOutputHistory record = Inferer::inferFromActiveSettings(workspace, QStringLiteral("Upscale"), kEn);
    EXPECT_EQ(record.scale, std::optional<QString>(QStringLiteral("4x")));
    EXPECT_FALSE(record.mode);
    EXPECT_FALSE(record.removeGlasses);
    // The counters show which holders were consulted. A record that merely looked right could
    // still have been filled after asking the other holders, so their counts must be exactly zero.
    EXPECT_GT(upscale->reads, 0);
    for (const auto& holder : holders) {
        if (holder.get() != upscale) {
            EXPECT_EQ(holder->reads, 0);
        }
    }
}

TEST_F(InfererTest, ActiveSettingsRowsOfTheTable)
{
    // The holders in this test stay registered as later ones are added. From the second step on,
    // several could answer, and the open add-on has to select the right one.
    FakeHistoryHolder faceRetouch(Kind::FaceRetouch);
    faceRetouch.templates = {templateOf(QStringLiteral("a"), 2, {{QStringLiteral("en"), QStringLiteral("Waves")}},
                                        {QStringLiteral("hair")})};
    // The "hair" choice "2" matches the template by its order and gives "Hair: Waves". The blank
    // choice for "lips" gives no line.
    faceRetouch.groups = {{QStringLiteral("hair"), QStringLiteral("2")}, {QStringLiteral("lips"), QStringLiteral(" ")}};
    faceRetouch.promptText = QStringLiteral("  ");
    openAddon(QStringLiteral("face_retouch"));
    AddonOutputHistory record = Inferer::inferFromActiveSettings(workspace, QStringLiteral("Face"), kEn);
    EXPECT_EQ(record.templateLabel, std::optional<QString>(QStringLiteral("Hair: Waves")));
    EXPECT_EQ(record.mode, std::optional<QString>(QStringLiteral("template")));
    EXPECT_FALSE(record.prompt);

    FakeHistoryHolder id(Kind::IDPhoto);
    id.options = {{QStringLiteral("keep_clothes"), true},
                  {QStringLiteral("remove_glasses"), false},
                  {QStringLiteral("keep_blemishes"), true}};
    // A template is selected on purpose, so that its absence from the record is due to the kept
    // clothes and not to an empty selection.
    id.selected = QStringLiteral("1");
    id.texts = {{QStringLiteral("size"), QStringLiteral(" 4x6 ")},
                {QStringLiteral("color"), QStringLiteral("#FF0000")}};
    openAddon(QStringLiteral("id-photo"));
    record = Inferer::inferFromActiveSettings(workspace, QStringLiteral("ID"), kEn);
    // Kept clothes hide the template.
    EXPECT_FALSE(record.mode);
    EXPECT_FALSE(record.templateLabel);
    EXPECT_EQ(record.keepClothes, std::optional<bool>(true));
    // The holder answers false, yet the record holds no value at all. A row's switch behaves
    // differently: there an explicit false is recorded as false.
    EXPECT_FALSE(record.removeGlasses);
    EXPECT_EQ(record.keepBlemishes, std::optional<bool>(true));
    EXPECT_EQ(record.photoSize, std::optional<QString>(QStringLiteral("4x6")));

    FakeHistoryHolder lighting(Kind::LightingEffect);
    // Tab 1 stands for the prompt in this add-on, so the mode is "prompt" although no text was
    // entered. The blank face-retouch prompt above was left unset instead.
    lighting.tabIndex = 1;
    lighting.runrayOff = true;
    openAddon(QStringLiteral("lighting-effect"));
    record = Inferer::inferFromActiveSettings(workspace, QStringLiteral("L"), kEn);
    EXPECT_EQ(record.mode, std::optional<QString>(QStringLiteral("prompt")));
    EXPECT_EQ(record.prompt, std::optional<QString>(QString())); // kept even when empty
    EXPECT_EQ(record.noRunray, std::optional<bool>(true));

    // No add-on open: the first registered row of the table (ID photo), and
    // the body-shape level over everything.
    FakeHistoryHolder body(Kind::BodyShape);
    body.level = 2;
    // Both the add-on and its key are cleared, so nothing is left to select a holder by. Face
    // retouch was registered before ID photo and would come first if registration order counted.
    workspace->currentAddon.clear();
    workspace->currentAddonKey.clear();
    record = Inferer::inferFromActiveSettings(workspace, QStringLiteral("Any"), kEn);
    // This value comes from the ID photo holder set up earlier, which is still registered. The
    // level comes from the body-shape holder, so one record combines two holders here.
    EXPECT_EQ(record.keepClothes, std::optional<bool>(true));
    EXPECT_EQ(record.level, std::optional<int>(2));
    // The kept clothes still hide the selected template, and the added level brings no mode of its
    // own.
    EXPECT_FALSE(record.mode);
}

} // namespace
} // namespace zarvi::test
