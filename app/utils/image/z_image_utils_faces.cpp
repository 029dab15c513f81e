// Face crops of detected persons, and the feathered merge of edited faces
// back onto their picture.
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"
#include "utils/image/z_image_utils_log.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace zarvi {

namespace {

using image_pixels::view;

// Blur radius in the overlay's own pixels, because feathering happens before the overlay is
// resized to its box.
constexpr double kFeatherSigma = 6.0;
// With gain 11 and offset −2550, alpha 255 stays 255, 250 becomes 200, 232 becomes 2, and 231 or
// less saturates to 0.
constexpr double kFeatherAlphaGain = 11.0;
constexpr double kFeatherAlphaOffset = -2550.0;

// Guarantees four bytes a pixel with alpha in the last one; `feathered` reads channel 3 and scales
// all four channels, which is only right for premultiplied pixels.
QImage premultiplied(QImage image)
{
    image = image_pixels::toWorkingFormat(std::move(image));
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// Maps the box to image pixels, clamps it to the picture and returns that part as PNG. Fractional
// boxes are resampled, whole-pixel ones copied. Runs on a pool thread for both crop entry points.
QByteArray cropDecoded(const QImage& decoded, const QList<double>& xyxy)
{
    if (xyxy.size() != 4)
        throw std::invalid_argument("xyxy phải có đúng 4 phần tử");
    const QImage image = image_pixels::toWorkingFormat(decoded);
    const double width = image.width();
    const double height = image.height();
    const QRectF box = ZImageUtils::mapServerXyxyToTargetRect(QSizeF(width, height), xyxy);
    const double left = std::clamp(box.left(), 0.0, width);
    const double right = std::clamp(box.right(), 0.0, width);
    const double top = std::clamp(box.top(), 0.0, height);
    const double bottom = std::clamp(box.bottom(), 0.0, height);
    // A box that is empty or wholly outside the picture still gives one pixel, so the output image
    // never has a zero side.
    const double cw = std::max(1.0, right - left);
    const double ch = std::max(1.0, bottom - top);
    const int ow = std::max(1, int(std::lround(cw)));
    const int oh = std::max(1, int(std::lround(ch)));

    QImage out(ow, oh, image.format());
    if (out.isNull())
        throw image_pixels::DecodeError("Cannot allocate the crop");
    cv::Mat dest = view(out);
    // Whole-pixel boxes skip interpolation and keep the exact pixel values. The bounds test
    // matters because the one-pixel minimum can reach past the edge: a box clamped to left = width
    // would make the `cv::Rect` below invalid.
    const bool whole = left == std::floor(left) && top == std::floor(top) && cw == ow && ch == oh &&
                       left + ow <= width && top + oh <= height;
    if (whole) {
        view(image)(cv::Rect(int(left), int(top), ow, oh)).copyTo(dest);
    } else {
        // Source point of each output pixel centre: left + (x + ½)·sx − ½.
        const double sx = cw / ow;
        const double sy = ch / oh;
        // Example: left 2.5 and cw 10.4 give ow 10 and sx 1.04, so output column 0 samples source
        // column 2.5 + 0.52 − 0.5 = 2.52.
        const cv::Matx23d inverse(sx, 0, left + 0.5 * sx - 0.5, 0, sy, top + 0.5 * sy - 0.5);
        // The matrix already maps output to source, hence WARP_INVERSE_MAP; without it OpenCV
        // would invert it again. Samples beyond the picture repeat its edge pixels instead of
        // blending in black.
        cv::warpAffine(view(image), dest, inverse, dest.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
    }
    return image_pixels::encodePng(out);
}

// Builds a mask from the overlay's alpha, blurs it and multiplies the overlay by it. The result
// keeps the overlay's size.
QImage feathered(const QImage& overlay)
{
    QImage source = premultiplied(overlay);
    cv::Mat pixels = view(source);
    cv::Mat alpha;
    cv::extractChannel(pixels, alpha, 3);
    // Only nearly opaque pixels count, and the edge of what counts fades
    // out; outside the overlay is transparent.
    cv::Mat mask;
    alpha.convertTo(mask, CV_8U, kFeatherAlphaGain, kFeatherAlphaOffset);
    // The zero kernel size lets OpenCV derive it from sigma. The constant border counts as 0, so
    // even a fully opaque overlay fades to about half strength along its straight edges.
    cv::GaussianBlur(mask, mask, cv::Size(0, 0), kFeatherSigma, kFeatherSigma, cv::BORDER_CONSTANT);
    // Destination-in on premultiplied pixels: every channel times the mask.
    cv::Mat mask4;
    cv::merge(std::vector<cv::Mat>{mask, mask, mask, mask}, mask4);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        throw image_pixels::DecodeError("Cannot allocate the feathered overlay");
    cv::Mat result = view(out);
    // Colour must shrink together with alpha to stay premultiplied: a channel of 128 under mask
    // 200 becomes 100. `result` already has the right size and type, so the product lands directly
    // in `out`.
    cv::multiply(pixels, mask4, result, 1.0 / 255.0);
    return out;
}

// Rounded x ÷ 255 without a division, for products of two bytes: 25500 gives 100 and 65025 gives
// 255.
inline uint div255(uint x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source-over of premultiplied `layer` onto `canvas` with its top-left
// corner at (x, y), clipped to the canvas.
void drawOver(QImage& canvas, const QImage& layer, int x, int y)
{
    // A layer that misses the canvas leaves an empty rectangle, and the loop below does not run.
    const QRect area = QRect(x, y, layer.width(), layer.height()).intersected(canvas.rect());
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto* dst = reinterpret_cast<uchar*>(canvas.scanLine(row)) + area.left() * 4;
        const auto* src = reinterpret_cast<const uchar*>(layer.constScanLine(row - y)) + (area.left() - x) * 4;
        for (int i = 0; i < area.width(); ++i, dst += 4, src += 4) {
            const uint keep = 255u - src[3];
            // Example: canvas 200 under a layer value of 60 with alpha 128 gives 60 + 200·127/255
            // = 160. The minimum stops a sum above 255 from wrapping round in the byte.
            for (int c = 0; c < 4; ++c)
                dst[c] = uchar(std::min(255u, src[c] + div255(dst[c] * keep)));
        }
    }
}

// Boxes are taken as pixels of the base picture, without the mapping `cropDecoded` applies. Needs
// one box per overlay, which `mergeMultipleOverlaysWithFeather` checks before calling.
QByteArray mergeDecoded(const QByteArray& baseBytes, const QList<QList<double>>& boxes,
                        const QList<QByteArray>& overlays)
{
    QImage canvas = image_pixels::decodeBytes(baseBytes);
    const double width = canvas.width();
    const double height = canvas.height();
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        // Decoded before the box is looked at, so a broken overlay fails the whole merge even when
        // its box would be skipped.
        const QImage overlay = image_pixels::decodeBytes(overlays.at(i));
        const QList<double>& box = boxes.at(i);
        if (box.size() != 4)
            continue;
        // Taking the smaller and larger coordinate accepts boxes with swapped corners.
        const double x1 = std::clamp(std::min(box[0], box[2]), 0.0, width);
        const double x2 = std::clamp(std::max(box[0], box[2]), 0.0, width);
        const double y1 = std::clamp(std::min(box[1], box[3]), 0.0, height);
        const double y2 = std::clamp(std::max(box[1], box[3]), 0.0, height);
        const double w = std::max(1.0, x2 - x1);
        const double h = std::max(1.0, y2 - y1);
        const int left = int(std::lround(x1));
        const int top = int(std::lround(y1));
        // Edges are rounded rather than the width, so boxes sharing an edge meet without a gap: x
        // from 10.4 to 20.6 covers columns 10 up to 21, 11 wide.
        const int right = std::max(left + 1, int(std::lround(x1 + w)));
        const int bottom = std::max(top + 1, int(std::lround(y1 + h)));
        // Feathering first makes the fade scale with the overlay: shrunk to a quarter, sigma 6
        // acts like 1.5 canvas pixels.
        const QImage layer = image_pixels::resized(feathered(overlay), QSize(right - left, bottom - top));
        drawOver(canvas, layer, left, top);
    }
    return image_pixels::encodePng(canvas);
}

} // namespace

// Reads the file on the pool, then leaves decoding and cropping to `cropPartFromPosition`. The
// file is read even for an empty list, so an unreadable path still throws.
QCoro::Task<QList<QByteArray>> ZImageUtils::cropPartGetBytes(QList<CropPartEntity> crops, QString path)
{
    auto reading = inBackground([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw image_pixels::DecodeError(
                QStringLiteral("Cannot read the image: %1").arg(file.errorString()).toStdString());
        return file.readAll();
    });
    const QByteArray bytes = co_await reading;
    const QList<CropPartEntity> cropped = co_await cropPartFromPosition(bytes, std::move(crops));
    QList<QByteArray> out;
    for (const CropPartEntity& crop : cropped)
        if (crop.cropBytes)
            out.append(*crop.cropBytes);
    co_return out;
}

// Works on its own copy of the list. Entries without a four-number box are dropped, so result
// indexes need not match those of the input.
QCoro::Task<QList<CropPartEntity>> ZImageUtils::cropPartFromPosition(QByteArray imageBytes, QList<CropPartEntity> crops)
{
    if (crops.isEmpty())
        co_return QList<CropPartEntity>{};
    // One decode for every crop of the call.
    auto cropping = inBackground([imageBytes, crops]() mutable {
        const QImage image = image_pixels::decodeBytes(imageBytes);
        QList<CropPartEntity> out;
        for (CropPartEntity& crop : crops) {
            if (crop.position.size() != 4)
                continue;
            crop.cropBytes = cropDecoded(image, crop.position);
            out.append(crop);
        }
        return out;
    });
    QList<CropPartEntity> result = co_await cropping;
    co_return result;
}

QCoro::Task<QByteArray> ZImageUtils::_cropFromDecodedImage(QImage image, QList<double> xyxy)
{
    // Checked here as well as in `cropDecoded`, so a bad box fails without a trip to the pool; the
    // exception reaches the caller at `co_await`.
    if (xyxy.size() != 4)
        throw std::invalid_argument("xyxy phải có đúng 4 phần tử");
    auto cropping = inBackground([image, xyxy] { return cropDecoded(image, xyxy); });
    QByteArray png = co_await cropping;
    co_return png;
}

QCoro::Task<QByteArray> ZImageUtils::mergeMultipleFromUrlsWithFeather(QByteArray base, QList<QList<double>> boxes,
                                                                      QStringList urls)
{
    // Checked before the first download, so mismatched lists cost no traffic.
    if (boxes.size() != urls.size())
        throw std::invalid_argument("the merge needs one box per overlay address");
    QList<QByteArray> overlays;
    for (const QString& url : urls) {
        // One download at a time, which keeps overlays in step with their boxes; the first failure
        // ends the call with nothing merged.
        QByteArray bytes = co_await downloadBytes(QUrl(url));
        overlays.append(std::move(bytes));
    }
    QByteArray png = co_await mergeMultipleOverlaysWithFeather(std::move(base), std::move(boxes), std::move(overlays));
    co_return png;
}

QCoro::Task<QByteArray> ZImageUtils::mergeMultipleOverlaysWithFeather(QByteArray base, QList<QList<double>> boxes,
                                                                      QList<QByteArray> overlays)
{
    if (boxes.size() != overlays.size())
        throw std::invalid_argument("the merge needs one box per overlay");
    // The lambda holds its own copies of the lists, so the pool thread does not depend on the
    // caller's objects.
    auto merging = inBackground([base, boxes, overlays] { return mergeDecoded(base, boxes, overlays); });
    QByteArray png = co_await merging;
    co_return png;
}

// Runs the same feathering step as the merge, on its own and at the overlay's original size.
QCoro::Task<QImage> ZImageUtils::_createFeatheredOverlay(QImage overlay)
{
    auto feathering = inBackground([overlay] { return feathered(overlay); });
    QImage out = co_await feathering;
    co_return out;
}

} // namespace zarvi
