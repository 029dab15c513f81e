/*
 * Decodes the picture once, then maps each box into picture pixels, cuts it out, shrinks it when
 * its long side is above the limit and appends the PNG. A box that cannot be used appends an empty
 * entry instead of being skipped, so a result keeps the index of its box.
 */
#include "utils/image/face_thumbnails.h"

#include "utils/helpers/checked_integer.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"

#include <QRect>
#include <algorithm>
#include <cmath>

namespace zarvi::face_thumbnails {

QList<std::optional<QByteArray>> cutScaled(const QString& path, const QList<QList<double>>& boxes, int maxSide)
{
    QList<std::optional<QByteArray>> out;
    out.reserve(boxes.size());
    // Returns before the decode, so a call without boxes never opens the file and cannot fail on
    // it.
    if (boxes.isEmpty())
        return out;
    const QImage image = image_pixels::decodeFile(path);
    const QSizeF size(image.width(), image.height());
    const int side = std::max(1, maxSide);
    for (const QList<double>& box : boxes) {
        if (box.size() != 4) {
            out.append(std::nullopt);
            continue;
        }
        const QRectF mapped = ZImageUtils::mapServerXyxyToTargetRect(size, box);
        // Each edge is clamped to the picture before it becomes a pixel
        // index; an edge that is not a number (a NaN corner) is no box.
        const auto edge = [](double value, int low, int high) {
            return checkedInt(std::clamp(value, double(low), double(high)));
        };
        // Floor on the near edges and ceil on the far ones take in partly covered pixels: 10.6 to
        // 20.2 becomes 10 to 21, 11 pixels wide. The left edge stops at width - 1 and the right
        // one is at least left + 1, so a box beyond the picture still gives a crop one pixel wide.
        const std::optional<int> left = edge(std::floor(mapped.left()), 0, image.width() - 1);
        const std::optional<int> top = edge(std::floor(mapped.top()), 0, image.height() - 1);
        const std::optional<int> right =
            left ? edge(std::ceil(mapped.right()), *left + 1, image.width()) : std::nullopt;
        const std::optional<int> bottom =
            top ? edge(std::ceil(mapped.bottom()), *top + 1, image.height()) : std::nullopt;
        if (!left || !top || !right || !bottom) {
            out.append(std::nullopt);
            continue;
        }
        QImage crop = image.copy(QRect(*left, *top, *right - *left, *bottom - *top));
        const int longSide = std::max(crop.width(), crop.height());
        // Crops are only shrunk: 300 x 200 at a limit of 100 becomes 100 x 67, while a smaller
        // crop keeps its size.
        if (longSide > side) {
            const double scale = double(side) / double(longSide);
            const QSize scaled(std::max(1, int(std::lround(crop.width() * scale))),
                               std::max(1, int(std::lround(crop.height() * scale))));
            crop = image_pixels::resized(crop, scaled);
        }
        out.append(image_pixels::encodePng(crop));
    }
    return out;
}

} // namespace zarvi::face_thumbnails
