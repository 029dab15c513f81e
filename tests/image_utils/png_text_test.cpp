// A PNG's text chunks never reach the decoder, and a size is read from the
// header alone: a small file whose text inflates to megabytes, or whose
// chunk claims 2 GB, costs no more to open than its pixels.
#include "tests/image_utils/image_test_support.h"
#include "utils/image/image_pixels.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <gtest/gtest.h>
#include <vector>

using namespace zarvi;

namespace {

// 4 × 3, a colour of its own in every pixel.
QImage picture()
{
    QImage image(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(60 * x, 80 * y, 200 - 10 * (x + y)));
    return image;
}

QByteArray plainPng()
{
    return test::encode(picture(), "PNG");
}

// The zlib stream of `bytes` equal bytes: a few kilobytes that inflate to
// `bytes`.
QByteArray deflated(int bytes)
{
    return qCompress(QByteArray(bytes, 'a'), 9).mid(4); // without Qt's length prefix
}

// 4 MB of text: less than libpng's own bound for one text (8 MB), so a
// reader that is handed the chunk inflates it whole.
constexpr int kInflated = 4 * 1024 * 1024;

QByteArray zTxt()
{
    return test::pngChunk("zTXt", QByteArray("Comment\0\0", 9) + deflated(kInflated));
}

QByteArray compressedITxt()
{
    // Keyword, compressed with zlib, language, translated keyword, text.
    const QByteArray head =
        QByteArray("Description") + '\0' + '\1' + '\0' + "vi" + '\0' + "M\xc3\xb4 t\xe1\xba\xa3" + '\0';
    return test::pngChunk("iTXt", head + deflated(kInflated));
}

QByteArray tExt()
{
    return test::pngChunk("tEXt", QByteArray("Title\0a title", 13));
}

// A chunk claiming 0x7F7F0127 bytes with a few hundred after it: libpng
// zeroes a buffer of the claimed length before it finds the file too short.
QByteArray claiming(const char* type)
{
    return test::pngChunk(type, QByteArray("Comment\0\0", 9) + deflated(600000), 0x7F7F0127);
}

// What Qt's reader makes of `bytes` handed to it whole.
QImage readWhole(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

// Every pixel, row by row.
std::vector<QRgb> pixels(const QImage& image)
{
    std::vector<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.push_back(image.pixel(x, y));
    return out;
}

void expectPicture(const QImage& decoded)
{
    ASSERT_EQ(decoded.size(), QSize(4, 3));
    EXPECT_EQ(pixels(decoded), pixels(picture()));
    EXPECT_EQ(decoded.textKeys().join(',').toStdString(), "") << "the decoder was handed a text chunk";
}

class PngText : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = files.filePath(QStringLiteral("p%1.png").arg(++m_written));
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }
    // Every decode of `bytes` there is: from a file, from memory, and from a
    // file at a smaller bound (as the plain picture is).
    void expectEveryDecode(const QByteArray& bytes)
    {
        const QString path = write(bytes);
        expectPicture(image_pixels::decodeFile(path));
        expectPicture(image_pixels::decodeBytes(bytes));
        const QImage scaled = image_pixels::decodeFileAtLeast(path, QSize(2, 2));
        EXPECT_EQ(scaled.textKeys().join(',').toStdString(), "");
        const QImage plainScaled = image_pixels::decodeFileAtLeast(write(plainPng()), QSize(2, 2));
        ASSERT_EQ(scaled.size(), plainScaled.size());
        EXPECT_LT(scaled.width(), 4);
        EXPECT_EQ(pixels(scaled), pixels(plainScaled));
    }
    test::TempDir files;

private:
    int m_written = 0;
};

TEST_F(PngText, ThePixelsDecodeAndNoTextChunkReachesTheDecoder)
{
    const struct {
        const char* what;
        QByteArray png;
    } cases[] = {
        {"zTXt after the header", test::pngWithAfterHeader(plainPng(), zTxt())},
        {"compressed iTXt after the header", test::pngWithAfterHeader(plainPng(), compressedITxt())},
        {"zTXt after the pixels", test::pngWithBeforeEnd(plainPng(), zTxt())},
        {"every kind, both sides",
         test::pngWithBeforeEnd(test::pngWithAfterHeader(plainPng(), tExt() + zTxt()), compressedITxt() + tExt())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.png.size(), 16 * 1024);
        // Handed over whole, each text is inflated: the file is what it claims.
        const QImage whole = readWhole(c.png);
        ASSERT_FALSE(whole.textKeys().isEmpty());
        for (const QString& key : whole.textKeys()) {
            if (key != QLatin1String("Title")) {
                EXPECT_EQ(whole.text(key).size(), kInflated) << key.toStdString();
            }
        }
        expectEveryDecode(c.png);
    }
    // A PNG without text is decoded as it always was.
    expectEveryDecode(plainPng());
}

// A chunk that runs past the end of the file can never be read whole: the
// pixels before it still decode.
TEST_F(PngText, AChunkClaimingMoreThanTheFileHoldsEndsItAfterThePixels)
{
    for (const char* type : {"zTXt", "sPLT"}) {
        SCOPED_TRACE(type);
        const QByteArray png = plainPng();
        const QByteArray cut = png.left(png.size() - 12) + claiming(type); // its IEND swallowed
        ASSERT_LT(cut.size(), 1024);
        expectEveryDecode(cut);
    }
}

TEST_F(PngText, TheSizeIsReadFromTheHeaderAlone)
{
    const QByteArray png = plainPng();
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"plain", png},
        {"text after the header", test::pngWithAfterHeader(png, zTxt() + compressedITxt())},
        {"a text chunk claiming 2 GB after the header", test::pngWithAfterHeader(png, claiming("zTXt"))},
        {"nothing after the header", png.left(8 + 12 + 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image_pixels::headerSize(write(c.bytes)), QSize(4, 3));
    }
    EXPECT_EQ(image_pixels::headerSize(write(png.left(20))), std::nullopt);
    QByteArray noHeader = png;
    noHeader.replace(12, 4, "IHDX");
    EXPECT_EQ(image_pixels::headerSize(write(noHeader)), std::nullopt);
    QByteArray empty = png;
    qToBigEndian<quint32>(0, empty.data() + 16); // no columns
    EXPECT_EQ(image_pixels::headerSize(write(empty)), std::nullopt);
}

} // namespace
