#include "utils/image/mask_morphology.h"

#include "utils/helpers/background_task.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace zarvi::mask_morphology {

namespace {

void requireSize(qsizetype size, int width, int height)
{
    if (width < 0 || height < 0 || size != qsizetype(width) * qsizetype(height))
        throw std::invalid_argument("The mask is not width × height bytes");
}

// Halves away from zero, then 0..255.
uchar toByte(double value)
{
    const double rounded = std::round(value);
    if (!(rounded > 0)) // negatives and NaN
        return 0;
    return uchar(std::min(rounded, 255.0));
}

// How many of the 2r + 1 positions about each index lie inside 0..n − 1.
std::vector<float> windowCounts(int n, int radius)
{
    std::vector<float> counts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        counts[size_t(i)] = float(std::min(i + radius, n - 1) - std::max(i - radius, 0) + 1);
    return counts;
}

// The window sums (values outside count as nothing) divided by how many
// values each window holds. The sums of bytes stay exact in floats, so a
// mean that is exactly a half is a half here and rounds up.
cv::Mat clippedMean(const cv::Mat& values, int radius)
{
    cv::Mat sums;
    cv::boxFilter(values, sums, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), false,
                  cv::BORDER_CONSTANT);
    const std::vector<float> columns = windowCounts(values.cols, radius);
    const std::vector<float> rows = windowCounts(values.rows, radius);
    for (int y = 0; y < sums.rows; ++y) {
        auto* line = sums.ptr<float>(y);
        for (int x = 0; x < sums.cols; ++x)
            line[x] /= rows[size_t(y)] * columns[size_t(x)];
    }
    return sums;
}

} // namespace

SamClickMaskProcessOutput processSamClickMask(const SamClickMaskProcessInput& input)
{
    requireSize(input.mask.size(), input.width, input.height);
    SamClickMaskProcessOutput output;
    const QByteArray dilated = dilateBinaryMaskSeparable(input.mask, input.width, input.height, input.borderRadius);
    output.featheredMask = featherGrayscaleMask(dilated, input.width, input.height, input.featherRadius);
    MaskPreview preview =
        _buildPreviewRgbaFromFeatheredMask(output.featheredMask, input.width, input.height, input.previewLongSideLimit);
    output.previewWidth = preview.width;
    output.previewHeight = preview.height;
    output.previewRgba = std::move(preview.rgba);
    return output;
}

QCoro::Task<SamClickMaskProcessOutput> processSamClickMaskInBackground(SamClickMaskProcessInput input)
{
    auto processing = inBackground([input = std::move(input)] { return processSamClickMask(input); });
    co_return co_await processing;
}

QByteArray dilateBinaryMaskSeparable(const QByteArray& mask, int width, int height, int radius)
{
    if (radius <= 0 || mask.isEmpty())
        return QByteArray(mask.constData(), mask.size());
    requireSize(mask.size(), width, height);
    const cv::Mat source(height, width, CV_8U, const_cast<char*>(mask.constData()));
    cv::Mat binary;
    cv::threshold(source, binary, 127, 255, cv::THRESH_BINARY);
    QByteArray out(mask.size(), Qt::Uninitialized);
    cv::Mat dilated(height, width, CV_8U, out.data());
    // The default border adds nothing to a dilation: the window is clipped.
    cv::dilate(binary, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1)));
    return out;
}

QByteArray featherGrayscaleMask(const QByteArray& gray, int width, int height, int radius)
{
    if (radius <= 0 || gray.isEmpty())
        return QByteArray(gray.constData(), gray.size());
    requireSize(gray.size(), width, height);
    const cv::Mat source(height, width, CV_8U, const_cast<char*>(gray.constData()));
    cv::Mat sums;
    cv::boxFilter(source, sums, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), false,
                  cv::BORDER_CONSTANT);
    const std::vector<float> columns = windowCounts(width, radius);
    const std::vector<float> rows = windowCounts(height, radius);
    QByteArray out(gray.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uchar*>(out.data());
    for (int y = 0; y < height; ++y) {
        const auto* line = sums.ptr<float>(y);
        const float rowCount = rows[size_t(y)];
        for (int x = 0; x < width; ++x) {
            // sum ÷ count rounded half up is floor((2·sum + count) ÷ (2·count)):
            // the sums of bytes are integers exact in a float, and one
            // division in doubles never lands across an integer the true
            // quotient does not reach.
            const double count = double(rowCount) * double(columns[size_t(x)]);
            const double rounded = (2 * double(line[x]) + count) / (2 * count);
            bytes[x] = uchar(std::min(rounded, 255.0));
        }
        bytes += width;
    }
    return out;
}

std::vector<float> _boxBlurSeparable(const std::vector<float>& values, int width, int height, int radius)
{
    if (radius < 1 || values.empty())
        return values;
    requireSize(qsizetype(values.size()), width, height);
    const cv::Mat source(height, width, CV_32F, const_cast<float*>(values.data()));
    const cv::Mat means = clippedMean(source, radius);
    std::vector<float> out(values.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(means.ptr<float>(y), width, out.begin() + qsizetype(y) * width);
    return out;
}

QByteArray _floatMaskToGray(const std::vector<float>& values)
{
    QByteArray out(qsizetype(values.size()), Qt::Uninitialized);
    std::transform(values.cbegin(), values.cend(), out.begin(), [](float value) { return char(toByte(value)); });
    return out;
}

MaskPreview _buildPreviewRgbaFromFeatheredMask(const QByteArray& feathered, int width, int height, int longSideLimit)
{
    requireSize(feathered.size(), width, height);
    const int longSide = std::max(width, height);
    const double scale = longSide > longSideLimit ? double(longSideLimit) / double(longSide) : 1.0;
    MaskPreview preview;
    preview.width = std::max(int(std::round(width * scale)), 1);
    preview.height = std::max(int(std::round(height * scale)), 1);
    if (width == 0 || height == 0) {
        preview.rgba = QByteArray(qsizetype(preview.width) * preview.height * 4, 0);
        return preview;
    }
    const std::vector<float> resampled = _downscaleMaskSmooth(feathered, width, height, preview.width, preview.height);
    preview.rgba = _floatMaskToRgba(resampled, preview.width, preview.height);
    return preview;
}

std::vector<float> _downscaleMaskSmooth(const QByteArray& bytes, int sourceWidth, int sourceHeight, int targetWidth,
                                        int targetHeight)
{
    requireSize(bytes.size(), sourceWidth, sourceHeight);
    std::vector<float> out(size_t(targetWidth) * size_t(targetHeight));
    const cv::Mat source(sourceHeight, sourceWidth, CV_8U, const_cast<char*>(bytes.constData()));
    if (targetWidth == sourceWidth && targetHeight == sourceHeight) {
        std::transform(bytes.cbegin(), bytes.cend(), out.begin(), [](char byte) { return float(uchar(byte)); });
        return out;
    }
    cv::Mat values;
    source.convertTo(values, CV_32F);
    // OpenCV's linear resize samples at pixel centres and holds the last
    // row and column at the edges: the bilinear wanted, on floats.
    cv::Mat resampled(targetHeight, targetWidth, CV_32F, out.data());
    cv::resize(values, resampled, resampled.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

QByteArray _floatMaskToRgba(const std::vector<float>& values, int width, int height)
{
    requireSize(qsizetype(values.size()), width, height);
    QByteArray out(qsizetype(values.size()) * 4, 0);
    auto* pixel = reinterpret_cast<uchar*>(out.data());
    for (float value : values) {
        const uchar alpha = toByte(value);
        if (alpha > 0) {
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = alpha;
        }
        pixel += 4;
    }
    return out;
}

int clickBorderPxFromSlider(double slider)
{
    return std::clamp(int(std::round(slider * 3)), 3, 30);
}

int clickFeatherPxFromSlider(double slider)
{
    return std::clamp(int(std::round(slider)), 0, 5);
}

double snapClickSliderValue(double upper, double lower, double value)
{
    return std::clamp(std::round(value / 0.5) * 0.5, lower, upper);
}

} // namespace zarvi::mask_morphology
