#pragma once
// Small face pictures cut from one image file: the file is decoded once for
// every box asked of it, each box cut (the service's face boxes, as the face
// crops read them) and scaled so that its long side is at most `maxSide`,
// then encoded as PNG. A plain function for the thread pool.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi::face_thumbnails {

// One entry per box, in order: the PNG bytes, or none for a box that is not
// four numbers (a NaN among them included). Throws image_pixels::DecodeError
// when the file cannot be read or decoded.
QList<std::optional<QByteArray>> cutScaled(const QString& path, const QList<QList<double>>& boxes, int maxSide);

} // namespace zarvi::face_thumbnails
