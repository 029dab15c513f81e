#pragma once
// OpenCV's picture codecs (cv::imdecode, cv::imencode), loaded the first
// time a picture is decoded or encoded. On Linux the codec library pulls in
// some four hundred others (GDAL and what it reads), which cost more than
// the rest of the application module together while the program started;
// the codecs live in a module of their own instead
// ("zarvi_image_codecs.so" beside the code that uses them, or in its "data"
// folder), loaded once on whichever thread needs it first.
#include <QString>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp> // the flag and parameter names only
#include <stdexcept>
#include <vector>

namespace zarvi::image_codecs {

// The module could not be loaded or a codec failed; what() says why.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// cv::imdecode of `bytes` with cv::ImreadModes `flags`; an empty matrix
// when the bytes are no picture the codecs read.
cv::Mat decode(const cv::Mat& bytes, int flags);
// cv::imencode of `image` with the codec of `extension` (".jpg") and its
// parameters; false when the codec wrote nothing.
bool encode(const char* extension, const cv::Mat& image, std::vector<uchar>& out, const std::vector<int>& params);

// The path of the codec module, loaded if it was not yet; empty when it
// cannot be loaded.
QString modulePath();

} // namespace zarvi::image_codecs
