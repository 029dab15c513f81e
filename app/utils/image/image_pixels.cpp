#include "utils/image/image_pixels.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "working pictures are read as BGRA in memory");

namespace zarvi::image_pixels {

namespace {

constexpr qint64 kWriteChunk = 256 * 1024;

QImage readFrom(QImageReader& reader, const QString& what)
{
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw DecodeError(QStringLiteral("Cannot decode %1: %2").arg(what, reader.errorString()).toStdString());
    return toWorkingFormat(std::move(image));
}

} // namespace

QImage toWorkingFormat(QImage image)
{
    const QImage::Format wanted = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != wanted)
        image.convertTo(wanted);
    return image;
}

QImage decodeFile(const QString& path)
{
    QImageReader reader(path);
    return readFrom(reader, QFileInfo(path).fileName());
}

QImage decodeFileAtLeast(const QString& path, QSize atLeast)
{
    QImageReader reader(path);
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
    return readFrom(reader, QFileInfo(path).fileName());
}

QImage decodeBytes(const QByteArray& bytes)
{
    QByteArray copy = bytes; // shared, not copied; the buffer only reads
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readFrom(reader, QStringLiteral("the picture"));
}

std::optional<QSize> headerSize(const QString& path)
{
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
