#pragma once
// The EXIF tags of an image file, read in-process (libexiv2). Tags are
// named by their directory and tag name ("Image Make", "EXIF FNumber",
// "EXIF DateTimeOriginal"); values are printable texts, rationals written
// as decimals ("1.8", "50"), never as fractions or with units. Blocking:
// run it off the UI thread.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace zarvi {

class ExifReader {
public:
    ExifReader() = delete;

    using Tags = QMap<QString, QString>;
    // The tags of the file at `path` (any name the file system takes);
    // empty when it cannot be read or has none.
    static Tags readFile(const QString& path);
    // The tags of an image held in memory.
    static Tags readBytes(const QByteArray& bytes);
};

} // namespace zarvi
