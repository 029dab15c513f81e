#pragma once
// One 90 x 90 tile of the workspace's image strip: the image's thumbnail
// and, over it, what happens to the image (upload, server preparation,
// face detection, waiting in the apply queue, processing with a progress
// ring), whether it shows an edited result or carries a mask, whether it
// is viewed, selected or marked for deletion. Taps, long presses and right
// clicks become the workspace's selection and delete-mode operations; the
// close button cancels the image's queued or running job.
//
// The tile's state is computed by stripTileStateFor() whenever something
// it reads changes; the tile repaints only when that state differs. Which
// picture it shows (and the file tests that choice needs) is decided when
// the state is computed, never while painting.
#include "core/request_scope.h"
#include "data/models/image_model.h"
#include "features/services/process_management/process_state.h"
#include "features/workspace/screen/addon_server_eta_progress.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace zarvi {

class AddonDetailController;
class AddonProcessManagementController;
class ClockTimer;
class ServiceContainer;

// The job a tile shows for its image.
struct StripPrimaryJob {
    QString processId;
    ProcessStatePtr state;
};

// The tracker's best in-flight job of the image: its own process first,
// then every process (4K exports aside) that lists it; ended, failed and
// 4K export states are skipped; one with progress above 0 wins over one
// without, otherwise the first found stays.
std::optional<StripPrimaryJob> primaryInFlightForImage(const AddonProcessManagementController& tracker,
                                                       const QString& uuid);

// Where a tile's picture comes from.
struct StripPictureSource {
    enum class Kind { placeholder, file, network };
    Kind kind = Kind::placeholder;
    QString location; // the file, or the address asked of the thumbnail service
    QString fallbackFile; // shown while an address loads or when it fails
    bool operator==(const StripPictureSource&) const = default;
};

// Everything a tile draws, computed from the workspace, the tracker and the
// apply queue of one container as they are now.
struct StripTileState {
    enum class Label { none, waiting, processing };
    bool trackerRegistered = false; // false: the tile is an empty box
    bool working = false;
    bool inQueue = false;
    bool waiting = false;
    bool queueWait = false;
    bool prepping = false;
    bool uploading = false;
    bool detecting = false;
    bool dimmed = false;
    bool localWork = false;
    bool preferEdited = false;
    bool dismissible = false;
    bool maskBadge = false;
    bool viewed = false;
    bool selected = false;
    bool deleteMode = false;
    bool deleteMarked = false;
    Label label = Label::none;
    QString primaryProcessId; // empty without a primary job
    bool hasPrimary = false;
    // The ring of a working job, on the task rows' model: shown when its
    // progress is measurable (the server's percent, or a processing start
    // and an estimated end).
    bool showsRing = false;
    AddonServerEtaProgressInputs ring;
    StripPictureSource picture;
    bool operator==(const StripTileState&) const = default;
};

StripTileState stripTileStateFor(ServiceContainer& container, const ImageModelPtr& image);
// The picture rule alone (file tests included).
StripPictureSource stripPictureSourceFor(const ImageModelPtr& image, bool preferEdited, int thumbnailPx);

// Cancels what the close button stands for: the queued item when the image
// is in the apply queue, else the process. Each only when its owner is
// registered in `container`.
void dismissStripTask(ServiceContainer& container, bool inQueue, const QString& processId, const QString& uuid);

// The two repeating pulses of a tile (upload and preparation, face
// detection), kept by item key in the strip so they survive scrolling and
// removals. 1200 ms each way, read from the Clock.
struct StripTileAnimations {
    std::optional<qint64> uploadSinceMs;
    std::optional<qint64> detectSinceMs;
    // 0..1, eased in and out; 0 while stopped.
    static double pulse(const std::optional<qint64>& sinceMs, qint64 nowMs);
    bool running() const { return uploadSinceMs || detectSinceMs; }
};

class ImageAddonItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 90;
    static constexpr int kRadius = 12;
    static constexpr int kLongPressMs = 500;
    static inline const QString kTrashIcon = QStringLiteral("assets/icons/trash-icon.svg");
    static inline const QString kUploadIcon = QStringLiteral("assets/icons/image-upload-icon.svg");
    static inline const QString kFaceIcon = QStringLiteral("assets/icons/enhance-user-ai.svg");
    static inline const QString kMaskIcon = QStringLiteral("assets/icons/tool-marquee.svg");
    static inline const QString kBrushIcon = QStringLiteral("assets/icons/right_tool/brush-icon.svg");
    static inline const QString kCloseIcon = QStringLiteral("assets/icons/close-icon.svg");
    static inline const QString kPlaceholderIcon = QStringLiteral("assets/icons/image-glyph.svg");

    // For the workspace of `container`; `animations` belongs to the strip
    // and outlives the tile. `backdrop` is the flat colour the tile always
    // sits on (the strip's band), when it has one: its composed base is then
    // opaque, drawn over that colour as a frame would draw it, and a frame
    // copies it instead of blending it. Without one the base keeps its
    // transparent corners.
    ImageAddonItem(ServiceContainer& container, ImageModelPtr image, StripTileAnimations* animations,
                   QWidget* parent = nullptr, std::optional<QColor> backdrop = std::nullopt);
    ~ImageAddonItem() override;

    const ImageModelPtr& image() const { return m_image; }
    void setImage(ImageModelPtr image, StripTileAnimations* animations);
    const StripTileState& state() const { return m_state; }
    // The ring's share now: the server's percent or the time since the
    // processing start against the estimate, whichever is further (0..1).
    double shownRingFraction() const;
    // Recomputes the state; repaints (and reloads the picture) only when it
    // changed. True when it changed.
    bool refreshState();
    // Repaints for the running pulses.
    void animationTick();
    // The picture is decoded (or the placeholder stands).
    bool isPictureSettled() const { return m_pictureSettled; }
    // A frame blits the composed base of the picture shown now.
    bool hasComposedBase() const;
    int repaintCount() const { return m_repaints; }
    // Bases asked to be composed so far, with a decode or on their own.
    int baseCompositions() const { return m_baseCompositions; }
    QRect closeButtonRect() const { return {kSize - 4 - 20, 4, 20, 20}; }
    // What a click on the picture does: select, pick or mark for deletion.
    void tap();
    // The press no longer stands for a click or a long press (the strip
    // scrolls with it instead).
    void cancelPress();
    // "Photo <file name>" in the current language.
    void nameForAccessibility();
    // What the tile shows of its job, for screen readers: processing (with
    // its percentage), waiting, uploading, done, or nothing.
    QString accessibleState() const;

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void loadPicture();
    void showContextMenu(const QPoint& globalPos);
    void updateAnimations();
    void paintRing(QPainter& painter, const QRectF& box) const;
    void paintSpinner(QPainter& painter, const QRectF& box, int size, const QColor& colour) const;
    struct BaseKey {
        qint64 picture = 0;
        bool dimmed = false;
        qreal ratio = 0;
        std::optional<QRgb> backdrop;
        bool operator==(const BaseKey&) const = default;
    };
    // The rounded background with the picture scaled into its rounded clip,
    // dimmed or not.
    static void paintPicture(QPainter& painter, const QImage& picture, bool dimmed);
    // The same into an image of the tile's size (any thread): transparent,
    // or over the backdrop colour and opaque.
    static QImage composeBase(const QImage& picture, const BaseKey& key);
    BaseKey baseKey() const;
    // The base is composed on the thread pool once for each picture,
    // dimming and pixel ratio; until it is there a frame paints the picture
    // directly, afterwards it blits the base.
    void composeBaseInBackground();
    // Composes the base as soon as the picture is there, well before the
    // tile scrolls into view, so that no frame scales the picture.
    void prepareBase();

    AddonDetailController* workspace() const;

    ServiceContainer& m_container;
    ImageModelPtr m_image;
    StripTileAnimations* m_animations;
    StripTileState m_state;
    // The time share the ring reached for its job: it never goes back.
    mutable double m_ringTimeFraction = 0;
    QImage m_picture;
    QPixmap m_base;
    BaseKey m_baseKey;
    std::optional<BaseKey> m_composing;
    std::optional<QRgb> m_backdrop;
    int m_baseCompositions = 0;
    bool m_pictureSettled = false;
    quint64 m_pictureGeneration = 0;
    bool m_allowMultiSelect = true;
    std::unique_ptr<ClockTimer> m_longPress;
    bool m_longPressFired = false;
    bool m_pressed = false;
    int m_repaints = 0;
    // The picture loads and compositions of this tile: none resumes into
    // it after it went.
    RequestScope m_scope;
};

} // namespace zarvi
