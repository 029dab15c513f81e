#pragma once
// The result pictures of finished server processes, made from the picture
// the process was started for, so that before and after truly differ and a
// client's handling of sizes and formats can be checked:
// - the upscale add-on enlarges it exactly by the chosen factor (Lanczos
//   resampling), within kMaxResultSide on the long side;
// - the 4K export resamples it to a long edge of k4kLongEdge pixels, the
//   other side in proportion, and encodes it in the format asked;
// - every other add-on gives it a warm tone and writes its key small in
//   the bottom-left corner, at the uploaded size.
// Results are PNG, except exports, which are in their own format.
// Everything here works on its arguments alone, so the service's workers
// make results with it off the serving thread.
#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>

namespace zarvi::local_service {

// The service name of the 4K export's processes.
inline const QString kExport4kService = QStringLiteral("export-4k");
inline const QString kUpscaleService = QStringLiteral("upscale");
// The long edge of a 4K export (the 4K of the client's quality labels).
constexpr int k4kLongEdge = 3840;
// The longest side an upscale result may reach.
constexpr int kMaxResultSide = 16384;

// The factor of an upscale request ("scale": 2, 4, "4x"; 2 when unreadable).
int upscaleFactor(const QJsonObject& options);
// `size` with its long edge at `longEdge` and the other side in proportion,
// taken to the nearest integer (halves away from zero) and at least 1.
QSize withLongEdge(QSize size, int longEdge);
// The size of the upscale result of a `source`-sized picture: `factor`
// times each side, or, beyond kMaxResultSide, the largest size of the same
// proportion that fits.
QSize upscaledSize(QSize source, int factor);
// Whether the process's result has a size of its own (upscale, export), so
// that it must be made from the process's true picture.
bool hasSizedResult(const QString& serviceName);

// The result of a process of `serviceName` started with `options`, made
// from `source`; a null image for a null source.
QImage resultPicture(const QImage& source, const QString& serviceName, const QJsonObject& options);
// The tone change and the key label, at the picture's own size.
QImage tonedWithLabel(const QImage& source, const QString& label);
// `source` resampled to `size`: Lanczos when enlarging, the mean of the
// covered pixels when reducing.
QImage resampled(const QImage& source, QSize size);

// A format name of a request ("jpg", "JPEG", "png", "webp") in its normal
// form, which is also its file extension: "jpg", "png" or "webp"; empty
// for any other.
QString normalFormat(const QString& name);
// The format a process's result is encoded in: an export's own format,
// "png" for everything else.
QString resultFormat(const QString& serviceName, const QJsonObject& options);
// The picture encoded in a normal format (JPEG at quality 92); empty when
// it cannot be.
QByteArray encodePicture(const QImage& image, const QString& format);
// The picture as PNG at Qt's default level (the generated pictures).
QByteArray encodePng(const QImage& image);
// A small gradient picture whose colours follow the text it stands for;
// its painting needs no GUI application, so workers make it too.
QImage gradientPicture(const QString& seed, QSize size, bool darker);
// "image/jpeg", "image/png" or "image/webp" for a normal format or a file
// name ending in one; "image/png" for anything else.
QByteArray pictureMimeType(const QString& formatOrName);

} // namespace zarvi::local_service
