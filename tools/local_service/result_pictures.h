#pragma once
// The result picture of a finished add-on process, made from the picture
// that was uploaded for it, so that before and after truly differ: the
// upscale add-on enlarges it by the chosen factor (Lanczos resampling);
// every other add-on gives it a warm tone and writes its key small in the
// bottom-left corner, at the uploaded size.
#include <QImage>
#include <QJsonObject>
#include <QString>

namespace zarvi::local_service {

// The factor of an upscale request ("scale": 2, 4, "4x"; 2 when unreadable).
int upscaleFactor(const QJsonObject& options);
// A null image when `source` cannot be read as a picture.
QImage resultPicture(const QString& sourcePath, const QString& addonKey, const QJsonObject& options);
// The tone change and the key label, at the picture's own size.
QImage tonedWithLabel(const QImage& source, const QString& label);

} // namespace zarvi::local_service
