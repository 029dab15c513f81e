#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>

class QPainter;

namespace zarvi {

// Vector pictures of the application's assets, drawn at a size and
// optionally tinted in one colour.
struct ZSvgIcon {
    // "assets/icons/x.svg" and "icons/x.svg" become ":/zarvi/icons/x.svg";
    // resource and absolute paths stay as they are.
    static QString resolve(const QString& path);
    // The picture at `size` logical pixels for `devicePixelRatio`; tinted
    // with `tint` when it is valid. A null pixmap when the file is missing.
    static QPixmap pixmap(const QString& path, const QSize& size, const QColor& tint = {},
                          qreal devicePixelRatio = 1.0);
    // Draws it into `target`.
    static void paint(QPainter& painter, const QString& path, const QRectF& target, const QColor& tint = {});
};

} // namespace zarvi
