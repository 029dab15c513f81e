#pragma once
// The pixel steps of a local export, plain functions for the thread pool:
// decoding by content with OpenCV (EXIF orientation applied, alpha kept),
// the long-edge scaling with area averaging, and the encoders (JPEG at 92,
// PNG at zlib level 6 with the Paeth filter on every row).
#include <QByteArray>
#include <QSize>
#include <QString>
#include <opencv2/core.hpp>
#include <stdexcept>

namespace zarvi::export_image {

// Bytes that are no picture OpenCV reads, or one above kMaxPixels.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pictures above this many pixels are refused before their pixels are decoded.
inline constexpr qint64 kMaxPixels = 200'000'000;
inline constexpr int kJpegQuality = 92;
inline constexpr int kPngCompressionLevel = 6;

// The PNG signature.
bool isPng(const QByteArray& bytes);
// The file extension the bytes' own signature gives ("png", "jpg", "webp",
// "gif", "bmp", "tif"), or an empty text for bytes of no format known here.
QString extensionByContent(const QByteArray& bytes);

// 8-bit B, G, R (opaque pictures) or B, G, R, A with straight alpha (pictures
// with transparency), or grey. Throws DecodeError.
cv::Mat decode(const QByteArray& bytes);

// The size whose long edge is at most `cap`: unchanged when it already is;
// otherwise each side times cap ÷ long edge, to the nearest integer (halves
// away from zero), at least 1.
QSize scaledSize(QSize size, int cap);
// The picture at scaledSize (INTER_AREA, on premultiplied values when it has
// alpha); the same picture when that is its size.
cv::Mat resizeIfNeeded(const cv::Mat& image, int cap);

// "png" → PNG, anything else → JPEG (transparency laid over white). Throws EncodeError.
QByteArray encodeByFormat(const cv::Mat& image, const QString& format);

} // namespace zarvi::export_image
