/*
 * Takes picture bytes through an export: decode refuses oversized pictures and yields 8-bit
 * pixels, resizeIfNeeded brings the long edge down to the cap, and encodeByFormat writes PNG or
 * JPEG. Colour pixels stay in OpenCV's blue, green, red order, with straight alpha as the fourth
 * channel between the steps. Codec errors are rethrown as DecodeError or EncodeError, so a caller
 * can deal with this namespace's own types.
 */
#include "utils/image/export_image.h"

#include "utils/image/image_codecs.h"
#include "utils/image/png_encoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <climits>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace zarvi::export_image {
namespace {

bool isJpeg(const QByteArray& bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

// The size the header gives, nothing decoded; an empty size when the reader
// cannot tell.
QSize headerSize(const QByteArray& bytes)
{
    // A PNG's size is the first chunk's; Qt's reader would want more of the file.
    if (isPng(bytes) && bytes.size() >= 24 && bytes.mid(12, 4) == "IHDR")
        return QSize(int(std::min<quint32>(qFromBigEndian<quint32>(bytes.constData() + 16), INT_MAX)),
                     int(std::min<quint32>(qFromBigEndian<quint32>(bytes.constData() + 20), INT_MAX)));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return reader.size();
}

void refuseLarge(qint64 width, qint64 height)
{
    // The product is taken in 64 bits: even two sides of INT_MAX, the most headerSize can give,
    // come to about 4.6e18 and fit. 20000 x 10000 is exactly the limit and passes.
    if (width * height > kMaxPixels)
        throw DecodeError("The picture has more pixels than an export takes");
}

cv::Mat toEightBit(cv::Mat image)
{
    if (image.depth() == CV_8U)
        return image;
    cv::Mat converted;
    // 65535 / 257 is 255, so 16-bit values map onto the whole 8-bit range; floats are taken as 0
    // to 1. Other depths keep their numbers, and convertTo clips what falls outside 0 to 255.
    const double scale = image.depth() == CV_16U ? 1.0 / 257.0 : (image.depth() == CV_32F ? 255.0 : 1.0);
    image.convertTo(converted, CV_8U, scale);
    return converted;
}

cv::Mat overWhite(const cv::Mat& bgra)
{
    cv::Mat bgr(bgra.rows, bgra.cols, CV_8UC3);
    for (int y = 0; y < bgra.rows; ++y) {
        const uchar* in = bgra.ptr<uchar>(y);
        uchar* out = bgr.ptr<uchar>(y);
        for (int x = 0; x < bgra.cols; ++x, in += 4, out += 3) {
            const int a = in[3];
            // Adding 127 before the division rounds to the nearest value instead of down: a
            // channel of 10 at alpha 100 gives (1000 + 39525 + 127) / 255 = 159, where plain
            // division would give 158.
            for (int c = 0; c < 3; ++c)
                out[c] = uchar((in[c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return bgr;
}

} // namespace

bool isPng(const QByteArray& bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.startsWith(signature);
}

QString extensionByContent(const QByteArray& bytes)
{
    if (isPng(bytes))
        return QStringLiteral("png");
    if (bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return QStringLiteral("jpg");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    // The explicit length keeps the zero byte in the signature; read as a plain C string, the
    // first one would end before it.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("tif");
    return {};
}

cv::Mat decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        throw DecodeError("No picture bytes");
    const QSize header = headerSize(bytes);
    if (header.isValid())
        refuseLarge(header.width(), header.height());
    // Wraps the bytes without copying them, so they must outlive raw; the cast is there because
    // cv::Mat takes no const data.
    const cv::Mat raw(1, int(bytes.size()), CV_8U, const_cast<char*>(bytes.constData()));
    cv::Mat image;
    try {
        // A JPEG has no transparency: the colour decode applies its
        // orientation. Other formats keep their channels.
        image = image_codecs::decode(raw, isJpeg(bytes) ? cv::IMREAD_COLOR : cv::IMREAD_UNCHANGED);
    } catch (const image_codecs::CodecError& e) {
        throw DecodeError(e.what());
    }
    if (image.empty())
        throw DecodeError("The bytes are no picture");
    // Checked again on the decoded pixels, for bytes whose header gave no size or a different one.
    refuseLarge(image.cols, image.rows);
    image = toEightBit(image);
    if (image.channels() == 2) {
        cv::Mat bgra;
        cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA); // grey with alpha is not decoded so; kept defensive
        image = bgra;
    }
    return image;
}

QSize scaledSize(QSize size, int cap)
{
    const int longEdge = std::max(size.width(), size.height());
    // A cap of zero or less means no limit.
    if (cap <= 0 || longEdge <= cap)
        return size;
    const double factor = double(cap) / double(longEdge);
    // 6000 x 4000 at cap 2048 becomes 2048 x 1365. 5000 x 1 at cap 1000 would round to a height of
    // 0 and is held at 1.
    const auto side = [factor](int value) { return std::max(1, int(std::lround(double(value) * factor))); };
    return {side(size.width()), side(size.height())};
}

cv::Mat resizeIfNeeded(const cv::Mat& image, int cap)
{
    const QSize target = scaledSize(QSize(image.cols, image.rows), cap);
    // The matrix returned here shares its pixels with the caller's, so writing into one changes
    // the other.
    if (target == QSize(image.cols, image.rows))
        return image;
    const cv::Size size(target.width(), target.height());
    cv::Mat resized;
    if (image.channels() != 4) {
        cv::resize(image, resized, size, 0, 0, cv::INTER_AREA);
        return resized;
    }
    // Averaged premultiplied, so the colour of transparent pixels never
    // bleeds into the visible edge.
    cv::Mat premultiplied;
    // The conversion is named for RGBA but treats only the fourth channel differently, so it fits
    // BGRA as well.
    cv::cvtColor(image, premultiplied, cv::COLOR_RGBA2mRGBA);
    cv::resize(premultiplied, resized, size, 0, 0, cv::INTER_AREA);
    cv::Mat straight;
    cv::cvtColor(resized, straight, cv::COLOR_mRGBA2RGBA);
    return straight;
}

QByteArray encodeByFormat(const cv::Mat& image, const QString& format)
{
    if (format == QLatin1String("png")) {
        try {
            return png_encoder::encode(image, {kPngCompressionLevel, png_encoder::RowFilter::paeth});
        } catch (const png_encoder::EncodeError& e) {
            throw EncodeError(e.what());
        }
    }
    // Without alpha this is a second handle on the same pixels, not a copy.
    const cv::Mat opaque = image.channels() == 4 ? overWhite(image) : image;
    std::vector<uchar> out;
    bool encoded = false;
    try {
        encoded = image_codecs::encode(".jpg", opaque, out, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality});
    } catch (const image_codecs::CodecError& e) {
        throw EncodeError(e.what());
    }
    if (!encoded || out.empty())
        throw EncodeError("JPEG encoding failed");
    // Copied out, since the vector's memory goes when the function returns.
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

} // namespace zarvi::export_image
