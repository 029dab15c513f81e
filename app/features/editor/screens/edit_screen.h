#pragma once
// The editor's page ("/editImage") and its centre. The page is the signed-in
// frame without the sidebar, its header holding the Export button; the
// content is one drop target laid out as the image view over the bottom
// bar and the image strip, then the panel host and the right tool bar.
// The image view stacks the original, the newest step's result (drawn at
// opacity 0 while comparing), the logo over an edited image and the crop
// error notice; the left bar, the left panel and the faces grid float over
// it. Holding space compares.
#include "core/request_scope.h"
#include "data/local/stored_records.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QGraphicsOpacityEffect;

namespace zarvi {

class BottomNav;
class ButtonPrimary;
class CollectionsController;
class DragOverlay;
class EditController;
class FacesGrid;
class FileDropRegion;
class LeftPanel;
class LeftTool;
class PanelTools;
class UndoRedoController;
class ServiceContainer;
class ZRightTool;
class ZoomableContainer;

// The logo over an edited image: 120 × 40 at the bottom-right corner of the
// fitted image, moved and scaled with the shared view transformation. Takes
// no input.
class WaterMaskOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kLogo = ":/zarvi/logos/logo-watermask.png";
    static constexpr QSize kDecodedSize{272, 80};
    static constexpr QSize kDrawnSize{120, 40};

    explicit WaterMaskOverlay(EditController& editor, QWidget* parent = nullptr);
    // Where the logo is drawn, in this widget's coordinates.
    QRectF logoRect() const;
    bool hasLogo() const { return !m_logo.isNull(); }

signals:
    void logoLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditController& m_editor;
    QImage m_logo;
    // The logo's decode: it ends with the overlay.
    RequestScope m_scope;
};

class ImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFacesBox = 240;

    // The holders it shows are looked up in `container`.
    explicit ImageView(ServiceContainer& container, QWidget* parent = nullptr);

    // The layers (null when not shown).
    ZoomableContainer* original() const { return m_original; }
    ZoomableContainer* result() const { return m_result; }
    bool showsResult() const;
    // The result layer's opacity (0 while comparing).
    qreal resultOpacity() const;
    WaterMaskOverlay* waterMask() const { return m_waterMask; }
    bool showsWaterMask() const;
    QWidget* cropError() const { return m_cropError; }
    bool showsCropError() const;
    QWidget* movedNotice() const { return m_moved; }
    LeftTool* leftTool() const { return m_leftTool; }
    LeftPanel* leftPanel() const { return m_leftPanel; }
    FacesGrid* facesGrid() const { return m_faces; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool _onKeyEvent(QKeyEvent* event, bool down);
    void rebuildMain();
    void buildMainLayout(const ImageEntity& image);
    void buildResult();
    void buildWaterMask();
    void _buildCropError(const ImageEntity& image);
    void placeFloating();
    void refreshFaces();

    QPointer<EditController> m_editor;
    QPointer<UndoRedoController> m_steps;
    QWidget* m_main = nullptr;
    ZoomableContainer* m_original = nullptr;
    ZoomableContainer* m_result = nullptr;
    QGraphicsOpacityEffect* m_resultFade = nullptr;
    WaterMaskOverlay* m_waterMask = nullptr;
    QWidget* m_cropError = nullptr;
    QWidget* m_moved = nullptr;
    LeftTool* m_leftTool;
    LeftPanel* m_leftPanel;
    FacesGrid* m_faces;
    std::optional<qint64> m_shownImage;
    QString m_shownPath;
};

class EditDesktopScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBottomBarHeight = 52;
    static constexpr int kStripHeight = 70;

    // `argument`: the route's collection, when it has one; the holders are
    // looked up in `container`.
    EditDesktopScreen(ServiceContainer& container, std::optional<CollectionEntity> argument, QWidget* parent = nullptr);

    // The collection edited; none: the area stays empty.
    const std::optional<CollectionEntity>& collection() const { return m_collection; }
    ImageView* imageView() const { return m_imageView; }
    PanelTools* panelTools() const { return m_panelTools; }
    ZRightTool* rightTool() const { return m_rightTool; }
    FileDropRegion* dropRegion() const { return m_drop; }
    BottomNav* bottomNav() const { return m_bottomBar; }
    // The image strip's place.
    QWidget* stripSlot() const { return m_strip; }

private:
    std::optional<CollectionEntity> _resolveCollection(const std::optional<CollectionEntity>& argument);
    QWidget* _buildEditContainer();

    ServiceContainer& m_container;
    std::optional<CollectionEntity> m_collection;
    FileDropRegion* m_drop = nullptr;
    ImageView* m_imageView = nullptr;
    PanelTools* m_panelTools = nullptr;
    ZRightTool* m_rightTool = nullptr;
    BottomNav* m_bottomBar = nullptr;
    QWidget* m_strip = nullptr;
};

class EditScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExportButtonWidth = 144;

    // The page's holders are looked up in `container`.
    explicit EditScreen(ServiceContainer& container, QWidget* parent = nullptr);

    EditDesktopScreen* desktop() const { return m_desktop; }
    ButtonPrimary* exportButton() const { return m_export; }

private:
    QWidget* _buildHeaderButton();
    void onExport();

    ServiceContainer& m_container;
    EditDesktopScreen* m_desktop;
    ButtonPrimary* m_export = nullptr;
    // The export's image lookup: it ends with the screen.
    RequestScope m_scope;
};

} // namespace zarvi
