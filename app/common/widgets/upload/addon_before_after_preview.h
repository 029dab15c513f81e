#pragma once
#include "common/widgets/upload/addon_preview_resolver.h"
#include "common/widgets/z_layer_picture.h"
#include "data/models/addon_model.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ClockTimer;

// What a card draws over its preview, drawn into the preview's own picture
// so that a frame copies one mostly opaque picture instead of two: a key
// that changes whenever the overlay looks different, and its drawing (in
// the preview's coordinates, over an area of the given size), holding
// copies of all it draws: it may run on a pool thread.
struct AddonPreviewOverlay {
    QString key;
    std::function<void(QPainter&, const QSizeF&)> draw;
};
// Asked for the overlay as it is now, on the UI thread, on every paint
// and ahead-drawing of the preview.
using AddonPreviewOverlaySource = std::function<AddonPreviewOverlay()>;

// Network pictures of the previews: through the application's image cache,
// at most `maxHeight` pixels high; a null image when the picture cannot be
// had. Replaceable for tests.
//
// Loads wait in one line: a few run at once, so that a long list asking
// for all its pictures leaves cores to the frames; the pictures of shown
// previews go before the list's preloads (a preload asked for by a preview
// moves up).
struct AddonPreviewNetworkImages {
    static constexpr int kMaxHeight = 1024;
    // The height to load for an area `height` high at `ratio` device pixels
    // per pixel: its device height, at most kMaxHeight.
    static int heightFor(qreal height, qreal ratio);
    using Loader = std::function<QCoro::Task<QImage>(QString url, int maxHeight)>;
    enum class Use { shown, preload };
    static QCoro::Task<QImage> load(QString url, int maxHeight, Use use = Use::shown);
    // Loads that run at once: half the cores, two at least.
    static int parallelLoads();
    // Loads running and waiting in line now (tests).
    static int loadsRunning();
    static int loadsWaiting();
    // An empty loader goes back to the cache.
    static void setLoader(Loader loader);
};

// Asset pictures tried in order, the placeholder ending the chain. Keeps
// showing its previous picture while the next one loads.
class ChainedAssetImage : public QObject {
    Q_OBJECT
public:
    ChainedAssetImage(QStringList candidates, QString placeholder, QObject* parent = nullptr);
    void start();
    const QImage& image() const { return m_image; }
    // The asset path shown now (empty until one has loaded).
    const QString& shownPath() const { return m_shownPath; }
    bool isFinished() const { return m_finished; }

signals:
    void changed();

private:
    QCoro::Task<> run();
    QStringList m_candidates;
    QString m_placeholder;
    QImage m_image;
    QString m_shownPath;
    bool m_finished = false;
    bool m_started = false;
};

// One side of a preview, built from its source: a network picture with its
// fallbacks, asset candidates, or the placeholder.
class AddonPreviewSide : public QObject {
    Q_OBJECT
public:
    AddonPreviewSide(AddonPreviewSource source, QString placeholder, QObject* parent = nullptr);
    // The height a network picture is loaded at (kMaxHeight until told);
    // before start().
    void setPixelHeight(int height) { m_pixelHeight = height; }
    // A network picture shown smaller than `height` is loaded again that
    // high; the smaller one stays until the new one is there.
    void fitPixelHeight(int height);
    void start();
    const QImage& image() const { return m_image; }
    // What is shown: the address, or the asset path (empty while loading).
    const QString& shownSource() const { return m_shown; }
    bool isFinished() const { return m_finished; }

signals:
    void changed();

private:
    QCoro::Task<> loadNetwork(QString url, QStringList fallbacks);
    void chain(QStringList candidates);
    AddonPreviewSource m_source;
    QString m_placeholder;
    QImage m_image;
    QString m_shown;
    bool m_finished = false;
    bool m_loading = false;
    int m_pixelHeight = AddonPreviewNetworkImages::kMaxHeight;
    ChainedAssetImage* m_chain = nullptr;
};

// The before/after comparison: the before picture over the whole area and
// the after picture left of a red divider that follows the mouse, the
// wheel, and a finger or pen after a long press.
class AddonBeforeAfterSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinStep = 0.002;
    static constexpr qreal kWheelFactor = 0.0022;
    static constexpr qint64 kLongPressMs = 300;
    static constexpr qreal kVerticalCancelPx = 28;
    static constexpr qreal kDefaultWidth = 258;
    static constexpr qreal kDefaultHeight = 344;
    // A wheel notch (120 eighths of a degree) scrolls three lines of 20 px.
    static constexpr qreal kPixelsPerNotch = 60;

    AddonBeforeAfterSlider(AddonPreviewSide* before, AddonPreviewSide* after, qreal radius = 0,
                           QWidget* parent = nullptr);

    // The size laid out for what is available: each side when finite and
    // above 0, else 258 x 344.
    static QSizeF layoutSize(const QSizeF& available);

    qreal value() const { return m_value; }
    bool isDragActive() const { return m_dragActive; }
    bool isPressed() const { return m_pressed; }
    bool isLongPressPending() const;
    std::optional<int> trackedPointer() const { return m_trackedPointer; }
    // Times the comparison was redrawn for a new divider position.
    int rebuildCount() const { return m_rebuilds; }
    // Divider position, the two pictures, the background and divider
    // colours, the overlay's key.
    using Key = std::tuple<qreal, qint64, qint64, QRgb, QRgb, QString>;
    // The comparison as last drawn, kept while nothing in it changes.
    const ZLayerPicture<Key>& picture() const { return m_picture; }
    // What is drawn over the comparison, in the same picture.
    void setOverlay(AddonPreviewOverlaySource source);
    void releasePicture() { m_picture.release(); }
    // Draws the comparison on the pool ahead of the first paint (the
    // widget about to scroll into sight).
    void prepare();

    // The state's operations, in the widget's own coordinates.
    void setValueFromLocalX(qreal x);
    // A scroll of `delta` pixels (down and right positive).
    void applyScroll(const QPointF& delta);
    // The divider where the view's own drag put it (no threshold).
    void setValueFromView(qreal value);
    void pointerPressed(int pointerId, const QPointF& position, bool touchOrStylus, Qt::MouseButtons buttons);
    void pointerMoved(int pointerId, const QPointF& position);
    void pointerLifted(int pointerId);
    void hoverMoved(const QPointF& position);
    void hoverLeft();

    QSize sizeHint() const override;

signals:
    void valueChanged(qreal value);
    // The platform's selection click, when a long press starts dragging.
    void selectionClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
#if QT_CONFIG(tabletevent)
    void tabletEvent(QTabletEvent* event) override;
#endif
    void hideEvent(QHideEvent* event) override;

private:
    // Everything the comparison is drawn from, copied (a pool thread may
    // draw it).
    struct Look {
        Key key;
        QRectF area;
        qreal radius = 0;
        qreal value = 0;
        QImage before;
        QImage after;
        QColor scaffold;
        QColor primary;
        std::function<void(QPainter&, const QSizeF&)> overlay;
    };
    Look currentLook() const;
    static void draw(QPainter& p, const Look& look);
    void setValue(qreal value);
    void fitPictures();
    void cancelLongPress();
    AddonPreviewSide* m_before;
    AddonPreviewSide* m_after;
    qreal m_radius;
    qreal m_value = 1.0;
    std::unique_ptr<ClockTimer> m_longPress;
    std::optional<int> m_trackedPointer;
    std::optional<QPointF> m_downPosition;
    bool m_dragActive = false;
    bool m_pressed = false;
    bool m_viewDrag = false;
    int m_rebuilds = 0;
    AddonPreviewOverlaySource m_overlay;
    ZLayerPicture<Key> m_picture;
};

// The picture area of an add-on card: a before/after comparison when the
// add-on has both examples, one example alone, or its main picture or a
// placeholder; always filling the card's space with rounded corners.
class AddonBeforeAfterPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kDefaultPlaceholder = "assets/images/addons/addon-bg-1.png";
    enum class Layout { placeholder, mainImage, beforeOnly, afterOnly, comparison };

    AddonBeforeAfterPreview(AddonModel addon, QString placeholderAsset = QString::fromLatin1(kDefaultPlaceholder),
                            qreal radius = 20, QWidget* parent = nullptr);

    Layout layout() const { return m_layout; }
    QString effectivePlaceholder() const { return m_placeholder; }
    // The comparison (comparison layout only).
    AddonBeforeAfterSlider* slider() const { return m_slider; }
    // The side shown alone (other layouts).
    AddonPreviewSide* single() const { return m_single; }
    AddonPreviewSide* beforeSide() const { return m_before; }
    AddonPreviewSide* afterSide() const { return m_after; }
    // Every side has finished loading (or failing over to the placeholder).
    bool isSettled() const;
    // The picture, the background colour, the overlay's key.
    using Key = std::tuple<qint64, QRgb, QString>;
    // The picture shown alone as last drawn (other layouts).
    const ZLayerPicture<Key>& picture() const { return m_picture; }
    // Gives back the drawn pictures of the preview; the next paint draws
    // them again.
    void releasePictures();
    // Draws the preview with its overlay on the pool ahead of the first
    // paint.
    void prepare();
    // The pictures are kept.
    bool holdsPicture() const;
    // Times the shown picture (the comparison, or the one alone) was drawn
    // with its overlay, here or on the pool.
    int drawCount() const;
    // What is drawn over the preview, in the same picture (a card's shade
    // and texts).
    void setOverlay(AddonPreviewOverlaySource source);
    const AddonPreviewOverlaySource& overlay() const { return m_overlay; }
    // The overlay looks different now: the next paint draws it again.
    void overlayChanged();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Everything the picture alone is drawn from, copied (a pool thread may
    // draw it).
    struct Look {
        Key key;
        QRectF area;
        qreal radius = 0;
        QImage image;
        QColor scaffold;
        std::function<void(QPainter&, const QSizeF&)> overlay;
    };
    Look currentLook() const;
    static void draw(QPainter& p, const Look& look);
    // The pictures at least as high as the preview in device pixels.
    void fitPictures();
    AddonModel m_addon;
    QString m_placeholder;
    qreal m_radius;
    Layout m_layout = Layout::placeholder;
    AddonPreviewSide* m_before = nullptr;
    AddonPreviewSide* m_after = nullptr;
    AddonPreviewSide* m_single = nullptr;
    AddonBeforeAfterSlider* m_slider = nullptr;
    AddonPreviewOverlaySource m_overlay;
    ZLayerPicture<Key> m_picture;
};

} // namespace zarvi
