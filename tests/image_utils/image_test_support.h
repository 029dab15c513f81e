#pragma once
// Pictures made by the tests themselves, and the helpers the image tests
// share.
#include "tests/support/await_task.h"
#include "tests/support/temp_dir.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QSize>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi::test {

// A picture with a different colour in each quadrant, so crops and
// rotations can be told apart.
QImage quadrants(QSize size, bool withAlpha = false);
QByteArray encode(const QImage& image, const char* format, int quality = -1);
// Writes `bytes` to `path`; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);

// JPEG bytes with `segment` inserted right after the start-of-image marker.
QByteArray jpegWithAfterSoi(const QImage& image, const QByteArray& segment);
// An APP1 segment of EXIF data holding only the orientation tag.
QByteArray exifOrientationSegment(int orientation, bool bigEndian = false);
// An APPn segment of `payload` zero bytes (at most 65533).
QByteArray appSegment(int n, int payload);

// A PNG chunk: length, type, `data` and its CRC. `claimedLength` (when
// given) is written as the length in place of the data's.
QByteArray pngChunk(const char* type, const QByteArray& data, std::optional<quint32> claimedLength = std::nullopt);
// `png` with `chunks` inserted right after its IHDR, or right before its
// IEND.
QByteArray pngWithAfterHeader(const QByteArray& png, const QByteArray& chunks);
QByteArray pngWithBeforeEnd(const QByteArray& png, const QByteArray& chunks);

// The application's temporary folder points into a private folder for the
// fixture's life.
class PrivateTemp {
public:
    PrivateTemp();
    ~PrivateTemp();
    QString root() const { return m_dir.path(); }
    // "zarvi_temp" inside it.
    QString appTemp() const;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
    TempDir m_dir;
};

// Runs `task` to its end in a nested event loop; its result, or its
// exception rethrown.
template <class T>
T awaitTask(QCoro::Task<T> task)
{
    return awaitResult<T>(std::move(task));
}

} // namespace zarvi::test
