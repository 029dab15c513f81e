#pragma once
// The mask layer of the mask-painting add-ons' canvas: the viewed image's
// mask tinted over the picture, the cursor of the current mask tool, and
// pointer input turned into the tool's edits (brush strokes, area
// selections, segmentation clicks). A scene object of the canvas: the
// canvas paints it through the viewer transform and hands it pointer
// events in scene coordinates.
#include "data/models/image_model.h"
#include "features/workspace/canvas/mask_painters.h"

#include <QObject>
#include <QPointF>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QPainter;

namespace zarvi {

class MaskPaintInteraction;
class RadarScanOverlay;
class ServiceContainer;

// The pixel size of the working picture of the image (the
// picture masks are laid out on) of the mask tool open in the workspace of
// `container`, read from the canvas's own decode of it; none without a mask
// tool, without a working file, or when the file cannot be decoded.
QCoro::Task<std::optional<QSize>> loadMaskPaintImageNaturalSize(ServiceContainer& container, ImageModelPtr image);

class RemoveObjectMaskOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kVeilOpacity = 0.15;
    static constexpr qint64 kPolygonDoubleClickMs = 350;
    static constexpr double kPolygonDoubleClickSquared = 0.000144;

    struct Inputs {
        ImageModelPtr image;
        std::optional<QSizeF> naturalSize;
        bool queueOverlay = false;
    };

    // Follows the mask tool open in the workspace of `container`.
    explicit RemoveObjectMaskOverlay(ServiceContainer& container, QObject* parent = nullptr);
    ~RemoveObjectMaskOverlay() override;

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_in; }
    // Where the overlay lies: its layout size and the viewer's matrix.
    void setView(QSizeF layout, QMatrix4x4 viewer);
    RemoveObjectMaskCoordinateMapper mapper() const;

    MaskPaintInteraction* tool() const;
    bool interactive() const;
    bool spacePan() const;
    bool busy() const;
    // Pointer input reaches the tool (not busy, not panning, a picture).
    bool acceptingInput() const;

    // Pointer events in scene coordinates; true when the overlay took them.
    bool press(const QPointF& scene, Qt::MouseButton button);
    bool move(const QPointF& scene);
    bool release(const QPointF& scene, Qt::MouseButton button);
    void cancel();
    void leave();

    const std::optional<QPointF>& hoverPosition() const { return m_hover; }
    bool altHeld() const { return m_alt; }
    bool shiftHeld() const { return m_shift; }
    std::optional<Qt::MouseButton> activeButton() const { return m_active; }
    // The system cursor over the overlay: the cross for the marquee, none
    // (the painted cursor stands in) over the picture, the arrow elsewhere.
    Qt::CursorShape cursorShape() const;
    // The scene rectangle the painted cursor covers now; empty without one.
    QRectF cursorBounds() const;
    RadarScanOverlay* radar() const { return m_radar.get(); }
    const RemoveObjectMaskPainter& maskPainter() const { return m_maskPainter; }

    void paint(QPainter& painter, qreal deviceScale);

signals:
    // The whole overlay changed (mask, tool, draft).
    void changed();
    // Only the painted cursor moved: the two scene rectangles to repaint.
    void cursorMoved(QRectF before, QRectF after);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void setHover(std::optional<QPointF> hover);
    void polygonPress(MaskPaintInteraction& tool, const QString& uuid, MaskStrokePoint point);
    double brushRadius() const;
    QString uuid() const;

    ServiceContainer& m_container;
    Inputs m_in;
    QSizeF m_layout;
    QMatrix4x4 m_viewer;
    std::optional<Qt::MouseButton> m_active;
    std::optional<QPointF> m_hover;
    bool m_alt = false;
    bool m_shift = false;
    std::optional<qint64> m_lastPolygonMs;
    std::optional<MaskStrokePoint> m_lastPolygonPoint;
    MaskPaintInteraction* m_followed = nullptr;
    QList<QMetaObject::Connection> m_sources;
    quint64 m_revision = 1;
    RemoveObjectMaskPainter m_maskPainter;
    std::unique_ptr<RadarScanOverlay> m_radar;
};

} // namespace zarvi
