// The readers that set Qt's reader up themselves (the strip's thumbnails,
// the canvas's picture, covering decodes, the upload boxes, cached network
// pictures) hand a PNG over without its text chunks too: a small photo whose text inflates to megabytes costs an import
// no more than its pixels.
#include "common/widgets/images/network_image_source.h"
#include "common/widgets/upload/upload_images.h"
#include "features/workspace/canvas/canvas_picture_loader.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "tests/image_utils/image_test_support.h"
#include "tests/support/temp_dir.h"
#include "utils/image/covering_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

TEST(PngTextReaders, NoReaderIsHandedATextChunk)
{
    QImage plain(64, 48, QImage::Format_RGB32);
    plain.fill(qRgb(30, 120, 200));
    // 4 MB of text in a few kilobytes, after the header.
    const QByteArray text = test::pngChunk(
        "zTXt", QByteArray("Comment\0\0", 9) + qCompress(QByteArray(4 * 1024 * 1024, 'a'), 9).mid(4));
    QByteArray png = test::pngWithAfterHeader(test::encode(plain, "PNG"), text);
    ASSERT_LT(png.size(), 16 * 1024);
    {
        // Handed over whole, Qt's reader does inflate it.
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        ASSERT_FALSE(QImageReader(&buffer).read().textKeys().isEmpty());
    }
    test::TempDir folder;
    const QString path = folder.filePath(QStringLiteral("crafted.png"));
    ASSERT_TRUE(test::writeFile(path, png));

    const std::optional<QImage> thumbnail = StripThumbnailLoader::decodeNow(path, 32);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_FALSE(thumbnail->isNull());
    EXPECT_FALSE(thumbnail->textKeys().contains(QStringLiteral("Comment")));

    const QImage covering = readCovering(path, QSize(32, 24));
    EXPECT_EQ(covering.size(), QSize(32, 24));
    EXPECT_FALSE(covering.textKeys().contains(QStringLiteral("Comment")));

    const std::optional<CanvasPicture> canvas = CanvasPictureLoader::decodeNow(path, QString());
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(canvas->natural, QSize(64, 48));
    EXPECT_EQ(canvas->frame.pixel(10, 10), qRgb(30, 120, 200));
    EXPECT_FALSE(canvas->frame.textKeys().contains(QStringLiteral("Comment")));

    const QImage upload = UploadImages::decode(path, QSize(32, 24));
    EXPECT_FALSE(upload.isNull());
    EXPECT_FALSE(upload.textKeys().contains(QStringLiteral("Comment")));

    EXPECT_EQ(CachedNetworkImageSource::headerSize(path), QSize(64, 48));
    const QImage boxed = CachedNetworkImageSource::decodeForBox(path, QSize(32, 24), ImageFit::cover);
    EXPECT_FALSE(boxed.isNull());
    EXPECT_FALSE(boxed.textKeys().contains(QStringLiteral("Comment")));
}

} // namespace
} // namespace zarvi
