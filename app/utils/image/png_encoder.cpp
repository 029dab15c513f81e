#include "utils/image/png_encoder.h"

#include <csetjmp>
#include <cstring>
#include <opencv2/core.hpp>
#include <png.h>

namespace zarvi::png_encoder {
namespace {

void appendToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void noFlush(png_structp) {}

void recordError(png_structp png, png_const_charp message)
{
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    std::strncpy(text, message ? message : "libpng error", 255);
    text[255] = '\0';
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

int filterFlag(RowFilter filter)
{
    switch (filter) {
    case RowFilter::none:
        return PNG_FILTER_NONE;
    case RowFilter::sub:
        return PNG_FILTER_SUB;
    case RowFilter::up:
        return PNG_FILTER_UP;
    case RowFilter::average:
        return PNG_FILTER_AVG;
    case RowFilter::paeth:
        break;
    }
    return PNG_FILTER_PAETH;
}

// Only plain data lives across the setjmp below: libpng's error path jumps
// back over this frame, so nothing in it may need a destructor.
bool encodeRows(const cv::Mat& image, int colourType, const Settings& settings, QByteArray* out, char* error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, recordError, ignoreWarning);
    if (!png) {
        std::strcpy(error, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::strcpy(error, "libpng could not start");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToBuffer, noFlush);
    png_set_compression_level(png, settings.compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filterFlag(settings.filter));
    png_set_IHDR(png, info, png_uint_32(image.cols), png_uint_32(image.rows), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (image.channels() >= 3)
        png_set_bgr(png);
    for (int y = 0; y < image.rows; ++y)
        png_write_row(png, const_cast<png_bytep>(image.ptr<png_byte>(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

QByteArray encode(const cv::Mat& image, const Settings& settings)
{
    if (image.empty() || image.depth() != CV_8U)
        throw EncodeError("PNG encoding takes an 8-bit picture");
    int colourType = 0;
    switch (image.channels()) {
    case 1:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case 3:
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case 4:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        throw EncodeError("PNG encoding takes 1, 3 or 4 channels");
    }
    QByteArray out;
    out.reserve(qsizetype(image.total() * image.elemSize() / 2));
    char error[256] = {};
    if (!encodeRows(image, colourType, settings, &out, error))
        throw EncodeError(std::string("PNG encoding failed: ") + error);
    return out;
}

} // namespace zarvi::png_encoder
