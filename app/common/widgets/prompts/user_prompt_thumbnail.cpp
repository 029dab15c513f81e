/*
 * Shows a rounded picture that starts as a plain colour and is filled in later. The constructor
 * picks the placeholder and asks the store for a path; load then decodes the file in the
 * background, keeps the image, repaints and emits pictureLoaded. Without a store or a path, load
 * is not called and the placeholder stays.
 */
#include "common/widgets/prompts/user_prompt_thumbnail.h"

#include "data/repositories/user_prompt_repository.h"
#include "utils/helpers/background_task.h"
#include "utils/image/covering_decode.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace zarvi {

UserPromptThumbnail::UserPromptThumbnail(const UserPromptRepository* store, const std::optional<QString>& id,
                                         int width, int height, qreal radius, QWidget* parent)
    : QWidget(parent),
      m_width(width),
      m_height(height),
      m_radius(radius),
      m_placeholder(UserPromptRepository::placeholderColor(id))
{
    setObjectName(QStringLiteral("userPromptThumbnail"));
    setFixedSize(width, height);
    if (!store)
        return;
    if (const std::optional<QString> path = store->getLocalThumbnailPath(id))
        load(*path);
}

void UserPromptThumbnail::load(const QString& path)
{
    // Twice the widget's size, so a 60 x 40 thumbnail is decoded for 120 x 80 pixels and stays
    // sharp on a high-density screen.
    const QSize pixels(m_width * 2, m_height * 2);
    // The coroutine outlives this temporary lambda, so it captures nothing and takes what it needs
    // as parameters.
    [](QPointer<UserPromptThumbnail> self, QString file, QSize size) -> QCoro::Task<> {
        const QString path = file; // locals, not the parameters (g++ 12)
        const QSize pixels = size;
        auto decoding = inBackground([path, pixels] { return decodeCovering(path, pixels); });
        QImage image = co_await decoding;
        // The widget may be destroyed during the decoding, which leaves self null; a null image
        // keeps the placeholder.
        if (!self || image.isNull())
            co_return;
        self->m_image = image;
        self->update();
        emit self->pictureLoaded();
    }(this, path, pixels);
}

void UserPromptThumbnail::setUpperCornersOnly(bool upperOnly)
{
    m_upperOnly = upperOnly;
    update();
}

void UserPromptThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // Upper corners only: the rounded box runs past the lower edge.
    const QRectF box(0, 0, width(), height() + (m_upperOnly ? m_radius : 0));
    // With height 100 and radius 12 the box is 112 high, so its lower curves begin at y = 100,
    // outside the widget.
    clip.addRoundedRect(box, m_radius, m_radius);
    painter.setClipPath(clip);
    if (m_image.isNull())
        painter.fillRect(rect(), m_placeholder);
    else {
        // Cropped to fill whatever size the element is given.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // A 400 x 200 image in a 100 x 100 widget scales to 200 x 100 and starts at x = -50,
        // losing 50 on each side.
        painter.drawImage(
            QRect((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
            m_image);
    }
}

QWidget* buildUserPromptThumbnail(const UserPromptRepository* store, const std::optional<QString>& id, int width,
                                  int height, qreal radius, QWidget* parent)
{
    return new UserPromptThumbnail(store, id, width, height, radius, parent);
}

} // namespace zarvi
