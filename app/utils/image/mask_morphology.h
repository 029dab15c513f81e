#pragma once
// The post-processing of a click mask from the segmentation model: the mask
// grown by a border (a square dilation), its edge softened (a mean filter
// whose window is clipped at the picture's edges) and a small preview for
// the canvas; and the mappings of the remove-object tool's two click
// sliders to pixel radii.
//
// Everything here is pure computation on copies (OpenCV underneath), so a
// click's job runs on the thread pool with nothing shared and nothing
// locked; the slider mappings are for the UI thread.
#include <QByteArray>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvi::mask_morphology {

// The longest side of a click mask's preview.
inline constexpr int kPreviewLongSideLimit = 1920;

struct SamClickMaskProcessInput {
    QByteArray mask; // width × height bytes, 0 or 255, row 0 at the top
    int width = 0;
    int height = 0;
    int borderRadius = 0;
    int previewLongSideLimit = kPreviewLongSideLimit;
    int featherRadius = 0;
};

struct SamClickMaskProcessOutput {
    QByteArray featheredMask; // width × height grey values
    int previewWidth = 0;
    int previewHeight = 0;
    QByteArray previewRgba; // previewWidth × previewHeight × 4 bytes, straight RGBA
};

struct MaskPreview {
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

// Dilates by the border radius, feathers by the feather radius and builds
// the preview. Throws std::invalid_argument when the mask is not width ×
// height bytes.
SamClickMaskProcessOutput processSamClickMask(const SamClickMaskProcessInput& input);
// The same on the thread pool, one job per click.
QCoro::Task<SamClickMaskProcessOutput> processSamClickMaskInBackground(SamClickMaskProcessInput input);

// 255 where any byte of 128 or more lies within the (2r + 1)² square about
// the pixel (clipped at the edges), else 0. A copy when r ≤ 0 or the mask is
// empty.
QByteArray dilateBinaryMaskSeparable(const QByteArray& mask, int width, int height, int radius);
// The mean filter of `_boxBlurSeparable` on grey bytes, rounded back to
// bytes; a copy when r ≤ 0.
QByteArray featherGrayscaleMask(const QByteArray& gray, int width, int height, int radius);
// Each value the mean of the values of the (2r + 1)² window about it that
// lie inside the picture (the sum divided by how many there are). A copy
// when r < 1.
std::vector<float> _boxBlurSeparable(const std::vector<float>& values, int width, int height, int radius);
// Each value rounded to the nearest integer, halves away from zero, and
// clamped to 0..255.
QByteArray _floatMaskToGray(const std::vector<float>& values);
// The preview: at most `longSideLimit` pixels on the long side (each side
// rounded, at least 1), resampled bilinearly, white with alpha = coverage.
MaskPreview _buildPreviewRgbaFromFeatheredMask(const QByteArray& feathered, int width, int height,
                                               int longSideLimit = kPreviewLongSideLimit);
// Bilinear resampling with pixel centres aligned; the bytes as floats when
// the sizes are equal.
std::vector<float> _downscaleMaskSmooth(const QByteArray& bytes, int sourceWidth, int sourceHeight, int targetWidth,
                                        int targetHeight);
// White with alpha = the value rounded (halves away from zero) and clamped;
// value 0 stays fully transparent.
QByteArray _floatMaskToRgba(const std::vector<float>& values, int width, int height);

// The border slider s → round(s × 3) within 3..30 pixels.
int clickBorderPxFromSlider(double slider);
// The smoothness slider s → round(s) within 0..5 pixels.
int clickFeatherPxFromSlider(double slider);
// round(value ÷ 0.5) × 0.5 within lower..upper. Note the order: the upper
// bound comes first.
double snapClickSliderValue(double upper, double lower, double value);

} // namespace zarvi::mask_morphology
