#pragma once
#include "core/observable.h"

#include <QImage>
#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>

namespace zarvi {

// One local image that the user zooms (0.2x to 5x) and pans, driven by a
// view transformation shared with the editor. It publishes the size of the
// view and the size of the image fitted whole into it, and keeps an image
// that is not taller than the view from being pushed above its top or below
// its bottom edge. The image sits at the top of the view, centred across.
class ZoomableContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinScale = 0.2;
    static constexpr qreal kMaxScale = 5.0;

    struct Config {
        QString imagePath;
        // The editor's shared zoom and pan; read and written here.
        Observable<QMatrix4x4>* transformation = nullptr;
        // Where the view size and the fitted image size are published.
        Observable<QSizeF>* boundarySize = nullptr;
        Observable<QSizeF>* containedImageSize = nullptr;
        std::function<void(const QMatrix4x4&)> onTransformationChange;
    };

    explicit ZoomableContainer(Config config, QWidget* parent = nullptr);
    ~ZoomableContainer() override;

    // A new configuration; a new image path resets zoom and pan after the
    // next frame and fits the new image, the same path changes nothing.
    void setConfig(Config config);
    const Config& config() const { return m_config; }

    QString imageKey() const { return m_imageKey; }
    QSizeF pixelSize() const { return m_pixelSize; }
    QSizeF fittedSize() const { return m_fittedSize; }
    bool isFitted() const { return m_fitted; }

    // The contain-fit size of `pixels` in `box`.
    static QSizeF containedSize(const QSizeF& pixels, const QSizeF& box);
    // The largest scale on any axis of the matrix.
    static qreal maxScaleOnAxis(const QMatrix4x4& m);
    // The matrix with its vertical translation kept within the view for an
    // image of `fittedHeight` in a view `boxHeight` high; the horizontal
    // translation is never limited. Returns `m` itself when nothing changes.
    static QMatrix4x4 constrained(const QMatrix4x4& m, qreal fittedHeight, qreal boxHeight);
    // The matrix after zooming by `factor` around `focal`, the total scale
    // kept within 0.2 to 5.
    static QMatrix4x4 zoomedAround(const QMatrix4x4& m, const QPointF& focal, qreal factor);

    // Interaction steps, as the mouse and wheel run them.
    void panBy(const QPointF& delta);
    void zoomBy(const QPointF& focal, qreal factor);

signals:
    void fittedChanged(QSizeF fittedSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void renewImageKey();
    void resetTransformAndCompute();
    void loadImageOriginalSize();
    void updateContainedImageSize();
    void onInteractionUpdate();
    void constrainToPositivePosition();
    QRectF imageRect() const;
    QMatrix4x4 matrix() const;

    Config m_config;
    QString m_imageKey;
    QImage m_image;
    QSizeF m_pixelSize{0, 0};
    QSizeF m_fittedSize{0, 0};
    bool m_fitted = false;
    bool m_active = false;
    quint64 m_generation = 0;
    QPointF m_lastPos;
    bool m_dragging = false;
    QMetaObject::Connection m_matrixConnection;
};

} // namespace zarvi
