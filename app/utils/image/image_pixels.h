#pragma once
// The pixel steps behind ZImageUtils, each a plain function for the thread
// pool: decoding with Qt's readers (orientation applied), resizing, cropping
// and PNG encoding with OpenCV on the decoded buffer, and the atomic write.
//
// Working pictures are 4 bytes a pixel in memory order B, G, R, A (QImage's
// RGB32 for opaque pictures, ARGB32_Premultiplied for the others), which is
// OpenCV's BGRA, so no channel is swapped on the way.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class QImageReader;

namespace cv {
class Mat;
} // namespace cv

namespace zarvi::image_pixels {

// A picture that cannot be read or decoded.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be written.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first frame, orientation applied, in a working format. Throws DecodeError.
// A PNG's text chunks are never handed to the decoder (nothing reads a
// picture's text, and libpng would inflate each in full first), so a
// decoded PNG carries no text.
QImage decodeFile(const QString& path);
// The file decoded at no less than `atLeast` (orientation applied, aspect
// kept): the reader is asked for a scaled size, so a JPEG is decoded at a
// fraction of its pixels. The full size when it is not larger than that.
QImage decodeFileAtLeast(const QString& path, QSize atLeast);
QImage decodeBytes(const QByteArray& bytes);
// Runs `use` with Qt's reader over the file at `path`, for callers that set
// the reader up themselves (a scaled size, orientation): a PNG is handed
// over in memory without its text chunks, as the decodes above do, so
// neither its size nor its pixels cost an inflated text.
void withReader(const QString& path, const std::function<void(QImageReader&)>& use);
// RGB32 when opaque, ARGB32_Premultiplied otherwise.
QImage toWorkingFormat(QImage image);

// The size the header gives, orientation applied (QImageReader::size, no
// decode; a PNG's IHDR, the first 24 bytes); none when the reader cannot
// tell.
std::optional<QSize> headerSize(const QString& path);

// A view of a working picture's pixels (no copy; valid while the picture is).
cv::Mat view(QImage& image);
cv::Mat view(const QImage& image);

// Resized to exactly `size`: area averaging down, cubic up (linear for
// pictures with transparency, whose premultiplied values cubic would overshoot).
QImage resized(const QImage& image, QSize size);
// Scaled by max(tw ÷ w, th ÷ h) about the centre and cut to `target`.
QImage coverResized(const QImage& image, QSize target);
// The `size` part of the picture whose top-left corner is at ((w − tw) ÷ 2,
// (h − th) ÷ 2), one to one (empty where it lies outside the picture).
QImage centreCropped(const QImage& image, QSize size);

// PNG bytes (RGB for opaque pictures, RGBA otherwise). Throws WriteError when
// nothing could be encoded.
QByteArray encodePng(const QImage& image);

// Writes `bytes` beside `path` and renames it over `path` once everything is
// on disk; a crash on the way leaves nothing under `path`. `afterChunk` (may
// be empty) runs after each chunk. Throws WriteError.
void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void(qint64 written, qint64 total)>& afterChunk = {});

} // namespace zarvi::image_pixels
