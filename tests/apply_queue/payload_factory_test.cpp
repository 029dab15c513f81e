// The rows Apply freezes for the queue, add-on by add-on, with small
// holders standing in for the settings holders.
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "tests/apply_queue/fake_apply_holder.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

using Kind = AddonSettingsHolderKind;
using Factory = AddonApplyPayloadFactory;

// The uuid doubles as the stem of the file name, so image("a") is a.png and the expected rows can
// name images by one letter.
ImageModelPtr image(const QString& uuid)
{
    return ImageModel::create(uuid, std::nullopt, uuid + QStringLiteral(".png"));
}

// A refused build gives an empty array instead of a dereferenced empty optional. Qt answers at(0)
// on that array with an undefined value and toObject() then gives {}, so a test that expected a
// row fails on its comparison and does not crash.
QJsonArray rowsOf(const std::optional<QJsonObject>& payload)
{
    return payload ? payload->value(QStringLiteral("data")).toArray() : QJsonArray();
}

class PayloadFactoryTest : public ::testing::Test {
protected:
    // Holders declared in a test body have already unregistered themselves by now; clearing the
    // registry keeps any other entry from reaching the next test.
    void TearDown() override { AddonSettingsHolders::clear(); }
    TempDir folder;

    // Makes a file of an exact length without writing contents, since only the size is looked at.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    QString fileOf(const QString& name, qint64 bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(bytes));
        return path;
    }
};

TEST_F(PayloadFactoryTest, UpscaleScaleIsTheChoiceWithoutItsX)
{
    FakeApplyHolder holder(Kind::Upscale);
    const struct {
        const char* choice;
        int scale;
    } cases[] = {{"4x", 4}, {"2x", 2}, {"x8", 8}, {"huge", 2}, {"", 2}};
    // One holder serves all the cases, and each build reads the scale afresh. "4x" gives 4 and
    // "x8" gives 8, so the x may stand on either side; "huge" and the empty choice hold no number
    // and fall back to 2.
    for (const auto& c : cases) {
        holder.scale = QString::fromUtf8(c.choice);
        const auto payload = Factory::buildForEnqueue(QStringLiteral("upscale"), {image("a"), image("b")});
        ASSERT_TRUE(payload) << c.choice;
        EXPECT_EQ(payload->value(QStringLiteral("addonFunction")).toString(), QStringLiteral("upscale"));
        const QJsonArray rows = rowsOf(payload);
        ASSERT_EQ(rows.size(), 2);
        // The whole object is compared, so a further key in the row would fail here as surely as a
        // wrong scale. The tag is what ties a row to its image: "a" for the first, "b" for the
        // second.
        EXPECT_EQ(rows.at(0).toObject(), (QJsonObject{{QStringLiteral("scale"), c.scale},
                                                      {QStringLiteral("_enqueue_uuid"), QStringLiteral("a")}}))
            << c.choice;
        EXPECT_EQ(rows.at(1).toObject().value(QStringLiteral("_enqueue_uuid")).toString(), QStringLiteral("b"));
    }
}

TEST_F(PayloadFactoryTest, FileSizeTextSwitchesToMegabytesAtOneMebibyte)
{
    // 1048576 is 1024 * 1024, the first size written in MB. One byte less is 1023.999 KB, which
    // rounds to 1024 KB and does not move up a unit. 511 bytes is just under half a KB and rounds
    // to 0, while 1536 is 1.5 KB and rounds to 2.
    EXPECT_EQ(Factory::fileSizeText(1048576), QStringLiteral("1.0 MB"));
    EXPECT_EQ(Factory::fileSizeText(1048575), QStringLiteral("1024 KB"));
    EXPECT_EQ(Factory::fileSizeText(1572864), QStringLiteral("1.5 MB"));
    EXPECT_EQ(Factory::fileSizeText(511), QStringLiteral("0 KB"));
    EXPECT_EQ(Factory::fileSizeText(1536), QStringLiteral("2 KB"));
}

TEST_F(PayloadFactoryTest, ReferenceMetadataReadsTheFileAndLeavesOutWhatIsUnknown)
{
    FakeApplyHolder holder(Kind::BackgroundReplace);
    // Tab 1 is the one whose rows carry the reference image; the prompt test below uses tab 2 for
    // the typed prompt, and tab 5 adds nothing.
    holder.tabIndex = 1;
    const struct {
        qint64 bytes; // -1: no file
        const char* size;
    } cases[] = {{1048576, "1.0 MB"}, {1048575, "1024 KB"}, {-1, nullptr}};
    for (const auto& c : cases) {
        // The two names differ so that the row shows which one is taken: beach.jpg is expected,
        // not working.png.
        ImageModelPtr reference = ImageModel::create(QStringLiteral("ref"), std::nullopt, QStringLiteral("working.png"),
                                                     QStringLiteral("beach.jpg"));
        // The byte count is part of the file name, so each case has a file of its own. For -1 the
        // path points into the folder at a file that was never made.
        reference->fullPath = c.bytes >= 0 ? fileOf(QStringLiteral("ref-%1.png").arg(c.bytes), c.bytes)
                                           : folder.filePath(QStringLiteral("gone.png"));
        // Only the width is set. The height stays unknown, and the checks below want its key left
        // out, not filled with a zero.
        reference->imageWidth = 640;
        holder.reference = reference;
        const QJsonObject row =
            rowsOf(Factory::buildForEnqueue(QStringLiteral("background-replace"), {image("a")})).at(0).toObject();
        // No server address yet: the metadata without the address.
        EXPECT_FALSE(row.contains(QStringLiteral("reference_image_url")));
        // The path is reported even when no file is there; only the size, which has to be read
        // from the disk, drops out.
        EXPECT_EQ(row.value(QStringLiteral("reference_image_path")).toString(), reference->fullPath);
        EXPECT_EQ(row.value(QStringLiteral("reference_image_name")).toString(), QStringLiteral("beach.jpg"));
        EXPECT_EQ(row.value(QStringLiteral("reference_image_width")).toInteger(), 640);
        EXPECT_FALSE(row.contains(QStringLiteral("reference_image_height")));
        if (c.size)
            EXPECT_EQ(row.value(QStringLiteral("reference_file_size")).toString(), QString::fromUtf8(c.size));
        else
            EXPECT_FALSE(row.contains(QStringLiteral("reference_file_size")));
    }
    // The holder still points at the reference of the last case, the one without a file, so the
    // address is added to that same image. Its surrounding spaces must be gone in the row.
    holder.reference->imageUrl = QStringLiteral("  https://cdn.test/ref.png ");
    const QJsonObject row =
        rowsOf(Factory::buildForEnqueue(QStringLiteral("background-replace"), {image("a")})).at(0).toObject();
    EXPECT_EQ(row.value(QStringLiteral("reference_image_url")).toString(), QStringLiteral("https://cdn.test/ref.png"));
}

TEST_F(PayloadFactoryTest, PromptsAreTrimmedExceptWeathersAndTemplateIdsKeepNullApart)
{
    const QString typed = QStringLiteral("  soft rain  ");
    // Each case pairs a tab and template id with the complete row. Weather sends the typed text
    // with its spaces, the others send "soft rain". Template "12" becomes the number 12. An id
    // that is no number, "t-12", gives null for weather, but for portrait "x" leaves the key out;
    // lighting gives null when no template is chosen.
    const struct {
        const char* slug;
        Kind kind;
        int tab;
        std::optional<QString> templateId;
        QJsonObject expected;
    } cases[] = {
        {"weather-effect", Kind::WeatherEffect, 1, std::nullopt, {{QStringLiteral("prompt"), typed}}},
        {"weather-effect", Kind::WeatherEffect, 0, QStringLiteral("12"), {{QStringLiteral("template_id"), 12}}},
        {"weather-effect",
         Kind::WeatherEffect,
         0,
         QStringLiteral("t-12"),
         {{QStringLiteral("template_id"), QJsonValue::Null}}},
        {"lighting-effect",
         Kind::LightingEffect,
         2,
         std::nullopt,
         {{QStringLiteral("light_position"), QStringLiteral("Top Light")},
          {QStringLiteral("no_runray"), true},
          {QStringLiteral("prompt"), QStringLiteral("soft rain")}}},
        {"lighting-effect",
         Kind::LightingEffect,
         0,
         std::nullopt,
         {{QStringLiteral("light_position"), QStringLiteral("Top Light")},
          {QStringLiteral("no_runray"), true},
          {QStringLiteral("template_id"), QJsonValue::Null}}},
        {"portrait", Kind::Portrait, 1, std::nullopt, {{QStringLiteral("prompt"), QStringLiteral("soft rain")}}},
        {"portrait", Kind::Portrait, 0, QStringLiteral("x"), {}},
        {"portrait", Kind::Portrait, 0, QStringLiteral("7"), {{QStringLiteral("template_id"), 7}}},
        {"prompt-edit", Kind::PromptEdit, 0, std::nullopt, {{QStringLiteral("prompt"), QStringLiteral("soft rain")}}},
        {"background-replace",
         Kind::BackgroundReplace,
         2,
         std::nullopt,
         {{QStringLiteral("prompt"), QStringLiteral("soft rain")}}},
        {"background-replace", Kind::BackgroundReplace, 5, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Built inside the loop so that the kind is registered for this case alone and every field
        // starts from its default.
        FakeApplyHolder holder(c.kind);
        holder.promptText = typed;
        holder.tabIndex = c.tab;
        holder.templateId = c.templateId;
        // Switched on for every case, yet expected only in the lighting rows, so the comparison
        // also shows that the flag does not leak into other add-ons.
        holder.runrayOff = true;
        QJsonObject expected = c.expected;
        expected.insert(QStringLiteral("_enqueue_uuid"), QStringLiteral("a"));
        // The uuid is passed as " a " while the expected tag is "a": the factory trims it before
        // tagging.
        const QJsonObject row =
            rowsOf(Factory::buildForEnqueue(QString::fromUtf8(c.slug), {image(" a ")})).at(0).toObject();
        EXPECT_EQ(row, expected) << c.slug << " tab " << c.tab;
        // null is a value of its own, not an absent key.
        EXPECT_EQ(row.contains(QStringLiteral("template_id")), expected.contains(QStringLiteral("template_id")))
            << c.slug;
    }
}

TEST_F(PayloadFactoryTest, RefusalsGiveNone)
{
    FakeApplyHolder removeObject(Kind::RemoveObject);
    // Both images have a mask, so the two-image case is refused for its count and not for a
    // missing mask; image "c" is the one without.
    removeObject.masked = {QStringLiteral("a"), QStringLiteral("b")};
    FakeApplyHolder inpaint(Kind::InpaintWhiteMask);
    FakeApplyHolder invalid(Kind::PromptEdit);
    invalid.valid = false;
    FakeApplyHolder house(Kind::BeautifyHouse);
    house.withinLimit = false;
    FakeApplyHolder headSwap(Kind::HeadSwap); // no reference image
    const struct {
        const char* slug;
        QList<ImageModelPtr> images;
    } cases[] = {
        {"remove-object", {image("a"), image("b")}},
        {"remove-object", {image("c")}}, // no mask
        {"inpaint-white-mask", {image("a"), image("b")}},
        {"prompt-edit", {image("a")}},
        {"beautify-house", {image("a")}},
        {"head-swap", {image("a")}},
        {"upscale", {image("a")}}, // no holder registered
        {"swapface", {image("a")}},
        {"style_transfer", {image("a")}},
        {"Upscale", {image("a")}},
        {"reflected-glass", {}},
    };
    // The image count is printed with the slug because remove-object occurs twice in the table,
    // once with two images and once with one.
    for (const auto& c : cases)
        EXPECT_FALSE(Factory::buildForEnqueue(QString::fromUtf8(c.slug), c.images)) << c.slug << " " << c.images.size();
}

TEST_F(PayloadFactoryTest, TwoImageMaskToolIsRefusedBeforeTheHolderIsAsked)
{
    // No holder registered at all: the image count alone refuses, the same way.
    EXPECT_FALSE(Factory::buildForEnqueue(QStringLiteral("remove-object"), {image("a"), image("b")}));
    // With a holder, a mask and a single image the same slug is accepted, which shows that the
    // refusal above came from the conditions and not from the slug.
    FakeApplyHolder removeObject(Kind::RemoveObject);
    removeObject.masked = {QStringLiteral("a")};
    const auto one = Factory::buildForEnqueue(QStringLiteral("remove-object"), {image("a")});
    ASSERT_TRUE(one);
    // The row holds nothing but the tag; the mask is a condition for building and leaves no key of
    // its own.
    EXPECT_EQ(rowsOf(one), (QJsonArray{QJsonObject{{QStringLiteral("_enqueue_uuid"), QStringLiteral("a")}}}));
}

TEST_F(PayloadFactoryTest, AddonsWithoutOptionsTagEachImageAndBlankUuidsStayUntagged)
{
    // No holder is registered here, and the build still succeeds: these add-ons need none.
    for (const char* slug : {"reflected-glass", "add-detail"}) {
        const QJsonArray rows =
            rowsOf(Factory::buildForEnqueue(QString::fromUtf8(slug), {image("a"), image("  "), image("c")}));
        // The blank uuid trims to nothing, so its row is an empty object. It keeps its place
        // between the other two, which leaves one row per image in the order of the images.
        EXPECT_EQ(rows, (QJsonArray{QJsonObject{{QStringLiteral("_enqueue_uuid"), QStringLiteral("a")}}, QJsonObject{},
                                    QJsonObject{{QStringLiteral("_enqueue_uuid"), QStringLiteral("c")}}}))
            << slug;
    }
}

TEST_F(PayloadFactoryTest, AliasesAreKeptAndItemOptionsAreAskedOncePerImageOrOnce)
{
    // The count separates two ways of building: 3 means the options are built anew for each of the
    // three images, 1 means one set is built and shared by all the rows.
    const struct {
        const char* slug;
        Kind kind;
        int calls; // for three images
    } cases[] = {
        {"visual_effect", Kind::VisualEffect, 3}, {"body_shape", Kind::BodyShape, 3},
        {"head_swap", Kind::HeadSwap, 3},         {"skin_retouch", Kind::SkinRetouch, 3},
        {"id-photo", Kind::IDPhoto, 1},           {"restore-colorize", Kind::RestoreColorize, 1},
    };
    for (const auto& c : cases) {
        // A new holder for each case starts the call counter at zero again.
        FakeApplyHolder holder(c.kind);
        // Head swap is refused without a reference image, so one is set for every case.
        holder.reference = ImageModel::create(QStringLiteral("ref"));
        holder.itemOptions = {{QStringLiteral("level"), 3}};
        const auto payload = Factory::buildForEnqueue(QString::fromUtf8(c.slug), {image("a"), image("b"), image("c")});
        ASSERT_TRUE(payload) << c.slug;
        // The payload keeps the slug as it was given, underscore included: "head_swap" does not
        // turn into "head-swap".
        EXPECT_EQ(payload->value(QStringLiteral("addonFunction")).toString(), QString::fromUtf8(c.slug));
        EXPECT_EQ(holder.itemOptionCalls, c.calls) << c.slug;
        // The option must be in each row even where it was asked for just once.
        for (const QJsonValue& row : rowsOf(payload))
            EXPECT_EQ(row.toObject().value(QStringLiteral("level")).toInt(), 3) << c.slug;
    }
}

} // namespace
} // namespace zarvi::test
