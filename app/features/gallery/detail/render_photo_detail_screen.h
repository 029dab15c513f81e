#pragma once
// The photo detail page ("/renderPhotoDetail"): one rendered photo large in
// the image panel and, when the gallery holds more than one photo, the
// strip of the others below it. Everything that outlives a rebuild is in
// RenderPhotoDetailController; the page keeps only view state.
#include <QPointer>
#include <QWidget>

namespace zarvi {

class AddonRenderPhotoController;
class RenderPhotoDetailController;
class ServiceContainer;
class RenderPhotoImagePanel;
class RenderPhotoInfoPanel;
class RenderPhotoThumbnailStrip;

class RenderPhotoDetailDesktopScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 16;
    static constexpr int kStripGap = 12;

    explicit RenderPhotoDetailDesktopScreen(RenderPhotoDetailController& detail, QWidget* parent = nullptr);
    ~RenderPhotoDetailDesktopScreen() override;

    RenderPhotoDetailController& detail() const { return *m_detail; }
    RenderPhotoImagePanel* imagePanel() const { return m_image; }
    RenderPhotoInfoPanel* infoPanel() const { return m_info; }
    // Null while the gallery holds one photo or none.
    RenderPhotoThumbnailStrip* strip() const { return m_strip; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void followGallery();

    QPointer<RenderPhotoDetailController> m_detail;
    QPointer<AddonRenderPhotoController> m_gallery;
    QMetaObject::Connection m_gallerySubscription;
    RenderPhotoImagePanel* m_image = nullptr;
    RenderPhotoInfoPanel* m_info = nullptr;
    RenderPhotoThumbnailStrip* m_strip = nullptr;
    QWidget* m_stripGap = nullptr;
};

// The route page: the signed-in frame (sidebar, no gradient) around the
// content.
class RenderPhotoDetailScreen : public QWidget {
    Q_OBJECT
public:
    // `container`: the one the frame's header and sidebar work in.
    RenderPhotoDetailScreen(ServiceContainer& container, RenderPhotoDetailController& detail,
                            QWidget* parent = nullptr);
    RenderPhotoDetailDesktopScreen* content() const { return m_content; }

private:
    RenderPhotoDetailDesktopScreen* m_content;
};

// True for Ctrl+0 or Meta+0 going down (main row or keypad), the zoom
// reset of the page, unless a dialog is open over it.
bool isResetZoomKey(const QKeyEvent* event);
bool isDialogOpenOver(const QWidget* widget);

} // namespace zarvi
