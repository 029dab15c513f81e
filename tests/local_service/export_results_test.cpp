// The exports the service writes itself are what was asked for: the
// editor's export keeps the sent picture's size in the chosen format; the
// 4K export gives the image a 3840-pixel long edge (the other side in
// proportion) in the chosen format. The HD and 2K exports are written by
// the client; the service only counts them.
#include "tests/local_service/picture_calls.h"
#include "tools/local_service/media_files.h"

#include <QJsonArray>

using namespace zarvi::test;

namespace {

enum class Route { editorExport, export4k };

struct ExportCase {
    const char* name;
    Route route;
    const char* format; // as the client sends it
    QSize source;
    QSize expected;
    const char* realFormat; // what the bytes must be
};

void PrintTo(const ExportCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExportResults : public PictureCallsFixture, public ::testing::WithParamInterface<ExportCase> {
protected:
    // The export's file, as a client downloads it.
    Download exported(const ExportCase& c, const QByteArray& png)
    {
        if (c.route == Route::editorExport) {
            const HttpReply reply =
                postForm(QStringLiteral("file-streaming/export"),
                         {{QStringLiteral("id"), QString()}, {QStringLiteral("format"), QLatin1String(c.format)}},
                         QStringLiteral("edited.png"), png, "image/png");
            EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
            const QJsonObject file =
                reply.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("file")).toObject();
            return download(file.value(QStringLiteral("url")).toString());
        }
        const Upload uploaded = upload(QStringLiteral("upscale"), QStringLiteral("photo.png"), png);
        const QJsonObject item{{QStringLiteral("file_id"), uploaded.fileId},
                               {QStringLiteral("image_url"), uploaded.url}};
        const HttpReply reply = postJson(QStringLiteral("file-streaming/export/v2"),
                                         QJsonObject{{QStringLiteral("format"), QLatin1String(c.format)},
                                                     {QStringLiteral("data"), QJsonArray{item}}});
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        const QString resultUrl =
            resultOf(reply.body.value(QStringLiteral("process_ids")).toArray().first().toString());
        if (resultUrl.isEmpty())
            return {};
        return download(resultUrl);
    }
};

TEST_P(ExportResults, AreWrittenAtTheSizeAndInTheFormatAsked)
{
    const ExportCase& c = GetParam();
    const QImage source = quarters(c.source);
    const Download file = exported(c, encoded(source, "PNG"));
    ASSERT_EQ(file.status, 200);
    const QByteArray real(c.realFormat);
    EXPECT_EQ(signatureFormat(file.bytes), real) << "the served bytes begin " << file.bytes.left(8).toHex().data();
    EXPECT_EQ(file.contentType, QByteArrayLiteral("image/") + real);
    const auto [format, size] = readerView(file.bytes);
    EXPECT_EQ(format, real);
    EXPECT_EQ(size, c.expected) << "from " << ::testing::PrintToString(c.source);
    // The picture itself, not a stand-in of the right size: its four
    // quarters keep their colours (JPEG within its loss). A source of a few
    // pixels has no quarters to speak of.
    if (std::min(c.source.width(), c.source.height()) < 16)
        return;
    expectSameQuarters(QImage::fromData(file.bytes), source, 12);
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndFormats, ExportResults,
    ::testing::Values(ExportCase{"EditorJpg", Route::editorExport, "jpg", {640, 480}, {640, 480}, "jpeg"},
                      ExportCase{"EditorJpeg", Route::editorExport, "jpeg", {301, 199}, {301, 199}, "jpeg"},
                      ExportCase{"EditorPng", Route::editorExport, "png", {300, 500}, {300, 500}, "png"},
                      ExportCase{"EditorWebp", Route::editorExport, "webp", {200, 120}, {200, 120}, "webp"},
                      ExportCase{"FourKJpgLandscape", Route::export4k, "jpg", {640, 480}, {3840, 2880}, "jpeg"},
                      ExportCase{"FourKPngLandscape", Route::export4k, "png", {640, 480}, {3840, 2880}, "png"},
                      ExportCase{"FourKJpgPortrait", Route::export4k, "jpg", {300, 500}, {2304, 3840}, "jpeg"},
                      ExportCase{"FourKPngPortrait", Route::export4k, "png", {300, 500}, {2304, 3840}, "png"},
                      ExportCase{
                          "FourKJpgFromALargerPicture", Route::export4k, "jpg", {4000, 1000}, {3840, 960}, "jpeg"},
                      ExportCase{"FourKPngThinStripRounded", Route::export4k, "png", {1001, 3}, {3840, 12}, "png"}),
    [](const auto& info) { return std::string(info.param.name); });

class FourKExport : public PictureCallsFixture {};

// The item's file id names the original upload; its address is the image
// to export (an edited result, here a picture of another shape).
TEST_F(FourKExport, ExportsThePictureAtTheItemsAddress)
{
    const Upload original =
        upload(QStringLiteral("upscale"), QStringLiteral("photo.png"), encoded(quarters({640, 480}), "PNG"));
    const QUrl edited = zarvi::local_service::MediaFiles::of(service()).publish(
        QStringLiteral("results/edited.jpg"), encoded(quarters({500, 1000}), "JPEG"), "image/jpeg");
    const QJsonObject item{{QStringLiteral("file_id"), original.fileId},
                           {QStringLiteral("image_url"), edited.toString()}};
    const HttpReply reply = postJson(
        QStringLiteral("file-streaming/export/v2"),
        QJsonObject{{QStringLiteral("format"), QStringLiteral("jpg")}, {QStringLiteral("data"), QJsonArray{item}}});
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    const QString resultUrl = resultOf(reply.body.value(QStringLiteral("process_ids")).toArray().first().toString());
    ASSERT_FALSE(resultUrl.isEmpty());
    const Download file = download(resultUrl);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(readerView(file.bytes), qMakePair(QByteArrayLiteral("jpeg"), QSize(1920, 3840)));
}

} // namespace
