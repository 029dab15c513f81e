#include "tests/image_utils/image_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QtEndian>
#include <zlib.h>

namespace zarvi::test {

QImage quadrants(QSize size, bool withAlpha)
{
    QImage image(size, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QPainter p(&image);
    const int hw = size.width() / 2;
    const int hh = size.height() / 2;
    p.fillRect(0, 0, hw, hh, QColor(255, 0, 0));
    p.fillRect(hw, 0, size.width() - hw, hh, QColor(0, 255, 0));
    p.fillRect(0, hh, hw, size.height() - hh, QColor(0, 0, 255));
    p.fillRect(hw, hh, size.width() - hw, size.height() - hh, QColor(255, 255, 0));
    return image;
}

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray jpegWithAfterSoi(const QImage& image, const QByteArray& segment)
{
    QByteArray jpeg = encode(image, "JPG", 90);
    jpeg.insert(2, segment);
    return jpeg;
}

QByteArray pngChunk(const char* type, const QByteArray& data, std::optional<quint32> claimedLength)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(claimedLength.value_or(quint32(data.size())), chunk.data());
    chunk += QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(data.size() + 4))), crc.data());
    return chunk + crc;
}

QByteArray pngWithAfterHeader(const QByteArray& png, const QByteArray& chunks)
{
    constexpr qsizetype kAfterHeader = 8 + 12 + 13; // the signature and the IHDR chunk
    return png.left(kAfterHeader) + chunks + png.mid(kAfterHeader);
}

QByteArray pngWithBeforeEnd(const QByteArray& png, const QByteArray& chunks)
{
    const qsizetype end = png.size() - 12; // the IEND chunk
    return png.left(end) + chunks + png.mid(end);
}

QByteArray exifOrientationSegment(int orientation, bool bigEndian)
{
    QByteArray tiff;
    if (bigEndian) {
        tiff = QByteArray("MM\0*", 4);
        tiff += QByteArray("\x00\x00\x00\x08", 4); // first directory at 8
        tiff += QByteArray("\x00\x01", 2); // one entry
        tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, 1
        tiff += '\0';
        tiff += char(orientation);
        tiff += QByteArray("\x00\x00", 2);
    } else {
        tiff = QByteArray("II*\0", 4);
        tiff += QByteArray("\x08\x00\x00\x00", 4);
        tiff += QByteArray("\x01\x00", 2);
        tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
        tiff += char(orientation);
        tiff += QByteArray("\x00\x00\x00", 3);
    }
    tiff += QByteArray("\x00\x00\x00\x00", 4); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const quint16 length = quint16(payload.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    return segment + payload;
}

QByteArray appSegment(int n, int payload)
{
    QByteArray segment;
    segment += char(0xFF);
    segment += char(0xE0 + n);
    const quint16 length = quint16(payload + 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += QByteArray(payload, '\0');
    return segment;
}

PrivateTemp::PrivateTemp() : m_previous(qgetenv("TMPDIR")), m_hadPrevious(qEnvironmentVariableIsSet("TMPDIR"))
{
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
}

PrivateTemp::~PrivateTemp()
{
    if (m_hadPrevious)
        qputenv("TMPDIR", m_previous);
    else
        qunsetenv("TMPDIR");
}

QString PrivateTemp::appTemp() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("zarvi_temp"));
}

} // namespace zarvi::test
