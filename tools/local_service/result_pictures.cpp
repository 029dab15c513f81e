#include "tools/local_service/result_pictures.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageWriter>
#include <QPainter>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zarvi::local_service {

namespace {

// Qt's PNG writer maps its quality to the zlib level: 80 is a fast level,
// which keeps 4K results quick to write at a few times the best size.
constexpr int kFastPngQuality = 80;
constexpr int kJpegQuality = 92;

// A 5x7 bitmap font of the characters of add-on keys: no font files and
// no GUI application are needed to write one.
struct Glyph {
    char c;
    quint8 rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'a', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'b', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'c', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'d', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'e', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'f', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'g', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'h', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'i', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'j', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'l', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'m', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'n', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'o', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'p', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'r', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'s', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'t', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'u', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'v', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'x', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

const Glyph* glyphFor(QChar c)
{
    const char wanted = char(c.toLower().toLatin1());
    for (const Glyph& glyph : kGlyphs)
        if (glyph.c == wanted)
            return &glyph;
    return nullptr;
}

void fill(QImage& image, int x, int y, int w, int h, QRgb colour)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(image.width(), x + w), y1 = std::min(image.height(), y + h);
    for (int row = y0; row < y1; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = x0; col < x1; ++col)
            line[col] = colour;
    }
}

// Writes `label` at the bottom left on a dark band, about 1/40 of the
// picture's height tall (at least 1 pixel per dot).
void writeLabel(QImage& image, const QString& label)
{
    if (label.isEmpty() || image.isNull())
        return;
    const int dot = std::max(1, image.height() / 280);
    const int advance = 6 * dot;
    const int margin = 2 * dot;
    const int bandWidth = int(label.size()) * advance + 2 * margin;
    const int bandHeight = 7 * dot + 2 * margin;
    const int top = image.height() - bandHeight - margin;
    fill(image, margin, top, bandWidth, bandHeight, qRgb(20, 20, 20));
    int x = 2 * margin;
    for (const QChar c : label) {
        if (const Glyph* glyph = glyphFor(c)) {
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (glyph->rows[row] & (0x10 >> col))
                        fill(image, x + col * dot, top + margin + row * dot, dot, dot, qRgb(255, 255, 255));
        }
        x += advance;
    }
}

} // namespace

int upscaleFactor(const QJsonObject& options)
{
    const QJsonValue value = options.value(QStringLiteral("scale"));
    int factor = 0;
    if (value.isDouble())
        factor = int(value.toDouble());
    else if (value.isString())
        factor = value.toString().remove(QLatin1Char('x'), Qt::CaseInsensitive).trimmed().toInt();
    return factor >= 2 && factor <= 8 ? factor : 2;
}

QSize withLongEdge(QSize size, int longEdge)
{
    if (size.isEmpty() || longEdge < 1)
        return {};
    const bool wide = size.width() >= size.height();
    const double factor = double(longEdge) / (wide ? size.width() : size.height());
    const int shortEdge = std::max(1, int(std::lround((wide ? size.height() : size.width()) * factor)));
    return wide ? QSize(longEdge, shortEdge) : QSize(shortEdge, longEdge);
}

QSize upscaledSize(QSize source, int factor)
{
    const QSize enlarged(source.width() * factor, source.height() * factor);
    if (std::max(enlarged.width(), enlarged.height()) <= kMaxResultSide)
        return enlarged;
    return withLongEdge(source, kMaxResultSide);
}

bool hasSizedResult(const QString& serviceName)
{
    return serviceName == kUpscaleService || serviceName == kExport4kService;
}

QImage tonedWithLabel(const QImage& source, const QString& label)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < image.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < image.width(); ++col) {
            const int r = qRed(line[col]), g = qGreen(line[col]), b = qBlue(line[col]);
            // A warm sepia-like tone, mixed half with the original colour.
            const int tr = std::min(255, (r * 393 + g * 769 + b * 189) / 1000);
            const int tg = std::min(255, (r * 349 + g * 686 + b * 168) / 1000);
            const int tb = std::min(255, (r * 272 + g * 534 + b * 131) / 1000);
            line[col] = qRgb((r + tr) / 2, (g + tg) / 2, (b + tb) / 2);
        }
    }
    writeLabel(image, label);
    return image;
}

QImage resampled(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return {};
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    const cv::Mat from(rgba.height(), rgba.width(), CV_8UC4, const_cast<uchar*>(rgba.constBits()),
                       size_t(rgba.bytesPerLine()));
    QImage result(size, QImage::Format_RGBA8888);
    cv::Mat to(size.height(), size.width(), CV_8UC4, result.bits(), size_t(result.bytesPerLine()));
    const bool enlarging = qint64(size.width()) * size.height() >= qint64(rgba.width()) * rgba.height();
    cv::resize(from, to, cv::Size(size.width(), size.height()), 0, 0, enlarging ? cv::INTER_LANCZOS4 : cv::INTER_AREA);
    return result;
}

QImage resultPicture(const QImage& source, const QString& serviceName, const QJsonObject& options)
{
    if (source.isNull())
        return {};
    if (serviceName == kUpscaleService)
        return resampled(source, upscaledSize(source.size(), upscaleFactor(options)));
    if (serviceName == kExport4kService)
        return resampled(source, withLongEdge(source.size(), k4kLongEdge));
    return tonedWithLabel(source, serviceName);
}

QString normalFormat(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    if (lower == QLatin1String("png") || lower == QLatin1String("webp"))
        return lower;
    return {};
}

QString resultFormat(const QString& serviceName, const QJsonObject& options)
{
    if (serviceName != kExport4kService)
        return QStringLiteral("png");
    const QString format = normalFormat(options.value(QStringLiteral("format")).toString());
    return format.isEmpty() ? QStringLiteral("png") : format;
}

QByteArray encodePicture(const QImage& image, const QString& format)
{
    const QString normal = normalFormat(format);
    if (image.isNull() || normal.isEmpty())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool jpeg = normal == QLatin1String("jpg");
    QImageWriter writer(&buffer, jpeg ? QByteArrayLiteral("jpeg") : normal.toLatin1());
    writer.setQuality(normal == QLatin1String("png") ? kFastPngQuality : kJpegQuality);
    // JPEG has no alpha: the colours are kept as they are, opaque.
    if (!writer.write(jpeg ? image.convertToFormat(QImage::Format_RGB32) : image))
        return {};
    return bytes;
}

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage gradientPicture(const QString& seed, QSize size, bool darker)
{
    const QByteArray hash = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    const int hue = (quint8(hash.at(0)) * 360) / 256;
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 170, darker ? 120 : 230));
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, darker ? 60 : 160));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(size.width() / 2, size.height() * 2 / 5), size.width() / 6, size.height() / 4);
    painter.end();
    return image;
}

QByteArray pictureMimeType(const QString& formatOrName)
{
    const QString format = normalFormat(formatOrName.section(QLatin1Char('.'), -1));
    if (format == QLatin1String("jpg"))
        return QByteArrayLiteral("image/jpeg");
    if (format == QLatin1String("webp"))
        return QByteArrayLiteral("image/webp");
    return QByteArrayLiteral("image/png");
}

} // namespace zarvi::local_service
