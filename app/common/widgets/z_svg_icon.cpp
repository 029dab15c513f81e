/*
 * Renders SVG files into pixmaps and keeps them in a cache shared by all callers. paint() takes
 * the pixel ratio from the painter's device and asks pixmap(), which resolves the path, looks in
 * the cache and renders only on a miss. The cache has no lock, so calls belong on the GUI thread.
 */
#include "common/widgets/z_svg_icon.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace zarvi {

namespace {

// Each field changes the rendered pixels, so equality and qHash() must both cover any field added
// here.
struct IconKey {
    QString file;
    QSize size;
    QRgb tint;
    qreal ratio;
    bool operator==(const IconKey&) const = default;
};

size_t qHash(const IconKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.file, key.size.width(), key.size.height(), key.tint, key.ratio);
}

} // namespace

QString ZSvgIcon::resolve(const QString& path)
{
    if (path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1Char('/')))
        return path;
    QString rest = path;
    if (rest.startsWith(QLatin1String("assets/")))
        rest = rest.mid(7);
    return QStringLiteral(":/zarvi/") + rest;
}

QPixmap ZSvgIcon::pixmap(const QString& path, const QSize& size, const QColor& tint, qreal devicePixelRatio)
{
    if (path.isEmpty() || size.isEmpty())
        return {};
    const QString file = resolve(path);
    // Icons repaint with every frame of the widgets that show them: the
    // key is compared as it stands, never formatted into a text.
    const IconKey key{file, size, tint.isValid() ? tint.rgba() : 0u, devicePixelRatio};
    static QHash<IconKey, QPixmap> cache;
    if (auto it = cache.constFind(key); it != cache.cend())
        return it.value();

    QSvgRenderer renderer(file);
    // A failure is not cached, so the next call tries the file again.
    if (!renderer.isValid())
        return {};
    // Rounds up to whole pixels: 15 at ratio 1.25 needs 18.75, so 19.
    const QSize px(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the image is converted.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
        if (tint.isValid()) {
            // Keeps the picture's alpha and replaces its colour, so soft edges survive the tint.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), tint);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    // Bounds memory by dropping everything at once; pixmaps already handed out stay valid, as they
    // share their data.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, result);
    return result;
}

void ZSvgIcon::paint(QPainter& painter, const QString& path, const QRectF& target, const QColor& tint)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(path, target.size().toSize(), tint, dpr);
    if (!pm.isNull())
        painter.drawPixmap(target.topLeft(), pm);
}

} // namespace zarvi
