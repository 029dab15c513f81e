// The upscale add-on's result is the uploaded picture enlarged exactly by
// the scale its row asks for; the other add-ons keep the uploaded size.
#include "tests/local_service/picture_calls.h"

using namespace zarvi::test;

namespace {

// One upload and the enlargement asked for. The name becomes part of the test's name, so it must
// be unique and hold nothing but letters, digits and underscores.
struct UpscaleCase {
    const char* name;
    int scale;
    QSize upload;
    // The client sends null for an image the service has no id of; the
    // service then knows the upload by its address.
    bool withFileId;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UpscaleCase; without it a failing parameter is printed as raw bytes.
void PrintTo(const UpscaleCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpscaleResults : public PictureCallsFixture, public ::testing::WithParamInterface<UpscaleCase> {};

TEST_P(UpscaleResults, AreTheUploadEnlargedByTheScale)
{
    const UpscaleCase& c = GetParam();
    const QImage picture = quarters(c.upload);
    const Upload uploaded = upload(QStringLiteral("upscale"), QStringLiteral("photo.png"), encoded(picture, "PNG"));
    // Without an id the rows with and without file_id would no longer differ in a useful way, so
    // the test stops here.
    ASSERT_FALSE(uploaded.fileId.isEmpty());
    // A withheld file_id is sent as an explicit JSON null; the key stays in the row.
    const QJsonObject row{{QStringLiteral("image_url"), uploaded.url},
                          {QStringLiteral("scale"), c.scale},
                          {QStringLiteral("file_id"), c.withFileId ? QJsonValue(uploaded.fileId) : QJsonValue()}};
    const Download result = runOneRow(QStringLiteral("upscale"), row);
    ASSERT_EQ(result.status, 200);
    // The declared type and the bytes are checked separately, so a right header over wrong bytes
    // fails, and so does the reverse.
    EXPECT_EQ(result.contentType, QByteArrayLiteral("image/png"));
    EXPECT_EQ(signatureFormat(result.bytes), QByteArrayLiteral("png"));
    const auto [format, size] = readerView(result.bytes);
    EXPECT_EQ(format, QByteArrayLiteral("png"));
    // Both sides are multiplied by a whole number, so nothing is rounded: 123x457 at 4 must give
    // 492x1828, and one pixel off fails.
    EXPECT_EQ(size, c.upload * c.scale) << "the upload is " << ::testing::PrintToString(c.upload);
    expectSameQuarters(QImage::fromData(result.bytes), picture, 2);
}

INSTANTIATE_TEST_SUITE_P(Scales, UpscaleResults,
                         ::testing::Values(UpscaleCase{"TwiceLandscape", 2, {640, 480}, true},
                                           UpscaleCase{"FourTimesLandscape", 4, {300, 200}, true},
                                           UpscaleCase{"FourTimesOddPortrait", 4, {123, 457}, true},
                                           UpscaleCase{"TwiceWithoutFileId", 2, {250, 170}, false},
                                           UpscaleCase{"FourTimesWithoutFileId", 4, {97, 61}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class OtherAddonResults : public PictureCallsFixture {};

TEST_F(OtherAddonResults, KeepTheUploadSize)
{
    const QSize uploadSize(333, 222);
    const Upload uploaded =
        upload(QStringLiteral("prompt-edit"), QStringLiteral("photo.png"), encoded(quarters(uploadSize), "PNG"));
    const QJsonObject row{{QStringLiteral("image_url"), uploaded.url},
                          {QStringLiteral("file_id"), uploaded.fileId},
                          {QStringLiteral("prompt"), QStringLiteral("a brighter sky")}};
    const Download result = runOneRow(QStringLiteral("prompt-edit"), row);
    ASSERT_EQ(result.status, 200);
    // Comparing the pair checks format and size at once; 333 and 222 differ, so swapped sides fail
    // too.
    EXPECT_EQ(readerView(result.bytes), qMakePair(QByteArrayLiteral("png"), uploadSize));
}

} // namespace
