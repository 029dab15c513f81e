#pragma once
// Local pictures decoded for a tile that they fill: the reader is asked for
// the smallest size that still covers the tile, so a large JPEG is decoded
// at a fraction of its pixels. Plain functions for the thread pool.
#include <QImage>
#include <QSize>
#include <QString>

namespace zarvi {

// The file, orientation applied, decoded no smaller than what covers
// `pixels` (its full size when that is not larger). Null when unreadable.
QImage readCovering(const QString& path, QSize pixels);
// The file scaled to cover `pixels` and cut to them, centred. Null when
// unreadable.
QImage decodeCovering(const QString& path, QSize pixels);

} // namespace zarvi
