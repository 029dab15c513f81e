/*
 * Decodes a picture in two steps: the reader first brings it down to a size that covers the tile,
 * then a smooth scale and a centred cut give the exact pixels.
 */
#include "utils/image/covering_decode.h"

#include "utils/image/image_pixels.h"

#include <QImageReader>

namespace zarvi {

QImage readCovering(const QString& path, QSize pixels)
{
    QImage image;
    image_pixels::withReader(path, [&](QImageReader& reader) {
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        if (full.isValid() && !full.isEmpty()) {
            const QSize scaled = full.scaled(pixels, Qt::KeepAspectRatioByExpanding);
            // The reader is only asked to shrink; a smaller picture is read at full size and
            // enlarged by decodeCovering.
            if (scaled.width() < full.width())
                reader.setScaledSize(scaled);
        }
        image = reader.read();
    });
    return image;
}

QImage decodeCovering(const QString& path, QSize pixels)
{
    QImage image = readCovering(path, pixels);
    if (image.isNull())
        return {};
    image = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 400 x 200 picture cut to 200 x 200 starts at x = 100, y = 0.
    return image.copy((image.width() - pixels.width()) / 2, (image.height() - pixels.height()) / 2, pixels.width(),
                      pixels.height());
}

} // namespace zarvi
