// The module "zarvi_image_codecs.so": OpenCV's picture codecs behind two C
// entry points, so that only this module links the codec library and its
// dependencies, and the application loads them the first time it decodes
// or encodes a picture (utils/image/image_codecs.cpp).
#include <algorithm>
#include <cstring>
#include <exception>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#if defined(_WIN32)
#define ZARVI_CODECS_EXPORT extern "C" __declspec(dllexport)
#else
#define ZARVI_CODECS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

void writeError(const char* what, char* error, int errorChars)
{
    if (!error || errorChars <= 0)
        return;
    const size_t length = std::min(std::strlen(what), size_t(errorChars - 1));
    std::memcpy(error, what, length);
    error[length] = '\0';
}

} // namespace

ZARVI_CODECS_EXPORT int zarvi_image_decode(const cv::Mat* bytes, int flags, cv::Mat* out, char* error, int errorChars)
{
    try {
        *out = cv::imdecode(*bytes, flags);
        return 0;
    } catch (const std::exception& e) {
        writeError(e.what(), error, errorChars);
    } catch (...) {
        writeError("The picture decoder failed", error, errorChars);
    }
    return 1;
}

ZARVI_CODECS_EXPORT int zarvi_image_encode(const char* extension, const cv::Mat* image, std::vector<uchar>* out,
                                           const std::vector<int>* params, int* written, char* error, int errorChars)
{
    try {
        *written = cv::imencode(extension, *image, *out, *params) ? 1 : 0;
        return 0;
    } catch (const std::exception& e) {
        writeError(e.what(), error, errorChars);
    } catch (...) {
        writeError("The picture encoder failed", error, errorChars);
    }
    return 1;
}
