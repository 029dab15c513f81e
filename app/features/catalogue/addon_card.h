#pragma once
// One card of the catalogue grid: the add-on's before/after preview, a dark
// shade rising from the bottom, the name and description (drawn into the
// preview's picture), the "Popular" badge and the favourite star. A short primary click anywhere outside the
// star opens the add-on.
#include "features/catalogue/addon_controller.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace zarvi {

class AddonBeforeAfterPreview;
class ZClockAnimation;

// The click rule of a card: a primary-button press released within 300 ms
// and at most 24 px (straight line) from where it went down. Presses of
// other buttons, held or dragged presses, and cancelled pointers open nothing.
class CardClickGesture {
public:
    static constexpr qint64 kMaxPressMs = 300;
    static constexpr qreal kMaxTravelPx = 24;

    // `buttons` is what is held after the press.
    void press(Qt::MouseButton button, Qt::MouseButtons buttons, const QPointF& position);
    // True when the release completes a click.
    bool release(const QPointF& position);
    void cancel();
    bool isPending() const { return m_pressedAt.has_value(); }

private:
    std::optional<QPointF> m_position;
    std::optional<qint64> m_pressedAt; // Clock milliseconds
};

// The star of a card; a tap pops it and toggles the favourite.
class FavoriteIcon : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOnAsset = QStringLiteral("assets/icons/favorite-star-1.svg");
    static inline const QString kOffAsset = QStringLiteral("assets/icons/favorite-star-0.svg");
    static constexpr int kStarSize = 20;
    static constexpr int kArea = 32;
    static constexpr qint64 kPopMs = 150;

    // `catalogue` is the holder a tap toggles the favourite through (none: the tap only pops).
    FavoriteIcon(AddonModelPtr addon, AddonController* catalogue, QWidget* parent = nullptr);
    void setAddon(AddonModelPtr addon);
    QString starAsset() const;
    // The star's scale now (1.0 at rest, up to 1.2 in the pop).
    qreal scale() const;
    QSize sizeHint() const override { return {kArea, kArea}; }
    // Pops the star and toggles the favourite, as a tap does.
    void toggle();
    // The name screen readers say: what a press does, and the add-on's name.
    void nameForAccessibility();
    // The star's face over its `area`: the dark rounded back (darker when
    // hovered) and the star `asset` at `scale`.
    static void drawFace(QPainter& p, const QSizeF& area, bool hovered, const QString& asset, qreal scale);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The face at rest, drawn once for each asset, hover, size and pixel
    // ratio and shared through the pixmap cache.
    static QPixmap faceOf(const QString& asset, bool hovered, const QSize& size, qreal ratio);
    struct Kept {
        QString asset;
        bool hovered = false;
        QSize size;
        qreal ratio = 0;
        QPixmap face;
    };

    AddonModelPtr m_addon;
    QPointer<AddonController> m_catalogue;
    ZClockAnimation* m_pop;
    bool m_pressed = false;
    Kept m_kept;
};

// The "Popular" badge of a card: an orange pill with the white icon and text.
struct AddonCardBadge {
    static QFont font();
    static QSizeF size(const QString& text);
    // The icon `path`, white, at the badge's icon size and `ratio`.
    static QPixmap icon(const QString& path, qreal ratio);
    // The badge with its top left corner at `topLeft`.
    static void draw(QPainter& p, const QPointF& topLeft, const QString& text, const QPixmap& icon);
};

class AddonCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 258;
    static constexpr int kHeight = 344;
    static constexpr int kRadius = 20;
    static constexpr int kPadding = 16;
    static constexpr qint64 kHoverMs = 150;
    static inline const QString kPlaceholder = QStringLiteral("assets/images/addons/addon-bg-1.png");

    using ClickAction = std::function<void(const AddonModelPtr&)>;

    AddonCard(AddonModelPtr addon, AddonController* catalogue, ClickAction onClick, QWidget* parent = nullptr);
    ~AddonCard() override;

    const AddonModelPtr& addon() const { return m_addon; }
    // A newer record of the same add-on; the preview is rebuilt.
    void setAddon(AddonModelPtr addon);
    // Redraws the star and texts from the record.
    void refresh();
    // Runs the click action with the card's add-on.
    void _triggerClick();

    qreal hoverValue() const;
    // Jumps the hover animation (pictures of a hovered card).
    void setHoverValue(qreal value);
    AddonBeforeAfterPreview* preview() const { return m_preview; }
    FavoriteIcon* favoriteIcon() const { return m_star; }
    QWidget* headerRow() const { return m_header; }
    // The description as drawn now (cut to two lines while not hovered).
    bool isDescriptionCut() const;
    // Gives back the kept picture of the preview with the shade and texts
    // (a card scrolled far out of sight); the next paint draws it again.
    void releasePictures();
    // Draws the preview with the shade and texts, and lays the texts out, on
    // the pool ahead of the card's first paint (a card about to scroll into
    // sight).
    void preparePictures();
    // The picture of the preview with the shade and texts is kept.
    bool holdsPictures() const;
    // Times the picture of the preview with the shade and texts was drawn.
    int pictureDrawCount() const;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Shade;
    void buildPreview();
    void nameForAccessibility();
    void watch(QWidget* widget);
    void layoutLayers();

    AddonModelPtr m_addon;
    ClickAction m_onClick;
    AddonBeforeAfterPreview* m_preview = nullptr;
    std::unique_ptr<Shade> m_shade;
    QWidget* m_header = nullptr;
    FavoriteIcon* m_star = nullptr;
    ZClockAnimation* m_hover;
    CardClickGesture m_previewGesture;
    CardClickGesture m_headerGesture;
};

} // namespace zarvi
