#pragma once
// The encoder's input: the picture decoded, scaled so that its long side is
// 1024 and laid out as rows of red, green and blue floats (0..255, not
// normalised), whatever order the decoder's buffer has.
#include <QByteArray>
#include <vector>

namespace zarvi {

inline constexpr int kSamEncoderSide = 1024;

struct SamPreprocessedImage {
    std::vector<float> tensorData; // resizedHeight × resizedWidth × 3: R, G, B per pixel
    int originalWidth = 0;
    int originalHeight = 0;
    int resizedWidth = 0;
    int resizedHeight = 0;
    double scale = 0; // 1024 / the original long side
};

class SamImagePreprocessor {
public:
    // Synchronous and heavy: call it off the UI thread. Throws
    // SamSegmentationError("Không decode được ảnh cho SAM") when the bytes
    // are not a picture.
    static SamPreprocessedImage preprocess(const QByteArray& bytes);
    // The resized size of a W0 × H0 picture: each side round(side × s),
    // halves away from zero, within 1..1024.
    static void resizedSize(int width, int height, int* resizedWidth, int* resizedHeight, double* scale);
};

} // namespace zarvi
