#pragma once
// The face-swap panel of the workspace's settings area: three steps in one
// column. Step 1 chooses people on the viewed image, step 2 takes the
// replacement photo (the target) and shows its faces, step 3 assigns a
// target face to each chosen person through an inline picker. The form
// keeps only the scroll positions of its strips; everything else is read
// from the face-swap holder and the workspace holder, and redrawn when they
// change.
#include "data/models/image_model.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace zarvi {

class AddonDetailController;
class ImageUploadDropZone;
class ServiceContainer;
class SwapFaceSettingsController;

// A round face picture with a coloured ring: the cut face when it is read,
// a small spinner while it reads, a person icon when there is none.
class SwapFacePicture : public QWidget {
    Q_OBJECT
public:
    struct Source {
        QString path; // the image's upload reference; empty: no picture
        QString personId;
        QString cropType;
        QList<double> box;
    };
    SwapFacePicture(int diameter, QColor ring, std::optional<Source> source, SwapFaceSettingsController* holder,
                    QWidget* parent = nullptr);
    QColor ringColour() const { return m_ring; }
    bool isReading() const { return m_reading; }
    bool hasPicture() const { return !m_picture.isNull(); }
    void setPersonIconColour(const QColor& colour) { m_iconColour = colour; }
    // The person icon instead of the spinner while the picture reads.
    void setIconWhileReading(bool icon) { m_iconWhileReading = icon; }
    void setRingOpacity(qreal opacity) { m_ringOpacity = opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    QColor m_ring;
    qreal m_ringOpacity = 1.0;
    QColor m_iconColour;
    QImage m_picture;
    bool m_reading = false;
    bool m_iconWhileReading = false;
};

// A horizontal strip of face items: dragged with the mouse (touch comes as
// mouse events), moved by the wheel's vertical step or, when that is 0, its
// horizontal one, clamped to its range. A press that did not move is a tap
// on the item under it; a drag taps nothing.
class SwapFaceStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kTapSlop = 6;
    explicit SwapFaceStrip(QWidget* parent = nullptr);
    // Replaces the items; each may carry a tap.
    void setItems(const QList<QWidget*>& items);
    QList<QWidget*> items() const { return m_items; }
    int offset() const;
    void setOffset(int offset);
    int maximumOffset() const;
    // Where the offset follows the strip (the form's kept position).
    void setOffsetSink(std::function<void(int)> sink) { m_sink = std::move(sink); }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    QWidget* m_content;
    QHBoxLayout* m_row;
    QList<QWidget*> m_items;
    std::function<void(int)> m_sink;
    bool m_pressed = false;
    bool m_dragged = false;
    QPoint m_pressAt;
    int m_pressOffset = 0;
};

class SwapFaceSettingsForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripFace = 44;
    static constexpr int kRowFace = 36;
    static constexpr int kPlaceholders = 6;
    static constexpr int kPickerColumns = 5;

    // The holder and the workspace are those of `container` (the
    // workspace's); the holder is registered there when it is not.
    explicit SwapFaceSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
    ~SwapFaceSettingsForm() override;

    SwapFaceSettingsController* holder() const { return m_holder; }
    // Built anew at each redraw; the tests look inside.
    SwapFaceStrip* sourceStrip() const { return m_sourceStrip; }
    SwapFaceStrip* targetStrip() const { return m_targetStrip; }
    ImageUploadDropZone* dropZone() const { return m_drop; }
    QWidget* stepThree() const { return m_step3; }
    QLabel* selectedLabel() const { return m_selected; }
    // Redraws now instead of after the event loop's turn.
    void refreshNow();

    // The face tap rules (the strip's items call them).
    static void toggleSourceFace(SwapFaceSettingsController& holder, const QString& personId);
    static void togglePicker(SwapFaceSettingsController& holder, const QString& sourceId);
    static void chooseTarget(SwapFaceSettingsController& holder, const QString& sourceId, const QString& targetId);

private:
    void follow();
    void scheduleRefresh();
    void rebuild();
    void rebuildSourceStrip(const ImageModelPtr& viewed);
    void rebuildTargetStrip(const ImageModelPtr& target);
    void rebuildStepThree(const ImageModelPtr& viewed, const ImageModelPtr& target);
    void applyDropZone();
    QWidget* picker(const QString& sourceId, const ImageModelPtr& target);
    void restoreOffset(SwapFaceStrip* strip, int* kept);

    QPointer<AddonDetailController> m_workspace;
    QPointer<SwapFaceSettingsController> m_holder;
    QVBoxLayout* m_column;
    QWidget* m_step1Body;
    QVBoxLayout* m_step1Layout;
    SwapFaceStrip* m_sourceStrip = nullptr;
    QLabel* m_selected;
    ImageUploadDropZone* m_drop;
    QWidget* m_targetBody;
    QVBoxLayout* m_targetLayout;
    SwapFaceStrip* m_targetStrip = nullptr;
    QWidget* m_step3Divider;
    QWidget* m_step3;
    QVBoxLayout* m_step3Layout;
    bool m_refreshPending = false;
    // The three kept scroll positions.
    int m_sourceOffset = 0;
    int m_placeholderOffset = 0;
    int m_targetOffset = 0;
    QList<QMetaObject::Connection> m_followed;
};

} // namespace zarvi
