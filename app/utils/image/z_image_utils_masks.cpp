// The mask composite: the working picture with its mask layers painted white
// over it. The mask is built in one 8-bit coverage layer at the picture's
// size (a quarter of an RGBA layer, and no RGBA buffer per segment): the
// segments blend in directly, then the regions and strokes are painted by
// the routine the canvas's mask painter shares, then white goes over the
// picture by that coverage.
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"

#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <vector>

namespace zarvi {

namespace {

// Rows whitened at a time: the band's temporaries stay a few megabytes
// whatever the picture's size.
constexpr int kBandRows = 128;

QPointF toPixel(const MaskStrokePoint& point, QSizeF size)
{
    if (point.isNormalized())
        return {point.x * size.width(), point.y * size.height()};
    return {point.x, point.y};
}

// a' = v + a·(255 − v)/255: the segment's coverage over what the layer holds.
void blendSegment(QImage& coverage, const MaskSegment& segment)
{
    const auto* mask = reinterpret_cast<const uchar*>(segment.maskBytes().constData());
    const int width = coverage.width();
    for (int y = 0; y < coverage.height(); ++y) {
        uchar* line = coverage.scanLine(y);
        const uchar* values = mask + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            const unsigned v = values[x];
            const unsigned t = unsigned(line[x]) * (255 - v) + 128;
            line[x] = uchar(v + ((t + (t >> 8)) >> 8)); // t ÷ 255, rounded
        }
    }
}

// Colour c → c + (A − c)·α/255 in premultiplied terms (white at the pixel's
// own alpha A), alpha kept: c' = A − (A − c)·(255 − α)/255.
void whitenByCoverage(QImage& picture, const QImage& coverage)
{
    cv::Mat pixels = image_pixels::view(picture);
    const cv::Mat alpha(coverage.height(), coverage.width(), CV_8U, const_cast<uchar*>(coverage.constBits()),
                        size_t(coverage.bytesPerLine()));
    cv::Mat own, own4, keep, keep4, distance;
    for (int top = 0; top < picture.height(); top += kBandRows) {
        const cv::Range rows(top, std::min(top + kBandRows, picture.height()));
        const cv::Mat bandAlpha = alpha.rowRange(rows);
        if (cv::countNonZero(bandAlpha) == 0)
            continue;
        cv::Mat band = pixels.rowRange(rows);
        cv::extractChannel(band, own, 3);
        cv::merge(std::vector<cv::Mat>{own, own, own, own}, own4);
        cv::bitwise_not(bandAlpha, keep);
        cv::merge(std::vector<cv::Mat>{keep, keep, keep, keep}, keep4);
        cv::subtract(own4, band, distance);
        cv::multiply(distance, keep4, distance, 1.0 / 255.0);
        cv::subtract(own4, distance, band);
    }
}

} // namespace

QImage ZImageUtils::_decodeUiImage(const QByteArray& bytes)
{
    return image_pixels::decodeBytes(bytes);
}

double ZImageUtils::_maskRadiusPxFromStroke(const MaskStroke& stroke, double imageWidth)
{
    const double radius = stroke.radius;
    if (std::isnan(radius) || radius > 1)
        return radius;
    const bool normalized = std::all_of(stroke.points.cbegin(), stroke.points.cend(),
                                        [](const MaskStrokePoint& point) { return point.isNormalized(); });
    return normalized ? radius * imageWidth : radius;
}

void ZImageUtils::_paintMaskStrokeOnCanvas(QPainter& painter, const MaskStroke& stroke, QPen strokePen,
                                           const QBrush& dotBrush, QSizeF imageSize)
{
    if (stroke.points.isEmpty())
        return;
    const double radius = _maskRadiusPxFromStroke(stroke, imageSize.width());
    // A radius that is no number (or below 0) gives no band: Qt would read a
    // pen of that width as a one-pixel cosmetic line.
    if (!std::isfinite(radius) || radius < 0)
        return;
    QPolygonF line;
    line.reserve(stroke.points.size());
    for (const MaskStrokePoint& point : stroke.points)
        line.append(toPixel(point, imageSize));
    const bool dot = std::all_of(line.cbegin(), line.cend(), [&](const QPointF& p) { return p == line.first(); });
    if (dot) {
        // One point, or several on one spot (the round caps of a band of no
        // length): a filled circle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotBrush);
        painter.drawEllipse(line.first(), radius, radius);
        return;
    }
    strokePen.setWidthF(2 * radius);
    painter.setPen(strokePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
}

void ZImageUtils::paintMaskRegionsAndStrokes(QPainter& painter, QSizeF imageSize, const QList<MaskRegion>& regions,
                                             const QList<MaskStroke>& strokes, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto modeFor = [](bool eraser) {
        return eraser ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver;
    };
    for (const MaskRegion& region : regions) {
        if (region.points().size() < 2)
            continue;
        painter.setCompositionMode(modeFor(region.isEraser()));
        painter.fillPath(region.toPixelPath(imageSize.width(), imageSize.height()), colour);
    }
    const QPen pen(QBrush(colour), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QBrush dotBrush(colour);
    for (const MaskStroke& stroke : strokes) {
        if (stroke.points.isEmpty())
            continue;
        painter.setCompositionMode(modeFor(stroke.isEraser));
        _paintMaskStrokeOnCanvas(painter, stroke, pen, dotBrush, imageSize);
    }
    painter.restore();
}

QByteArray ZImageUtils::composeImageWithMaskLayersSync(const QByteArray& imageBytes, const QList<MaskRegion>& regions,
                                                       const QList<MaskSegment>& segments,
                                                       const QList<MaskStroke>& strokes)
{
    QImage picture = _decodeUiImage(imageBytes);
    const int width = picture.width();
    const int height = picture.height();

    QImage coverage(width, height, QImage::Format_Alpha8);
    if (coverage.isNull())
        throw image_pixels::DecodeError("Cannot allocate the mask layer");
    coverage.fill(0);
    bool painted = false;
    for (const MaskSegment& segment : segments) {
        // Segments made on a picture of another size are left out.
        if (segment.width() != width || segment.height() != height ||
            segment.maskBytes().size() != qsizetype(width) * height || segment.isEmpty())
            continue;
        blendSegment(coverage, segment);
        painted = true;
    }
    if (!regions.isEmpty() || !strokes.isEmpty()) {
        QPainter painter(&coverage);
        if (!painter.isActive())
            throw image_pixels::WriteError("Cannot paint the mask layer");
        paintMaskRegionsAndStrokes(painter, QSizeF(width, height), regions, strokes);
        painted = true;
    }
    if (painted)
        whitenByCoverage(picture, coverage);

    // PNG with alpha: an opaque picture's fourth byte is already 0xFF.
    if (picture.format() == QImage::Format_RGB32)
        picture.reinterpretAsFormat(QImage::Format_ARGB32);
    return image_pixels::encodePng(picture);
}

QCoro::Task<QByteArray> ZImageUtils::composeImageWithMaskLayers(QByteArray imageBytes, QList<MaskRegion> regions,
                                                                QList<MaskSegment> segments, QList<MaskStroke> strokes)
{
    auto composing = inBackground([imageBytes = std::move(imageBytes), regions = std::move(regions),
                                   segments = std::move(segments), strokes = std::move(strokes)] {
        return composeImageWithMaskLayersSync(imageBytes, regions, segments, strokes);
    });
    co_return co_await composing;
}

} // namespace zarvi
