#pragma once
#include "common/widgets/upload/file_drop_region.h"

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace zarvi {

class ButtonPrimary;
class DragOverlay;
class ZSpinAnimation;

// What both upload boxes are given by their owner.
struct UploadDropZoneConfig {
    FileDropCallback onDrop;
    FileDragCallback onDragEntered;
    FileDragCallback onDragExited;
    std::function<void()> onTap;
    bool busy = false; // uploading: a spinner, taps ignored
    bool dragging = false; // the owner's dragging flag: the small drag overlay
    QString title;
    QString secondText; // the line under the title, or the vertical box's button label
};

// An icon, or a turning spinner while busy.
class UploadIconSpinner : public QWidget {
    Q_OBJECT
public:
    UploadIconSpinner(QString iconPath, int iconSize, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setTileColor(const QColor& color)
    {
        m_tile = color;
        update();
    }
    ZSpinAnimation* spinner() const { return m_spin; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    int m_iconSize;
    bool m_busy = false;
    QColor m_tile;
    ZSpinAnimation* m_spin;
};

// The part of an upload box that takes taps; shared by both boxes.
class UploadBoxSurface : public QWidget {
    Q_OBJECT
public:
    enum class Look { dotted, panel };
    UploadBoxSurface(Look look, QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Look m_look;
    bool m_busy = false;
    bool m_pressed = false;
    std::function<void()> m_onTap;
};

// A low, wide upload box with a dotted outline (the swap-face form's
// replacement face), and the supported-formats line under it.
class ImageUploadDropZone : public QWidget {
    Q_OBJECT
public:
    explicit ImageUploadDropZone(UploadDropZoneConfig config = {}, QWidget* parent = nullptr);
    void setConfig(UploadDropZoneConfig config);
    const UploadDropZoneConfig& config() const { return m_config; }

    FileDropRegion* dropRegion() const { return m_region; }
    UploadBoxSurface* box() const { return m_box; }
    DragOverlay* overlay() const { return m_overlay; }
    UploadIconSpinner* icon() const { return m_icon; }

private:
    void apply();
    void retranslate();
    UploadDropZoneConfig m_config;
    FileDropRegion* m_region;
    UploadBoxSurface* m_box;
    DragOverlay* m_overlay;
    UploadIconSpinner* m_icon;
    QLabel* m_title;
    QLabel* m_second;
    QLabel* m_formats;
};

// A taller upload box: cloud icon, title, "or", a button and the supported
// formats (the saved reference-image zone).
class VerticalImageUploadDropZone : public QWidget {
    Q_OBJECT
public:
    explicit VerticalImageUploadDropZone(UploadDropZoneConfig config = {}, QWidget* parent = nullptr);
    void setConfig(UploadDropZoneConfig config);
    const UploadDropZoneConfig& config() const { return m_config; }

    FileDropRegion* dropRegion() const { return m_region; }
    UploadBoxSurface* box() const { return m_box; }
    DragOverlay* overlay() const { return m_overlay; }
    UploadIconSpinner* icon() const { return m_icon; }
    ButtonPrimary* button() const { return m_button; }

private:
    void apply();
    void retranslate();
    UploadDropZoneConfig m_config;
    FileDropRegion* m_region;
    UploadBoxSurface* m_box;
    DragOverlay* m_overlay;
    UploadIconSpinner* m_icon;
    QLabel* m_title;
    QLabel* m_or;
    ButtonPrimary* m_button;
    QLabel* m_formats;
};

// Shared by the upload components: a label in a text style of the theme.
void styleUploadLabel(QLabel* label, int pixelSize, int weight, const QColor& color);

} // namespace zarvi
