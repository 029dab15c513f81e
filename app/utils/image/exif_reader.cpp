/*
 * Turns an image's EXIF entries into a map of printable texts. Both entry points mute the
 * library's log, open the image from a path or from memory and hand it to tagsOf, which reads the
 * metadata, names each entry by directory and tag, and formats its value. Whatever is thrown on
 * the way ends in an empty map.
 */
#include "utils/image/exif_reader.h"

#include <QFile>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <mutex>

namespace zarvi {

namespace {

void muteLibraryLog()
{
    // The log level is global to the process, so setting it once is enough, whichever thread comes
    // first.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// exiv2's groups by the names EXIF tools show.
QString directoryOf(const std::string& group)
{
    const QString name = QString::fromStdString(group);
    if (name == QLatin1String("Photo"))
        return QStringLiteral("EXIF");
    if (name == QLatin1String("GPSInfo"))
        return QStringLiteral("GPS");
    if (name == QLatin1String("Iop"))
        return QStringLiteral("Interoperability");
    if (name == QLatin1String("Thumbnail") || name == QLatin1String("Image2"))
        return QStringLiteral("Thumbnail");
    return name;
}

QString decimal(double value)
{
    if (!std::isfinite(value))
        return {};
    QString text = QString::number(value, 'f', 4);
    // 50.0000 loses its zeros and then its point to become 50; with the point gone the loop stops,
    // so the zero of 50 stays.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    // -0.00001 is written as -0.0000 and trimmed to -0, which loses its sign here.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString printable(const Exiv2::Exifdatum& datum)
{
    const Exiv2::TypeId type = datum.typeId();
    if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
        QStringList parts;
        for (long i = 0; i < datum.count(); ++i) {
            const Exiv2::Rational r = datum.toRational(i);
            // A zero denominator has no decimal, so the component is dropped; a tag with nothing
            // left gives an empty text, which tagsOf skips.
            if (r.second == 0)
                continue;
            parts.append(decimal(double(r.first) / double(r.second)));
        }
        return parts.join(QStringLiteral(", "));
    }
    QString text = QString::fromStdString(datum.toString());
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text.trimmed();
}

ExifReader::Tags tagsOf(Exiv2::Image& image)
{
    ExifReader::Tags tags;
    image.readMetadata();
    for (const Exiv2::Exifdatum& datum : image.exifData()) {
        const QString key = directoryOf(datum.groupName()) + QLatin1Char(' ') + QString::fromStdString(datum.tagName());
        const QString value = printable(datum);
        // The first entry under a key wins; Thumbnail and Image2 share a directory name, so their
        // tags can meet.
        if (!value.isEmpty() && !tags.contains(key))
            tags.insert(key, value);
    }
    return tags;
}

} // namespace

ExifReader::Tags ExifReader::readFile(const QString& path)
{
    muteLibraryLog();
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get())
            return {};
        return tagsOf(*image);
    } catch (...) {
        return {};
    }
}

ExifReader::Tags ExifReader::readBytes(const QByteArray& bytes)
{
    muteLibraryLog();
    if (bytes.isEmpty())
        return {};
    try {
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        if (!image.get())
            return {};
        return tagsOf(*image);
    } catch (...) {
        return {};
    }
}

} // namespace zarvi
