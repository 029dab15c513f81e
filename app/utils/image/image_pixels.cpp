#include "utils/image/image_pixels.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "working pictures are read as BGRA in memory");

namespace zarvi::image_pixels {

namespace {

constexpr qint64 kWriteChunk = 256 * 1024;

const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

bool isPng(const QByteArray& head)
{
    return head.startsWith(kPngSignature);
}

// A PNG as Qt's reader is handed it. The reader passes every chunk to
// libpng, which inflates each compressed text (zTXt, iTXt) in full and zeroes
// a buffer as long as a chunk claims to be before it reads the chunk, so a
// 1 KB file claiming a 2 GB chunk costs a second per open, for its size as
// for its pixels. Nothing here reads a picture's text, and text chunks are
// ancillary, so tEXt, zTXt and iTXt are left out. A chunk other than the
// image data that runs past the end of the file could never be read whole:
// the stream ends there with an IEND. Every chunk kept is passed byte for
// byte, its CRC included; a PNG without such chunks comes back as it is
// (shared, not copied).
QByteArray pngForDecoding(const QByteArray& png)
{
    static const QByteArray kEnd = QByteArrayLiteral("\0\0\0\0IEND\xae\x42\x60\x82");
    QByteArray out;
    bool changed = false;
    qsizetype copied = 0; // png[copied, at) is still to be copied
    qsizetype at = kPngSignature.size();
    while (png.size() - at >= 8) {
        const qint64 end = qint64(at) + 12 + qFromBigEndian<quint32>(png.constData() + at);
        const QByteArrayView type(png.constData() + at + 4, 4);
        const bool cut = end > png.size();
        if ((type == "IEND" && !cut) || (type == "IDAT" && cut))
            break; // the rest is passed as it is
        if (cut || type == "tEXt" || type == "zTXt" || type == "iTXt") {
            out.append(png.constData() + copied, at - copied);
            changed = true;
            if (cut) {
                out.append(kEnd);
                return out;
            }
            copied = qsizetype(end);
        }
        at = qsizetype(end);
    }
    if (!changed)
        return png;
    out.append(png.constData() + copied, png.size() - copied);
    return out;
}

// The size in a PNG's IHDR, the chunk that comes first.
std::optional<QSize> pngHeaderSize(const QByteArray& head)
{
    if (head.size() < 24 || !isPng(head) || QByteArrayView(head).sliced(12, 4) != "IHDR")
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.constData() + 20);
    constexpr quint32 kLargest = std::numeric_limits<int>::max(); // a PNG's own bound, 2^31 - 1
    if (width < 1 || height < 1 || width > kLargest || height > kLargest)
        return std::nullopt;
    return QSize(int(width), int(height));
}

QImage readFrom(QImageReader& reader, const QString& what)
{
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw DecodeError(QStringLiteral("Cannot decode %1: %2").arg(what, reader.errorString()).toStdString());
    return toWorkingFormat(std::move(image));
}

// Runs `use` with a reader over `bytes`; a PNG without its text.
void withBytesReader(const QByteArray& bytes, const std::function<void(QImageReader&)>& use)
{
    QByteArray data = isPng(bytes) ? pngForDecoding(bytes) : bytes; // shared, not copied; the buffer only reads
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    use(reader);
}

// Decodes `bytes` with the reader `prepare` sets up; a PNG without its text.
QImage readBytes(const QByteArray& bytes, const QString& what, const std::function<void(QImageReader&)>& prepare)
{
    QImage image;
    withBytesReader(bytes, [&](QImageReader& reader) {
        if (prepare)
            prepare(reader);
        image = readFrom(reader, what);
    });
    return image;
}

// Decodes the file at `path` the same way.
QImage readPath(const QString& path, const std::function<void(QImageReader&)>& prepare = {})
{
    const QString name = QFileInfo(path).fileName();
    QImage image;
    withReader(path, [&](QImageReader& reader) {
        if (prepare)
            prepare(reader);
        image = readFrom(reader, name);
    });
    return image;
}

} // namespace

void withReader(const QString& path, const std::function<void(QImageReader&)>& use)
{
    // A PNG is read whole into memory (its pixels take more), anything else
    // straight from the file.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && isPng(file.peek(kPngSignature.size()))) {
        withBytesReader(file.readAll(), use);
        return;
    }
    file.close();
    QImageReader reader(path);
    use(reader);
}

QImage toWorkingFormat(QImage image)
{
    const QImage::Format wanted = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != wanted)
        image.convertTo(wanted);
    return image;
}

QImage decodeFile(const QString& path)
{
    return readPath(path);
}

QImage decodeFileAtLeast(const QString& path, QSize atLeast)
{
    return readPath(path, [atLeast](QImageReader& reader) {
        reader.setAutoTransform(true);
        QSize stored = reader.size(); // before the orientation is applied
        if (stored.isValid() && !stored.isEmpty() && atLeast.isValid() && !atLeast.isEmpty()) {
            // The scaled size is the stored frame's, so a turned picture asks
            // for the turned bound.
            const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
            const QSize bound = turned ? atLeast.transposed() : atLeast;
            if (stored.width() > bound.width() && stored.height() > bound.height()) {
                const QSize scaled = stored.scaled(bound, Qt::KeepAspectRatioByExpanding);
                reader.setScaledSize(scaled.expandedTo(bound));
            }
        }
    });
}

QImage decodeBytes(const QByteArray& bytes)
{
    return readBytes(bytes, QStringLiteral("the picture"), {});
}

std::optional<QSize> headerSize(const QString& path)
{
    // A PNG's size is its IHDR's (Qt applies no orientation to a PNG); Qt's
    // reader would read, and inflate, every chunk before the image data.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(24);
        if (isPng(head))
            return pngHeaderSize(head);
    }
    QImageReader reader(path);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

cv::Mat view(QImage& image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
}

cv::Mat view(const QImage& image)
{
    // OpenCV has no const view; callers only read through it.
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

QImage resized(const QImage& image, QSize size)
{
    if (image.size() == size)
        return image;
    QImage out(size, image.format());
    if (out.isNull())
        throw DecodeError("Cannot allocate the resized picture");
    cv::Mat target = view(out);
    const bool down = size.width() <= image.width() && size.height() <= image.height();
    const int up = image.hasAlphaChannel() ? cv::INTER_LINEAR : cv::INTER_CUBIC;
    cv::resize(view(image), target, cv::Size(size.width(), size.height()), 0, 0, down ? cv::INTER_AREA : up);
    return out;
}

QImage coverResized(const QImage& image, QSize target)
{
    const double w = image.width();
    const double h = image.height();
    const double factor = std::max(target.width() / w, target.height() / h);
    // The part of the source that lands inside the target.
    const int partW = std::clamp(int(std::lround(target.width() / factor)), 1, image.width());
    const int partH = std::clamp(int(std::lround(target.height() / factor)), 1, image.height());
    const int x = std::clamp(int(std::lround((w - partW) / 2.0)), 0, image.width() - partW);
    const int y = std::clamp(int(std::lround((h - partH) / 2.0)), 0, image.height() - partH);
    QImage out(target, image.format());
    if (out.isNull())
        throw DecodeError("Cannot allocate the cropped picture");
    cv::Mat source = view(image)(cv::Rect(x, y, partW, partH));
    cv::Mat dest = view(out);
    if (partW == target.width() && partH == target.height()) {
        source.copyTo(dest);
        return out;
    }
    const int up = image.hasAlphaChannel() ? cv::INTER_LINEAR : cv::INTER_CUBIC;
    cv::resize(source, dest, cv::Size(target.width(), target.height()), 0, 0, factor < 1.0 ? cv::INTER_AREA : up);
    return out;
}

QImage centreCropped(const QImage& image, QSize size)
{
    if (image.size() == size)
        return image;
    QImage out(size, image.format());
    if (out.isNull())
        throw DecodeError("Cannot allocate the cropped picture");
    out.fill(image.hasAlphaChannel() ? Qt::transparent : Qt::black);
    const int left = (image.width() - size.width()) / 2;
    const int top = (image.height() - size.height()) / 2;
    const cv::Rect wanted(left, top, size.width(), size.height());
    const cv::Rect inside = wanted & cv::Rect(0, 0, image.width(), image.height());
    if (inside.area() > 0) {
        cv::Mat dest = view(out);
        view(image)(inside).copyTo(dest(cv::Rect(inside.x - left, inside.y - top, inside.width, inside.height)));
    }
    return out;
}

QByteArray encodePng(const QImage& image)
{
    if (image.isNull())
        throw WriteError("No picture to encode");
    // Qt's own PNG writer (libpng, already loaded with the GUI) rather than
    // OpenCV's codecs: their library pulls some hundred others into the
    // process at start. Without alpha the picture is written as RGB, with
    // alpha as straight RGBA; quality 85 is zlib level 1, the fast setting.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(85);
    const bool ok = writer.write(image);
    if (!ok || encoded.isEmpty())
        throw WriteError("The picture could not be encoded as PNG");
    return encoded;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void(qint64 written, qint64 total)>& afterChunk)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw WriteError(
            QStringLiteral("Cannot write %1: %2").arg(QFileInfo(path).fileName(), file.errorString()).toStdString());
    const qint64 total = bytes.size();
    qint64 written = 0;
    while (written < total) {
        const qint64 chunk = std::min(kWriteChunk, total - written);
        if (file.write(bytes.constData() + written, chunk) != chunk) {
            file.cancelWriting();
            throw WriteError(QStringLiteral("Cannot write %1: %2")
                                 .arg(QFileInfo(path).fileName(), file.errorString())
                                 .toStdString());
        }
        written += chunk;
        if (!file.flush()) {
            file.cancelWriting();
            throw WriteError(QStringLiteral("Cannot write %1").arg(QFileInfo(path).fileName()).toStdString());
        }
        if (afterChunk)
            afterChunk(written, total);
    }
    // commit() syncs the temporary file to disk before renaming it.
    if (!file.commit())
        throw WriteError(
            QStringLiteral("Cannot write %1: %2").arg(QFileInfo(path).fileName(), file.errorString()).toStdString());
}

} // namespace zarvi::image_pixels
