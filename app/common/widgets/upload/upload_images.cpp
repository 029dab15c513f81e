/*
 * Finds, decodes and paints the pictures of the upload widgets. The static helpers do the work:
 * decoding and file checks have awaitable forms that run in the background, while the drawing
 * helpers paint at once with the caller's painter. AsyncImage builds on them to hold one picture
 * and its state: setFile and setAsset go through start(), which settles repeated, empty and cached
 * requests at once and hands the rest to run(). Every new request raises a generation number, and
 * run() drops its result if that number has moved on while it waited.
 */
#include "common/widgets/upload/upload_images.h"

#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "core/image_memory_cache.h"
#include "engine/engine.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/theme/z_app_theme.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

namespace zarvi {

QImage UploadImages::decode(const QString& path, const QSize& bound)
{
    if (path.isEmpty())
        return {};
    QImage image;
    image_pixels::withReader(path, [&](QImageReader& reader) {
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // Without a known file size or a usable bound, no scaled size is set and the picture is
        // read in full.
        if (full.isValid() && bound.isValid() && !bound.isEmpty()) {
            // The scaled size covers the bound and keeps the proportions: a 4000 by 3000 file with
            // a bound of 640 by 320 is read at 640 by 480.
            QSize scaled = full.scaled(bound, Qt::KeepAspectRatioByExpanding);
            // Scaling is only ever downwards; a file already smaller than the covering size is
            // read as it is.
            if (scaled.width() < full.width() && scaled.height() < full.height())
                reader.setScaledSize(scaled);
        }
        image = reader.read();
    });
    if (image.isNull())
        return {};
    // Premultiplied ARGB is a format QPainter draws quickly, and converting here spares the UI
    // thread that work when decode runs in the background.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString UploadImages::assetFolder()
{
    // With no current engine the folder is empty, and resolveAsset then looks only at the compiled
    // resources.
    if (auto* engine = engine::Engine::current())
        return engine->project().assetsPath();
    return {};
}

QString UploadImages::resolveAsset(const QString& assetPath, const QString& assetFolder)
{
    QString relative = assetPath.trimmed();
    // The 7 is the length of "assets/", so "assets/images/x.png" becomes "images/x.png"; a path
    // without the prefix is used as given.
    if (relative.startsWith(QLatin1String("assets/")))
        relative = relative.mid(7);
    // Any ".." in the path makes it unresolved, even inside a name such as "a..b.png".
    if (relative.isEmpty() || relative.contains(QLatin1String("..")))
        return {};
    const QString compiled = QStringLiteral(":/zarvi/") + relative;
    if (QFile::exists(compiled))
        return compiled;
    if (!assetFolder.isEmpty()) {
        const QString onDisk = assetFolder + QLatin1Char('/') + relative;
        if (QFileInfo(onDisk).isFile())
            return onDisk;
    }
    return {};
}

// The parameters are taken by value because the coroutine outlives the call that starts it, and
// references could dangle across the wait.
QCoro::Task<QImage> UploadImages::decodeFile(QString path, QSize bound)
{
    auto pending = inBackground([path, bound] { return decode(path, bound); });
    QImage image = co_await pending;
    co_return image;
}

QCoro::Task<QImage> UploadImages::decodeAsset(QString assetPath, QSize bound)
{
    // The folder is read before the background work starts, so the worker gets a plain string and
    // does not touch the engine.
    const QString folder = assetFolder();
    auto pending = inBackground([assetPath, bound, folder] { return decode(resolveAsset(assetPath, folder), bound); });
    QImage image = co_await pending;
    co_return image;
}

QCoro::Task<QList<bool>> UploadImages::filesExist(QStringList paths)
{
    auto pending = inBackground([paths] {
        QList<bool> result;
        result.reserve(paths.size());
        // One entry is added per path, with false for an empty path or a folder, so results match
        // the paths by index.
        for (const QString& path : paths)
            result.append(!path.isEmpty() && QFileInfo(path).isFile());
        return result;
    });
    QList<bool> result = co_await pending;
    co_return result;
}

void UploadImages::drawCover(QPainter& painter, const QImage& image, const QRectF& target)
{
    if (image.isNull() || target.isEmpty())
        return;
    // A 200 by 100 image on a 100 by 100 target stays 200 by 100 and is centred, so 50 is cut off
    // on the left and on the right.
    const QSizeF scaled = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF placed(target.center().x() - scaled.width() / 2, target.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps a clip the caller has already set, such as rounded corners; replacing it
    // would paint over them.
    painter.setClipRect(target, Qt::IntersectClip);
    painter.drawImage(placed, image);
    painter.restore();
}

void UploadImages::drawContain(QPainter& painter, const QImage& image, const QRectF& target)
{
    if (image.isNull() || target.isEmpty())
        return;
    // A 200 by 100 image in a 400 by 400 target becomes 400 by 200 with 100 free above and below;
    // it never leaves the target, so no clip is needed.
    const QSizeF scaled = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatio);
    const QRectF placed(target.center().x() - scaled.width() / 2, target.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(placed, image);
    painter.restore();
}

void UploadImages::paintMissingMark(QPainter& painter, const QRectF& area, qreal iconSize, const QString& text)
{
    const ZPalette& pal = zPalette();
    const ZTextStyle style = zText().bodySmall.withColor(pal.iconGrey);
    const qreal gap = 8;
    // Icon, gap and text are centred as one block: an icon of 32 with a line height of 18 makes
    // 58, so the icon starts 29 above the centre.
    const qreal textHeight = text.isEmpty() ? 0 : style.lineHeightPx() + gap;
    const qreal top = area.center().y() - (iconSize + textHeight) / 2;
    ZSvgIcon::paint(painter, QString::fromLatin1(kBrokenImageIcon),
                    QRectF(area.center().x() - iconSize / 2, top, iconSize, iconSize), pal.iconGrey);
    if (!text.isEmpty())
        zpaint::text(painter, QRectF(area.left() + 8, top + iconSize + gap, area.width() - 16, style.lineHeightPx()),
                     Qt::AlignHCenter | Qt::AlignTop, text, style);
}

// ---- AsyncImage -------------------------------------------------------

AsyncImage::AsyncImage(QObject* parent) : QObject(parent) {}

void AsyncImage::setFile(const QString& path, const QSize& bound)
{
    // The key holds the bound as well as the path, so one file at two sizes has two cache entries,
    // and the prefix keeps files and assets apart.
    start(QStringLiteral("upload-file:%1@%2x%3").arg(path).arg(bound.width()).arg(bound.height()), false, path, bound);
}

void AsyncImage::setAsset(const QString& assetPath, const QSize& bound)
{
    start(QStringLiteral("upload-asset:%1@%2x%3").arg(assetPath).arg(bound.width()).arg(bound.height()), true,
          assetPath, bound);
}

void AsyncImage::setImage(const QImage& image)
{
    // Raising the generation discards a load still under way, and clearing the key lets a later
    // setFile for the earlier path start afresh.
    ++m_generation;
    m_key.clear();
    m_source.clear();
    m_image = image;
    m_state = image.isNull() ? State::failed : State::ready;
    emit changed();
}

void AsyncImage::clear()
{
    ++m_generation;
    m_key.clear();
    m_source.clear();
    m_image = QImage();
    m_state = State::empty;
    emit changed();
}

void AsyncImage::start(const QString& key, bool asset, const QString& source, const QSize& bound)
{
    // Repeating a request does nothing and emits no signal, also after a failure; to try the same
    // file again, call clear() first.
    if (key == m_key && (m_state == State::loading || m_state == State::ready || m_state == State::failed))
        return;
    // If A starts as generation 1 and B as 2, A finishes, finds 2 and returns, whichever of them
    // is decoded first.
    const quint64 generation = ++m_generation;
    m_key = key;
    m_source = source;
    if (source.trimmed().isEmpty()) {
        m_image = QImage();
        m_state = State::failed;
        emit changed();
        return;
    }
    if (std::optional<QImage> cached = ImageMemoryCache::instance().find(key)) {
        m_image = *cached;
        m_state = State::ready;
        emit changed();
        return;
    }
    // The previous picture stays until the new one is decoded.
    m_state = State::loading;
    emit changed();
    run(generation, key, asset, source, bound);
}

QCoro::Task<> AsyncImage::run(quint64 generation, QString key, bool asset, QString source, QSize bound)
{
    // The object may be destroyed during the wait, so the guarded pointer is tested before any
    // member is touched.
    QPointer<AsyncImage> self(this);
    QImage image;
    if (asset) {
        image = co_await UploadImages::decodeAsset(source, bound);
    } else {
        image = co_await UploadImages::decodeFile(source, bound);
    }
    if (!self || self->m_generation != generation)
        co_return;
    if (!image.isNull()) {
        // Only a picture that decoded and is still wanted enters the cache; failures and overtaken
        // loads do not.
        ImageMemoryCache::instance().insert(key, image);
        m_image = image;
        m_state = State::ready;
    } else {
        m_image = QImage();
        m_state = State::failed;
    }
    emit changed();
}

} // namespace zarvi
