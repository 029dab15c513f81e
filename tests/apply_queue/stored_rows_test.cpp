// The rows stored at Apply turned back into request rows for the images as
// they are at submission.
#include "features/workspace/apply_queue/addon_local_queue_submit_service.h"
#include "tests/apply_queue/fake_apply_holder.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

using Service = AddonLocalQueueSubmitService;
using Kind = AddonSettingsHolderKind;

// Makes an image with both server fields set. Cases that need an image without a file id call
// ImageModel::create with the uuid alone instead.
ImageModelPtr uploaded(const QString& uuid, const QString& fileId, const QString& url)
{
    ImageModelPtr image = ImageModel::create(uuid, fileId);
    image->imageUrl = url;
    return image;
}

// Wraps rows in the stored shape that the service reads: the slug under addonFunction and the list
// under data.
QJsonObject payloadOf(const QString& slug, const QJsonArray& rows)
{
    return {{QStringLiteral("addonFunction"), slug}, {QStringLiteral("data"), rows}};
}

// Besides the face, the person gets a body part with the fixed box 0, 0, 9, 9. The expected lists
// below hold face boxes alone, so a body box taken by mistake makes the comparison fail.
Person personWithFace(const QString& id, QList<double> box)
{
    Person person;
    person.id = id;
    person.cropParts = {CropPart{QStringLiteral("face"), box, id}, CropPart{QStringLiteral("body"), {0, 0, 9, 9}, id}};
    return person;
}

class StoredRowsTest : public ::testing::Test {
protected:
    // The holders sit behind static calls and would outlast a test. Clearing them keeps one test's
    // chosen persons from deciding the boxes of the next.
    void TearDown() override { AddonSettingsHolders::clear(); }
};

// Each case lacks one thing that the rebuild needs. The answer must then be an empty optional for
// the whole request, not a shorter list of rows.
TEST_F(StoredRowsTest, GapsGiveNone)
{
    const QJsonObject row{{QStringLiteral("_enqueue_uuid"), QStringLiteral("a")}, {QStringLiteral("scale"), 4}};
    const ImageModelPtr ready = uploaded(QStringLiteral("a"), QStringLiteral("f1"), QStringLiteral("https://cdn/f1"));
    const ImageModelPtr noFileId = ImageModel::create(QStringLiteral("a"));
    // Three blanks count as no file id, although the string is not empty and the uuid matches the
    // row.
    const ImageModelPtr blankFileId = uploaded(QStringLiteral("a"), QStringLiteral("   "), QStringLiteral("u"));
    // Neither the uuid b nor the file id f2 occurs in the row. Paired with the image that does
    // match, it shows that one image without a row fails the whole set.
    const ImageModelPtr other = uploaded(QStringLiteral("b"), QStringLiteral("f2"), QStringLiteral("u"));
    const struct {
        const char* name;
        QList<ImageModelPtr> images;
        QJsonObject payload;
    } cases[] = {
        {"no data", {ready}, QJsonObject{{QStringLiteral("addonFunction"), QStringLiteral("upscale")}}},
        {"empty data", {ready}, payloadOf(QStringLiteral("upscale"), {})},
        {"data not a list", {ready}, QJsonObject{{QStringLiteral("data"), row}}},
        {"no file id", {noFileId}, payloadOf(QStringLiteral("upscale"), {row})},
        {"blank file id", {blankFileId}, payloadOf(QStringLiteral("upscale"), {row})},
        {"one image without a row", {ready, other}, payloadOf(QStringLiteral("upscale"), {row})},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Service::_queueDataFromStoredPayload(c.images, c.payload)) << c.name;
}

TEST_F(StoredRowsTest, RowsFoundByUuidTakeTheImagesCurrentServerFields)
{
    const ImageModelPtr image =
        uploaded(QStringLiteral("a"), QStringLiteral("f-new"), QStringLiteral("https://cdn/new"));
    // The list begins with a string, which has to be skipped and not end the search. The row's
    // uuid is stored with blanks around it and still matches the image's plain a.
    const QJsonObject payload = payloadOf(
        QStringLiteral("upscale"),
        {QStringLiteral("not a row"), QJsonObject{{QStringLiteral("_enqueue_uuid"), QStringLiteral(" a ")},
                                                  {QStringLiteral("scale"), 4},
                                                  {QStringLiteral("file_id"), QStringLiteral("f-old")},
                                                  {QStringLiteral("image_url"), QStringLiteral("https://cdn/old")},
                                                  {QStringLiteral("template_id"), QJsonValue::Null}}});
    // Kept for the last check: the rows are rebuilt on copies, so the stored payload can be used
    // again unchanged.
    const QJsonObject before = payload;
    const auto rows = Service::_queueDataFromStoredPayload({image}, payload);
    ASSERT_TRUE(rows);
    // The private uuid key is gone, the file id and address are the image's present ones, and the
    // null template stays as an explicit null instead of being dropped.
    EXPECT_EQ(*rows, (QList<QJsonObject>{{{QStringLiteral("scale"), 4},
                                          {QStringLiteral("file_id"), QStringLiteral("f-new")},
                                          {QStringLiteral("image_url"), QStringLiteral("https://cdn/new")},
                                          {QStringLiteral("template_id"), QJsonValue::Null}}}));
    EXPECT_EQ(payload, before);
}

TEST_F(StoredRowsTest, FileIdsMatchTrimmedAndFirst)
{
    const ImageModelPtr image = uploaded(QStringLiteral("a"), QStringLiteral("f1"), QString());
    // Both rows fit the image: the first by uuid with scale 2, the second by file id with scale 8
    // once the trailing blanks are trimmed. A result of 8 means that the file id is tried before
    // the uuid, even when the uuid row comes earlier in the list.
    const QJsonObject payload =
        payloadOf(QStringLiteral("upscale"),
                  {QJsonObject{{QStringLiteral("_enqueue_uuid"), QStringLiteral("a")}, {QStringLiteral("scale"), 2}},
                   QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f1  ")}, {QStringLiteral("scale"), 8}}});
    const auto rows = Service::_queueDataFromStoredPayload({image}, payload);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->at(0).value(QStringLiteral("scale")).toInt(), 8);
    // A blank server address is not written.
    EXPECT_FALSE(rows->at(0).contains(QStringLiteral("image_url")));
}

TEST_F(StoredRowsTest, FaceSwapRowKeepsItsTargetAndGetsTheSourceFromTheImage)
{
    const ImageModelPtr image = uploaded(QStringLiteral("a"), QStringLiteral("f1"), QStringLiteral("https://cdn/f1"));
    const QJsonObject target{{QStringLiteral("file_id"), QStringLiteral("t1")}};
    // The row has neither a uuid nor a file id at its top level, so it can be found only through
    // the file id inside source_image.
    const QJsonObject payload = payloadOf(
        QStringLiteral("swapface"),
        {QJsonObject{{QStringLiteral("source_image"), QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f1")},
                                                                  {QStringLiteral("ids"), QJsonArray{1, 2}}}},
                     {QStringLiteral("target_image"), target}}});
    const auto rows = Service::_queueDataFromStoredPayload({image}, payload);
    ASSERT_TRUE(rows);
    const QJsonObject source = rows->at(0).value(QStringLiteral("source_image")).toObject();
    // The image's address is added to the source under original_file, while the stored ids stay as
    // they were.
    EXPECT_EQ(source, (QJsonObject{{QStringLiteral("file_id"), QStringLiteral("f1")},
                                   {QStringLiteral("ids"), QJsonArray{1, 2}},
                                   {QStringLiteral("original_file"), QStringLiteral("https://cdn/f1")}}));
    EXPECT_EQ(rows->at(0).value(QStringLiteral("target_image")).toObject(), target);
    // In this row shape the file id belongs inside source_image; a copy at the top level must not
    // appear.
    EXPECT_FALSE(rows->at(0).contains(QStringLiteral("file_id")));
}

TEST_F(StoredRowsTest, RetouchRowsCarryTheFaceBoxesOfTheChosenPersons)
{
    ImageModelPtr image = uploaded(QStringLiteral("a"), QStringLiteral("f1"), QStringLiteral("u"));
    image->persons = {personWithFace(QStringLiteral("p1"), {1, 2, 3, 4}),
                      personWithFace(QStringLiteral("p2"), {5, 6, 7, 8})};
    // The stored row holds no boxes, so whatever appears under xyxy was worked out from the
    // image's persons at submission.
    const QJsonArray stored{QJsonObject{{QStringLiteral("_enqueue_uuid"), QStringLiteral("a")}}};
    // Returns the xyxy value of the first row. It is Undefined when there are no rows and also
    // when the row has no such key, which differs from an empty list.
    const auto boxesFor = [&](const QString& slug) {
        const auto rows = Service::_queueDataFromStoredPayload({image}, payloadOf(slug, stored));
        return rows ? rows->at(0).value(QStringLiteral("xyxy")) : QJsonValue(QJsonValue::Undefined);
    };
    const QJsonArray both{QJsonArray{1, 2, 3, 4}, QJsonArray{5, 6, 7, 8}};
    // No holder: every person's faces.
    EXPECT_EQ(boxesFor(QStringLiteral("face-retouch")), QJsonValue(both));
    // The boxes depend on the slug: the same image and row give none for an add-on that does not
    // retouch faces.
    EXPECT_EQ(boxesFor(QStringLiteral("upscale")), QJsonValue(QJsonValue::Undefined));
    {
        // The holders live only inside this block, so the checks after it again run without any
        // choice of persons.
        FakeApplyHolder face(Kind::FaceRetouch);
        // Choices are kept under the image's uuid. Only p2 is chosen for image a, so the box 1, 2,
        // 3, 4 of p1 must disappear from the result.
        face.chosenPersons.insert(QStringLiteral("a"), {QStringLiteral("p2")});
        EXPECT_EQ(boxesFor(QStringLiteral("face_retouch")), QJsonValue(QJsonArray{QJsonArray{5, 6, 7, 8}}));
        // The makeup slug falls back to the face holder while its own is missing.
        EXPECT_EQ(boxesFor(QStringLiteral("makeup-retouch")), QJsonValue(QJsonArray{QJsonArray{5, 6, 7, 8}}));
        FakeApplyHolder makeup(Kind::MakeupRetouch); // nothing chosen
        // A makeup holder that exists is decisive even when nothing is chosen in it. The result is
        // an empty list, neither p2 from the face holder nor the faces of everybody.
        EXPECT_EQ(boxesFor(QStringLiteral("makeup_retouch")), QJsonValue(QJsonArray{}));
    }
    image->persons = {personWithFace(QStringLiteral("p1"), {1, 2, 3, 4})};
    EXPECT_EQ(boxesFor(QStringLiteral("face-retouch")), QJsonValue(QJsonArray{QJsonArray{1, 2, 3, 4}}));
    image->persons.clear();
    // An image without persons still gets the key, with an empty list as its value.
    EXPECT_EQ(boxesFor(QStringLiteral("face-retouch")), QJsonValue(QJsonArray{}));
}

TEST_F(StoredRowsTest, RemoveObjectUsesItsStoredRowOnlyWithAnAddress)
{
    const ImageModelPtr image = uploaded(QStringLiteral("a"), QStringLiteral("f1"), QStringLiteral("u"));
    // The stored address points to a picture made for this request, not to the image's own address
    // u, so it must not be refreshed from the image as the other rows are.
    const QJsonObject withUrl{{QStringLiteral("_enqueue_uuid"), QStringLiteral("a")},
                              {QStringLiteral("image_url"), QStringLiteral("https://cdn/mask-composite.png")}};
    const auto rows = Service::_queueDataFromStoredPayloadRemoveObject(
        {image}, payloadOf(QStringLiteral("remove-object"), {withUrl}));
    ASSERT_TRUE(rows);
    // Only the uuid key is taken away. The image's file id f1 is not added either.
    EXPECT_EQ(*rows,
              (QList<QJsonObject>{{{QStringLiteral("image_url"), QStringLiteral("https://cdn/mask-composite.png")}}}));
    // The image has an address of its own, but it does not stand in for the one missing from the
    // row.
    const QJsonObject bare{{QStringLiteral("_enqueue_uuid"), QStringLiteral("a")}};
    EXPECT_FALSE(
        Service::_queueDataFromStoredPayloadRemoveObject({image}, payloadOf(QStringLiteral("remove-object"), {bare})));
    // This path takes a single image: two are refused even though the row would match both.
    EXPECT_FALSE(Service::_queueDataFromStoredPayloadRemoveObject(
        {image, image}, payloadOf(QStringLiteral("remove-object"), {withUrl})));
}

// Each check looks at one finished row and tells whether it asks for any work. The table pairs a
// check with a row and the answer expected.
TEST_F(StoredRowsTest, FinishedRowChecks)
{
    using Check = bool (*)(const QJsonObject&);
    // A template id must be a whole number within 64 bits: 3 passes, while 2.5 fails, and so does
    // 1e19, which is above the limit of about 9.22e18. Zero is a valid id, as the makeup case
    // shows. Texts are judged after trimming, and a flag counts only when it is true.
    const struct {
        const char* name;
        Check check;
        QJsonObject row;
        bool passes;
    } cases[] = {
        {"background: integer template", &Service::hasBackgroundMode, {{QStringLiteral("template_id"), 3}}, true},
        {"background: template beyond 64 bits",
         &Service::hasBackgroundMode,
         {{QStringLiteral("template_id"), 1e19}},
         false},
        {"background: template far beyond 64 bits",
         &Service::hasBackgroundMode,
         {{QStringLiteral("template_id"), -1e300}},
         false},
        {"background: template with a fraction",
         &Service::hasBackgroundMode,
         {{QStringLiteral("template_id"), 2.5}},
         false},
        {"background: null template",
         &Service::hasBackgroundMode,
         {{QStringLiteral("template_id"), QJsonValue::Null}},
         false},
        {"background: blank prompt",
         &Service::hasBackgroundMode,
         {{QStringLiteral("prompt"), QStringLiteral("  ")}},
         false},
        {"background: reference",
         &Service::hasBackgroundMode,
         {{QStringLiteral("reference_image_url"), QStringLiteral("u")}},
         true},
        {"face: template map",
         &Service::hasFaceRetouchMode,
         {{QStringLiteral("template"), QJsonObject{{QStringLiteral("id"), 1}}}},
         true},
        {"face: empty ids", &Service::hasFaceRetouchMode, {{QStringLiteral("template_ids"), QJsonArray{}}}, false},
        {"face: prompt", &Service::hasFaceRetouchMode, {{QStringLiteral("prompt"), QStringLiteral("smile")}}, true},
        {"makeup: template", &Service::hasMakeupRetouchMode, {{QStringLiteral("template_id"), 0}}, true},
        {"makeup: nothing", &Service::hasMakeupRetouchMode, {{QStringLiteral("level"), 2}}, false},
        {"skin: flag", &Service::hasSkinRetouchMode, {{QStringLiteral("skin_tone"), true}}, true},
        {"skin: flag off", &Service::hasSkinRetouchMode, {{QStringLiteral("smooth_skin"), false}}, false},
        {"head swap: reference",
         &Service::hasHeadSwapMode,
         {{QStringLiteral("reference_image_url"), QStringLiteral(" u ")}},
         true},
        {"head swap: blank",
         &Service::hasHeadSwapMode,
         {{QStringLiteral("reference_image_url"), QStringLiteral(" ")}},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.check(c.row), c.passes) << c.name;
}

// A file id given as a number is matched by its text: a whole one as an
// integer, one beyond 64 bits as the number it is.
TEST_F(StoredRowsTest, RowsAreFoundByNumericFileIds)
{
    // The value n marks which row was found. The third row carries its file id inside
    // source_image, so the lookup has to search there too.
    const QJsonArray rows{QJsonObject{{QStringLiteral("file_id"), 1e19}, {QStringLiteral("n"), 1}},
                          QJsonObject{{QStringLiteral("file_id"), -9223372036854775808.0}, {QStringLiteral("n"), 2}},
                          QJsonObject{{QStringLiteral("source_image"), QJsonObject{{QStringLiteral("file_id"), 42.0}}},
                                      {QStringLiteral("n"), 3}}};
    // The last case is the same quantity as 1e19 but written out in full. The comparison is
    // between texts, and the row's number reads 1e+19, so nothing is found. The value 42.0 is
    // whole and reads 42, without a decimal point.
    const struct {
        const char* fileId;
        std::optional<int> row;
    } cases[] = {{"1e+19", 1}, {"-9223372036854775808", 2}, {"42", 3}, {"10000000000000000000", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileId);
        const std::optional<QJsonObject> found = Service::findRowByFileId(rows, QString::fromLatin1(c.fileId));
        ASSERT_EQ(found.has_value(), c.row.has_value());
        // When no row is expected, both sides fall back to 0, so this line holds for the missing
        // case as well.
        EXPECT_EQ(found.value_or(QJsonObject{}).value(QStringLiteral("n")).toInt(), c.row.value_or(0));
    }
}

} // namespace
} // namespace zarvi::test
