#pragma once
// The band under the workspace's picture: a header (the viewed image's
// position and the canvas buttons, the selection count in select mode, or
// the delete-mode bar) above a horizontal strip of the workspace's images
// with the import tile at its end. Everything it shows comes from the
// workspace state holder of the container it is handed (and the tracker and
// the apply queue there); it only reads them and calls their operations.
//
// The strip builds tiles for what is visible plus 2000 px on each side and
// reuses them by item key while it scrolls. A left-button drag scrolls it
// wherever it starts, on a tile, the import tile or a gap; a press that
// moves more than a few pixels is a drag, not a click or a long press on
// the tile under it. It paints the band's flat colour itself (an opaque
// widget), so a scroll step scrolls the list's pixels and tiles at once
// and paints only the band it uncovers, never the tiles that stay in view,
// the band or the window beneath; the tiles' pulses live in a table by
// item key, so they survive scrolling, additions and removals.
// A change of the tracker or the apply queue recomputes the built tiles'
// states and repaints only the tiles whose state changed.
#include "data/models/image_model.h"
#include "features/workspace/screen/image_addon_item.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QStackedLayout;

namespace zarvi {

class AddonDetailController;
class ClockTimer;
class ServiceContainer;

// The item key of an image: its trimmed uuid, or, for an image without
// one, the identity of its record (two records may share a path).
QString stripItemKey(const ImageModelPtr& image);
inline const QString kStripImportTileKey = QStringLiteral("__add_button__");

// The import tile: a dashed 90 x 90 square with a plus.
class StripImportTile : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QString kPlusIcon = QStringLiteral("assets/icons/plus-icon.svg");
    explicit StripImportTile(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {ImageAddonItem::kSize, ImageAddonItem::kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The horizontal list of tiles.
class AddonImageStripList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 100;
    static constexpr int kItemExtent = 98; // a tile and its 8 px gap
    static constexpr int kBuildReach = 2000;
    // Tiles beyond the view shown by one layout pass; the others follow in
    // the next turns of the event loop.
    static constexpr int kShownBeyondViewPerPass = 4;
    static constexpr int kScrollAnimationMs = 300;
    static constexpr int kTickMs = 16;
    // A press that moves further than this sideways scrolls the list.
    static constexpr int kDragThresholdPx = 3;

    // The images of the workspace in `container`.
    explicit AddonImageStripList(ServiceContainer& container, QWidget* parent = nullptr);
    ~AddonImageStripList() override;

    // The scroll position, 0 .. maxScrollExtent().
    double offset() const { return m_offset; }
    double viewportWidth() const { return width(); }
    double maxScrollExtent() const;
    // Shown and laid out: a scroll position exists.
    bool isAttached() const { return isVisible() && width() > 0; }
    void jumpTo(double offset);
    // Ease-in-out over `durationMs` on the Clock.
    void animateTo(double offset, int durationMs = kScrollAnimationMs);
    bool isAnimatingScroll() const { return m_scrollAnimation.has_value(); }
    std::optional<double> scrollTarget() const
    {
        return m_scrollAnimation ? std::optional<double>(m_scrollAnimation->to) : std::nullopt;
    }

    // Follows the workspace list again (the images changed).
    void rebuild();
    // Recomputes the built tiles' states; repaints those that changed.
    void refreshTiles();
    // Built tiles in list order, and by key.
    QList<ImageAddonItem*> builtTiles() const;
    ImageAddonItem* tileFor(const ImageModelPtr& image) const;
    StripImportTile* importTile() const { return m_importTile; }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    // The pulses of an item key (tests).
    const StripTileAnimations* animationsFor(const QString& key) const;
    // The entry of an item key: an image index, the import tile's index
    // (the image count), or none.
    std::optional<int> indexForKey(const QString& key) const;

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutTiles();
    void updateTicker();
    void tick();
    double clamp(double offset) const;
    // A left press at a global position, on the list itself or on one of
    // its tiles (`source`); a move that passes the threshold turns it into
    // a drag, which takes the press away from its tile.
    void startDrag(const QPoint& globalPos, QWidget* source);
    void dragTo(const QPoint& globalPos);

    ServiceContainer& m_container;
    QList<ImageModelPtr> m_images;
    QStringList m_keys; // the item keys of m_images
    QHash<QString, ImageAddonItem*> m_tiles; // built tiles by key
    // The range of m_images the built tiles cover and the scroll position
    // (whole pixels) the children are placed for; none after a rebuild.
    std::optional<std::pair<int, int>> m_builtRange;
    std::optional<int> m_placedPx;
    bool m_layoutScheduled = false;
    QList<ImageAddonItem*> m_spare;
    // By key; a node map, so the tiles' pointers stay valid as it grows.
    std::map<QString, StripTileAnimations> m_animations;
    QWidget* m_layer; // the tiles' parent, as large as the list
    StripImportTile* m_importTile;
    QLabel* m_emptyLabel;
    double m_offset = 0;
    struct ScrollAnimation {
        double from = 0;
        double to = 0;
        qint64 startMs = 0;
        int durationMs = 0;
    };
    std::optional<ScrollAnimation> m_scrollAnimation;
    std::unique_ptr<ClockTimer> m_ticker;
    std::optional<QPoint> m_dragFrom; // global
    QPointer<QWidget> m_dragSource; // the tile pressed; none for the list
    double m_dragOffset = 0;
    bool m_dragged = false;
};

// The delete-mode bar's buttons and the header's painted buttons.
class StripHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    StripHeaderButton(const QString& text, QColor background, QWidget* parent = nullptr);
    // Faded: background at 35 %, text at 60 %, no action, plain cursor.
    void setFaded(bool faded);
    bool isFaded() const { return m_faded; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
    bool m_faded = false;
};

// Scrolls `list` so that entry `index` shows: nothing when the list is not
// attached or the index is negative, or when the entry's left edge already
// lies in the visible range; else an animation to it, clamped.
void scrollHorizontalStripToIndex(AddonImageStripList* list, int index, double itemExtent, double itemWidth);

class BottomImageAddonView : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 52;
    static inline const QString kTrashIcon = QStringLiteral("assets/icons/trash-icon.svg");

    // For the workspace in `container`: its header buttons and tiles read
    // that container.
    explicit BottomImageAddonView(ServiceContainer& container, QWidget* parent = nullptr);
    ~BottomImageAddonView() override;

    AddonImageStripList* list() const { return m_list; }
    QWidget* defaultHeader() const { return m_defaultHeader; }
    QWidget* deleteHeader() const { return m_deleteHeader; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* deleteCountLabel() const { return m_deleteCount; }
    StripHeaderButton* deleteSelectedButton() const { return m_deleteSelected; }
    StripHeaderButton* deleteAllButton() const { return m_deleteAll; }
    StripHeaderButton* cancelDeleteButton() const { return m_cancelDelete; }
    QAbstractButton* fitButton() const { return m_fit; }
    // The places of the canvas buttons in the header, left to right: output
    // history, image information, compare (each filled by its capability).
    QWidget* canvasButtonPlace(int which) const { return m_places.value(which); }

    void showDeleteAllConfirmation();
    void showDeleteSelectedConfirmation();

signals:
    // A press anywhere on the strip (the workspace takes the keyboard).
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuildHeader();
    void onViewingImageChanged();
    void followJobSources();

    ServiceContainer& m_container;
    QPointer<AddonDetailController> m_workspace;
    QPointer<QObject> m_followedTracker;
    QPointer<QObject> m_followedQueue;
    QPointer<QObject> m_followedPrep;
    QPointer<const QObject> m_followedMasks;
    QStackedLayout* m_headerStack = nullptr;
    QWidget* m_defaultHeader = nullptr;
    QWidget* m_deleteHeader = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_deleteCount = nullptr;
    StripHeaderButton* m_deleteSelected = nullptr;
    StripHeaderButton* m_deleteAll = nullptr;
    StripHeaderButton* m_cancelDelete = nullptr;
    QAbstractButton* m_fit = nullptr;
    QList<QWidget*> m_places;
    AddonImageStripList* m_list = nullptr;
};

} // namespace zarvi
