#pragma once
// The centre of the add-on workspace: a framed panel with a dot grid that
// shows a hint text or the viewed image on a zoomable canvas. The canvas
// paints its scene layers (original, result, slider handle and labels)
// through the workspace's viewer transform and maps pointer input back
// through its inverse; the quality badge stays an unscaled widget above.
#include "core/observable.h"
#include "core/request_scope.h"
#include "data/models/image_model.h"
#include "features/workspace/canvas/canvas_geometry.h"
#include "utils/image/render_photo_thumbnail_url.h"

#include <QMatrix4x4>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zarvi {

class AddonDetailController;
class EditedImageLayer;
class FaceSelectionBoxesOverlay;
class ImageQualityBadge;
class MaskPaintStartOverBadge;
class OriginalImageLayer;
class RemoveObjectMaskFixedStatus;
class RemoveObjectMaskFixedToolbar;
class RemoveObjectMaskOverlay;
class ServiceContainer;

struct AddonCanvasOptions {
    // The content and thumbnail hosts of results; the settings' when unset.
    std::optional<RenderPhotoHosts> resultHosts;
};

// The zoomable canvas of the viewed image (lives while an image is viewed).
class AddonImageCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSplitGap = 16;
    static constexpr qreal kWheelStep = 1.1; // zoom per wheel notch
    // A press released within this distance (widget pixels) is a click.
    static constexpr qreal kClickSlop = 6;

    // `container`: the workspace's, where the apply queue, the server
    // preparation and the tracker are found.
    AddonImageCanvas(ServiceContainer& container, AddonDetailController& holder, AddonCanvasOptions options,
                     QWidget* parent = nullptr);
    ~AddonImageCanvas() override;

    // ---- what the last build saw
    bool working() const { return m_working; }
    bool queueOverlay() const { return m_queueOverlay; }
    bool prepping() const { return m_prepping; }
    bool uploading() const { return m_uploading; }
    bool hasResult() const { return m_hasResult; }
    bool maskPainting() const { return m_maskPainting; }
    bool showOriginalWhileProcessing() const { return m_showOriginal; }
    bool busy() const { return m_working || m_queueOverlay || m_prepping || m_uploading; }
    bool splitLayout() const { return m_split; }
    bool sliderShown() const;
    bool zoomEnabled() const;
    bool panEnabled() const;
    std::optional<QSizeF> referenceSize() const;

    qreal sliderPosition() const { return m_sliderPosition; }
    int layoutGeneration() const { return m_layoutGeneration; }
    std::optional<QSize> resultNaturalSize() const { return m_resultNaturalSize; }
    std::optional<QSize> previewFileSize() const { return m_previewFileSize; }
    std::optional<QSize> maskPaintNaturalSize() const { return m_maskPaintNaturalSize; }
    // The keys of the layers now in the scene ("orig_<uuid>", …).
    QStringList layerKeys() const;
    OriginalImageLayer* originalLayer() const;
    EditedImageLayer* editedLayer() const;
    // The mask layer of a mask-painting add-on's image, or none.
    RemoveObjectMaskOverlay* maskOverlay() const;
    bool editedLayerClipped() const { return m_editedClipped; }
    ImageQualityBadge* badge() const { return m_badge; }
    // The controls over a mask-painting canvas (none while they are not
    // placed: another add-on, or the queue overlay shown) and the
    // start-over badge of an image with a result.
    RemoveObjectMaskFixedStatus* maskStatus() const;
    RemoveObjectMaskFixedToolbar* maskToolbar() const;
    MaskPaintStartOverBadge* startOverBadge() const;
    // The slider's geometry in scene coordinates.
    SliderGeometry sliderGeometry() const;
    // The scene's point under a point of the widget.
    QPointF toScene(const QPointF& widgetPoint) const;

    // The result layer's report of the result's natural size.
    void _onNetworkNaturalSizeResolved(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private slots:
    void onLayerChanged();

private:
    void rebuild();
    void makeAccessibleView();
    void nameForAccessibility();
    void bindSources();
    void followProcessStates();
    void placeBadge();
    void updateCursor();
    // The scene area the original layer is painted in.
    QRectF originalArea() const;
    // The viewed original's face layer and the scene rectangle its boxes
    // are in, while it has one.
    struct FaceBoxes {
        FaceSelectionBoxesOverlay* layer;
        QRectF rect;
    };
    std::optional<FaceBoxes> faceBoxes() const;
    // Hover over the face boxes at a widget point; true when on a face.
    bool hoverFaces(const QPointF& widgetPoint);
    bool clickFaces(const QPointF& widgetPoint);
    // The face boxes as check boxes for assistive technology, each over
    // its face on screen.
    void placeFaceItems();
    void toggleFace(const QString& personId);
    // The mask layer's size, viewer and natural size, brought up to date.
    void syncMaskView();
    void _loadPreviewFileLayoutSize();
    void _invalidateMaskLayout();
    void _loadMaskPaintNaturalSize();
    void placeMaskControls();
    QMatrix4x4 matrix() const;
    template <class Layer>
    Layer* layer(const QString& key) const;

    ServiceContainer& m_container;
    AddonDetailController& m_holder;
    AddonCanvasOptions m_options;
    RenderPhotoHosts m_hosts;
    ImageModelPtr m_image;
    QString m_seenUuid;
    std::optional<QString> m_seenPreviewPath;
    QString m_seenResultUrl;
    bool m_seenMaskPainting = false;
    bool m_built = false;

    bool m_working = false;
    bool m_queueOverlay = false;
    bool m_prepping = false;
    bool m_uploading = false;
    bool m_hasResult = false;
    bool m_maskPainting = false;
    bool m_showOriginal = false;
    bool m_split = false;
    bool m_editedClipped = false;
    bool m_spaceHeld = false;
    bool m_interactiveMaskTool = false;
    QString m_addonKey;

    std::optional<QSize> m_resultNaturalSize;
    std::optional<QSize> m_previewFileSize;
    std::optional<QSize> m_maskPaintNaturalSize;
    int m_layoutGeneration = 0;
    quint64 m_previewGeneration = 0;
    qreal m_sliderPosition = 0.5;

    std::map<QString, std::unique_ptr<QObject>> m_layers;
    ImageQualityBadge* m_badge = nullptr;
    QPointer<RemoveObjectMaskFixedStatus> m_maskStatus;
    QPointer<RemoveObjectMaskFixedToolbar> m_maskToolbar;
    QPointer<MaskPaintStartOverBadge> m_startOver;
    QList<QWidget*> m_faceItems;

    enum class Drag { none, handle, pan };
    Drag m_drag = Drag::none;
    QPointF m_dragStart;
    QPointF m_lastPos;
    QPointF m_pressPos; // widget point of the left press
    bool m_faceHovered = false;
    bool m_maskPressed = false; // the mask layer took the press
    bool m_rebuilding = false;
    qreal m_dragStartPosition = 0;
    // The size reads of this canvas: none resumes into it after it went.
    RequestScope m_scope;
};

// The panel: frame, dot grid, and either the hint text or the canvas.
class ImageAddonView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 600;
    static constexpr qreal kRadius = 12;

    // `container`: the workspace's (its holder is read there).
    ImageAddonView(ServiceContainer& container, std::function<void(bool over)> onHover, std::function<void()> onFocus,
                   AddonCanvasOptions options = {}, QWidget* parent = nullptr);
    AddonImageCanvas* canvas() const { return m_canvas; }
    // The hint shown without a viewed image; empty while the canvas shows.
    QString emptyText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    ServiceContainer& m_container;
    std::function<void(bool)> m_onHover;
    std::function<void()> m_onFocus;
    AddonCanvasOptions m_options;
    AddonImageCanvas* m_canvas = nullptr;
};

} // namespace zarvi
