/*
 * Shows an image that can be dragged and zoomed with the wheel, keeping its position in a matrix
 * observable supplied by the config. A new path resets that matrix on the next frame, decodes the
 * image in the background, and a frame after it arrives computes and publishes its fitted size.
 * Gestures write a new matrix, which is then constrained and reported to the callback; the
 * observable's change signal triggers the repaint. Without a transformation observable, neither
 * loading nor gestures take place.
 */
#include "common/widgets/zoomable_container.h"

#include "core/frame.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace zarvi {

ZoomableContainer::ZoomableContainer(Config config, QWidget* parent) : QWidget(parent), m_config(std::move(config))
{
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    renewImageKey();
    m_active = true;
    if (m_config.transformation)
        m_matrixConnection =
            connect(m_config.transformation, &ObservableBase::changed, this, qOverload<>(&QWidget::update));
    afterNextFrame(this, [this] { resetTransformAndCompute(); });
}

ZoomableContainer::~ZoomableContainer()
{
    m_active = false;
}

void ZoomableContainer::setConfig(Config config)
{
    // Compared before the move below overwrites the old path. With an unchanged path the image,
    // zoom and fitted size are kept.
    const bool newPath = config.imagePath != m_config.imagePath;
    // Dropping the old connection first keeps a replaced observable from repainting this widget,
    // and an unchanged one from being connected twice.
    disconnect(m_matrixConnection);
    m_config = std::move(config);
    if (m_config.transformation)
        m_matrixConnection =
            connect(m_config.transformation, &ObservableBase::changed, this, qOverload<>(&QWidget::update));
    if (!newPath)
        return;
    renewImageKey();
    afterNextFrame(this, [this] {
        if (m_active)
            resetTransformAndCompute();
    });
}

void ZoomableContainer::renewImageKey()
{
    // Raising m_generation also makes a load already under way stale, since its captured number no
    // longer matches.
    m_imageKey = m_config.imagePath + QLatin1Char('_') +
                 QString::number(reinterpret_cast<quintptr>(&m_config) ^ quintptr(++m_generation), 16);
}

// Takes the smaller ratio so that both sides fit: 4000 by 3000 in 400 by 600 uses 0.1 and gives
// 400 by 300. Small images are enlarged in the same way.
QSizeF ZoomableContainer::containedSize(const QSizeF& pixels, const QSizeF& box)
{
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return {0, 0};
    const qreal s = std::min(box.width() / pixels.width(), box.height() / pixels.height());
    return {pixels.width() * s, pixels.height() * s};
}

// Measures the length of each of the first three columns, so a rotation does not alter the result.
// The z column counts too, which is why scaling elsewhere in this class covers all three axes.
qreal ZoomableContainer::maxScaleOnAxis(const QMatrix4x4& m)
{
    qreal best = 0;
    for (int col = 0; col < 3; ++col) {
        const qreal len = std::sqrt(m(0, col) * m(0, col) + m(1, col) * m(1, col) + m(2, col) * m(2, col));
        best = std::max(best, len);
    }
    return best;
}

// Keeps an image that fits the box's height fully inside it: 300 high at scale 1.5 in a box of 600
// is 450, so the vertical offset is held between 0 and 150. A taller image moves freely. A
// corrected matrix is rebuilt from offset and uniform scale alone.
QMatrix4x4 ZoomableContainer::constrained(const QMatrix4x4& m, qreal fittedHeight, qreal boxHeight)
{
    const qreal tx = m(0, 3);
    const qreal ty = m(1, 3);
    const qreal s = maxScaleOnAxis(m);
    const qreal h = fittedHeight * s;
    const qreal clampedTy = h <= boxHeight ? std::clamp(ty, 0.0, boxHeight - h) : ty;
    if (!std::isnan(tx) && clampedTy == ty)
        return m;
    QMatrix4x4 result;
    // A broken horizontal translation starts again from the left edge.
    result.translate(std::isnan(tx) ? 0.0f : float(tx), float(clampedTy), 0);
    result.scale(float(s), float(s), float(s));
    return result;
}

QMatrix4x4 ZoomableContainer::zoomedAround(const QMatrix4x4& m, const QPointF& focal, qreal factor)
{
    const qreal current = maxScaleOnAxis(m);
    if (current <= 0 || !std::isfinite(factor) || factor <= 0)
        return m;
    const qreal wanted = std::clamp(current * factor, kMinScale, kMaxScale);
    // The step is derived from the clamped scale, so a zoom beyond a limit stops exactly on it.
    const qreal k = wanted / current;
    // Moves the focal point to the origin, scales, and moves it back, so that point stays put:
    // with k 1.5 around 100, 50, the origin goes to -50, -25. Leaving z unscaled would make
    // maxScaleOnAxis report 1 after zooming out from 1.
    QMatrix4x4 step;
    step.translate(float(focal.x()), float(focal.y()), 0);
    step.scale(float(k), float(k), float(k));
    step.translate(float(-focal.x()), float(-focal.y()), 0);
    return step * m;
}

QMatrix4x4 ZoomableContainer::matrix() const
{
    return m_config.transformation ? m_config.transformation->value() : QMatrix4x4();
}

void ZoomableContainer::resetTransformAndCompute()
{
    if (!m_active)
        return;
    if (!m_config.transformation)
        return;
    m_config.transformation->set(QMatrix4x4());
    m_pixelSize = QSizeF(0, 0);
    m_fittedSize = QSizeF(0, 0);
    m_fitted = false;
    loadImageOriginalSize();
}

void ZoomableContainer::loadImageOriginalSize()
{
    const quint64 generation = ++m_generation;
    const QString path = m_config.imagePath;
    auto* watcher = new QFutureWatcher<QImage>(this);
    QPointer<ZoomableContainer> self(this);
    // Connected before setFuture so that a quickly finished load is not missed. The generation
    // check drops a result that arrives after a newer load or path.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, generation] {
        watcher->deleteLater();
        if (!self || !self->m_active || generation != self->m_generation)
            return;
        const QImage image = watcher->result();
        if (image.isNull())
            return;
        self->m_image = image;
        self->m_pixelSize = QSizeF(image.width(), image.height());
        self->update();
        afterNextFrame(self, [self] {
            if (self && self->m_active)
                self->updateContainedImageSize();
        });
    });
    // The worker captures a copy of the path and not the widget, which may be gone before decoding
    // ends.
    watcher->setFuture(runInBackground([path] {
        QImage image;
        image_pixels::withReader(path, [&](QImageReader& reader) {
            // Applies the orientation stored in the file, so the width and height taken from the
            // image are those of the upright picture.
            reader.setAutoTransform(true);
            image = reader.read();
        });
        return image;
    }));
}

void ZoomableContainer::updateContainedImageSize()
{
    // The fit is taken once per load; resetTransformAndCompute clears m_fitted to allow another.
    if (!m_active || m_fitted)
        return;
    const QSizeF box = size();
    if (box.isEmpty())
        return;
    if (m_pixelSize.isEmpty())
        return;
    m_fittedSize = containedSize(m_pixelSize, box);
    update();
    if (m_config.containedImageSize)
        m_config.containedImageSize->set(m_fittedSize);
    m_fitted = true;
    emit fittedChanged(m_fittedSize);
}

void ZoomableContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_config.boundarySize)
        m_config.boundarySize->set(QSizeF(size()));
}

void ZoomableContainer::constrainToPositivePosition()
{
    if (!m_active || !m_config.transformation || size().isEmpty())
        return;
    const QMatrix4x4 m = matrix();
    const QMatrix4x4 c = constrained(m, m_fittedSize.height(), height());
    if (c != m)
        m_config.transformation->set(c);
}

void ZoomableContainer::onInteractionUpdate()
{
    if (!m_active)
        return;
    constrainToPositivePosition();
    if (m_config.onTransformationChange)
        m_config.onTransformationChange(matrix());
}

void ZoomableContainer::panBy(const QPointF& delta)
{
    if (!m_config.transformation)
        return;
    QMatrix4x4 step;
    step.translate(float(delta.x()), float(delta.y()), 0);
    // Multiplying from the left applies the step after the present matrix, so a drag of 10 pixels
    // moves the image 10 pixels at any zoom.
    m_config.transformation->set(step * matrix());
    onInteractionUpdate();
}

void ZoomableContainer::zoomBy(const QPointF& focal, qreal factor)
{
    if (!m_config.transformation)
        return;
    m_config.transformation->set(zoomedAround(matrix(), focal, factor));
    onInteractionUpdate();
}

QRectF ZoomableContainer::imageRect() const
{
    // Until the fit is stored, paint uses one computed from the current size. The top stays at 0,
    // which lets constrained treat the vertical offset as the image's top edge.
    const QSizeF fit = m_fitted ? m_fittedSize : containedSize(m_pixelSize, size());
    return QRectF((width() - fit.width()) / 2.0, 0, fit.width(), fit.height());
}

void ZoomableContainer::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip is set before the transform, so it stays the widget's own rectangle instead of
    // growing with the zoom.
    p.setClipRect(rect());
    p.setTransform(matrix().toTransform());
    p.drawImage(imageRect(), m_image);
}

void ZoomableContainer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastPos = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void ZoomableContainer::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        const QPointF delta = event->position() - m_lastPos;
        m_lastPos = event->position();
        panBy(delta);
    }
    QWidget::mouseMoveEvent(event);
}

void ZoomableContainer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void ZoomableContainer::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    // A purely horizontal scroll is left for the parent widget.
    if (dy == 0) {
        event->ignore();
        return;
    }
    // The power makes equal turns up and down cancel out within the limits: 120 gives about 1.197
    // and -120 about 0.835.
    zoomBy(event->position(), std::pow(1.0015, dy));
    event->accept();
}

} // namespace zarvi
