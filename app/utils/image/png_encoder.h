#pragma once
// PNG encoding through libpng, for the settings neither OpenCV nor Qt lets
// a caller choose: the zlib level and one fixed row filter.
#include <QByteArray>
#include <stdexcept>

namespace cv {
class Mat;
} // namespace cv

namespace zarvi::png_encoder {

class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RowFilter { none, sub, up, average, paeth };

struct Settings {
    int compressionLevel = 6;
    RowFilter filter = RowFilter::paeth;
};

// An 8-bit picture of 1 (grey), 3 (B, G, R) or 4 (B, G, R, A, straight
// alpha) channels as PNG bytes (grey, RGB or RGBA). Throws EncodeError for
// another kind of picture or when libpng fails.
QByteArray encode(const cv::Mat& image, const Settings& settings = {});

} // namespace zarvi::png_encoder
