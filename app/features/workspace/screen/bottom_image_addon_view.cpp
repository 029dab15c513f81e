/*
 * Draws the horizontal strip of workspace images under the canvas, with a header that switches
 * between the normal title row and a delete-mode row. The view binds the workspace's observables:
 * a changed image list rebuilds the strip, while changes of selection, viewing or job state
 * refresh the tiles already built. The strip is virtualised, so it keeps tile widgets for the
 * entries near the visible range, keyed by stripItemKey(), and hands them over as the offset
 * moves. Wheel, drag and animated scrolling all change one offset, which layoutTiles() turns into
 * positions. A ticker runs while a scroll animation or some tile needs it and stops itself
 * afterwards. Image keys, tiles and pulse records must stay in step, which is why rebuild() has to
 * run before any layout that uses a new image list.
 */
#include "features/workspace/screen/bottom_image_addon_view.h"

#include "common/widgets/button_solid.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/service_container.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_mask_paint_rules.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/canvas/compare_button.h"
#include "features/workspace/canvas/image_info_popup.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/output_history/output_history_button.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace zarvi {

namespace {

const QColor kStripBorder = QColor(0x2D, 0x2D, 0x2D);
const QColor kStripBackground = QColor(0x16, 0x16, 0x18);

// Looks a service up without bringing it to life: the lookup is reached when the service is both
// registered and already instantiated, and null is returned otherwise. Callers have to handle
// null.
template <class T>
T* registeredInstance(ServiceContainer& container)
{
    if (!container.isRegistered<T>() || !container.hasInstance<T>())
        return nullptr;
    return container.findOrNull<T>();
}

// Builds a label that may become narrower than its text. The Ignored horizontal policy keeps a
// long text from widening the header, and the fixed minimum height keeps the line from collapsing.
// Plain text format matters because file names are shown here and must not be read as markup.
QLabel* oneLineLabel(const ZTextStyle& style, QWidget* parent = nullptr)
{
    auto* label = new QLabel(parent);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setMinimumHeight(QFontMetrics(style.font()).height());
    return label;
}

void setElided(QLabel* label, const QString& text)
{
    // The uncut text is kept as a property because the label's own text may already be shortened.
    // ElideFilter reads it back on a resize, so widening the label restores characters that an
    // earlier cut removed.
    label->setProperty("fullText", text);
    // A width of zero would leave no room to measure against, so at least one pixel is assumed;
    // the next resize elides again with the real width.
    const int room = std::max(label->width(), 1);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, room));
    // The tooltip appears when something was cut off and is cleared once the whole text fits.
    label->setToolTip(label->text() == text ? QString() : text);
}

// Keeps a label's text elided to its width.
class ElideFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The label already has its new width when the resize event arrives, so eliding here uses
        // the final size. Returning false lets the label handle the event as well.
        if (event->type() == QEvent::Resize)
            if (auto* label = qobject_cast<QLabel*>(watched))
                setElided(label, label->property("fullText").toString());
        return false;
    }
};

} // namespace

// Gives each image the identity under which tiles, pulses and lookups are stored. The trimmed uuid
// is preferred, so a record replaced by another with the same uuid keeps its tile. Without a uuid
// the key is the record's address, for example "@record:" followed by hex digits, so a copy of
// such a record counts as a different item. A null image gives an empty key.
QString stripItemKey(const ImageModelPtr& image)
{
    if (!image)
        return QString();
    const QString uuid = image->uuid.trimmed();
    if (!uuid.isEmpty())
        return uuid;
    // Two records without uuid may carry the same path: the record itself
    // is the identity.
    return QStringLiteral("@record:%1").arg(quintptr(image.get()), 0, 16);
}

// ---- StripImportTile ---------------------------------------------------------

StripImportTile::StripImportTile(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("stripImportTile"));
    setFixedSize(ImageAddonItem::kSize, ImageAddonItem::kSize);
    setCursor(Qt::PointingHandCursor);
    bindAccessibleName(this, [] { return t().accessibility().addPhotos(); });
}

void StripImportTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(underMouse() ? zPalette().textHint : zPalette().borderGrey, 1.5);
    // Dash lengths are counted in pen widths, so dividing by the 1.5 pen width yields dashes of 6
    // pixels and gaps of 4 pixels.
    pen.setDashPattern({6 / 1.5, 4 / 1.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The rectangle is inset by half the pen width, 0.75, so that the stroke lies wholly inside
    // the widget instead of being clipped at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), ImageAddonItem::kRadius,
                            ImageAddonItem::kRadius);
    const QRectF icon(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32);
    ZSvgIcon::paint(painter, kPlusIcon, icon, zPalette().textMuted);
}

// ---- AddonImageStripList -----------------------------------------------------

namespace {
// What the list shows, tiles included: it paints the band's flat colour
// (an opaque widget), so a scroll step scrolls its pixels and tiles at once.
class StripTileLayer final : public QWidget {
public:
    explicit StripTileLayer(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("stripTileLayer"));
        // With this attribute Qt does not erase the background first, so paintEvent() must cover
        // the whole exposed area or stale pixels would remain.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), kStripBackground);
    }
};
} // namespace

// The import tile and the empty label are children of the layer, so that they travel with the
// image tiles when the layer is scrolled. They are constructed with m_layer as parent, hence
// m_layer has to be declared before both in the class. The final rebuild() fills the strip from
// the workspace if one exists already.
AddonImageStripList::AddonImageStripList(ServiceContainer& container, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_layer(new StripTileLayer(this)),
      m_importTile(new StripImportTile(m_layer)),
      m_emptyLabel(new QLabel(m_layer))
{
    setObjectName(QStringLiteral("addonImageStripList"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The list paints the band's background itself, so a scroll step
    // repaints the list and its tiles without the band and the window
    // beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_emptyLabel->setObjectName(QStringLiteral("stripEmptyLabel"));
    m_emptyLabel->setFont(zText().bodyMedium.font());
    QPalette palette = m_emptyLabel->palette();
    palette.setColor(QPalette::WindowText, zPalette().textHint);
    m_emptyLabel->setPalette(palette);
    // The import tile shares the event filter of the image tiles, so a drag may start on it too.
    m_importTile->installEventFilter(this);
    // The workspace is looked up at each click because it may not exist yet, or no longer. Delete
    // mode is left before the import starts.
    connect(m_importTile, &QAbstractButton::clicked, this, [this] {
        AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
        if (!workspace)
            return;
        if (workspace->isDeleteMode.value())
            workspace->exitDeleteMode();
        workspace->onClickToImport(); // not awaited
    });
    rebuild();
}

AddonImageStripList::~AddonImageStripList() = default;

// The last position at which the import tile touches the right edge. If the extent were 70, the
// tile size 60 and the width 400, ten images would give 10 * 70 + 60 - 400 = 360. Content narrower
// than the strip gives 0, so a short list does not scroll.
double AddonImageStripList::maxScrollExtent() const
{
    // n tiles with their gaps, then the import tile.
    const double content = double(m_images.size()) * kItemExtent + ImageAddonItem::kSize;
    return std::max(0.0, content - width());
}

double AddonImageStripList::clamp(double offset) const
{
    return std::clamp(offset, 0.0, maxScrollExtent());
}

// Moves at once, for the wheel and for drags. A running animation is dropped first, even when the
// offset ends up unchanged, as its next tick would otherwise pull the strip away from where the
// user put it.
void AddonImageStripList::jumpTo(double offset)
{
    m_scrollAnimation.reset();
    const double next = clamp(offset);
    if (next == m_offset)
        return;
    m_offset = next;
    layoutTiles();
    updateTicker();
}

// Records the movement and leaves the offset as it is; tick() does the moving. Starting from the
// current offset lets a new target replace a running animation without a jump. The duration is at
// least 1 ms because tick() divides by it.
void AddonImageStripList::animateTo(double offset, int durationMs)
{
    const double target = clamp(offset);
    m_scrollAnimation = ScrollAnimation{m_offset, target, Clock::instance().monotonicMs(), std::max(1, durationMs)};
    updateTicker();
}

// The import tile counts as the entry after the last image, so with 4 images its index is 4. An
// unknown key gives no index.
std::optional<int> AddonImageStripList::indexForKey(const QString& key) const
{
    if (key == kStripImportTileKey)
        return int(m_images.size());
    for (int i = 0; i < m_images.size(); ++i)
        if (stripItemKey(m_images.at(i)) == key)
            return i;
    return std::nullopt;
}

// The result points into m_animations and stays usable until rebuild() drops the entry of an image
// that has left. Null means that no tile has asked for this key's pulses yet.
const StripTileAnimations* AddonImageStripList::animationsFor(const QString& key) const
{
    auto it = m_animations.find(key);
    return it == m_animations.end() ? nullptr : &it->second;
}

// Takes a fresh copy of the workspace's images and reconciles the tiles with it by key. Tiles
// whose image remains are kept and merely moved, those whose image left become spares. Without a
// workspace the list is empty and just the import tile and the label remain.
void AddonImageStripList::rebuild()
{
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    m_images = workspace ? workspace->workspaceImages.values() : QList<ImageModelPtr>{};
    // m_keys runs parallel to m_images: entry i of one is the key of entry i of the other.
    // layoutTiles() indexes both, so they must be refilled together.
    m_keys.clear();
    m_keys.reserve(m_images.size());
    for (const ImageModelPtr& image : m_images)
        m_keys.append(stripItemKey(image));
    m_builtRange.reset(); // the indices of the built tiles may have moved
    // The pulses of images that left go with them; the others stay by key.
    const QSet<QString> keys(m_keys.cbegin(), m_keys.cend());
    for (auto it = m_animations.begin(); it != m_animations.end();)
        it = keys.contains(it->first) ? std::next(it) : m_animations.erase(it);
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!keys.contains(it.key())) {
            it.value()->hide();
            it.value()->setImage(it.value()->image(), nullptr); // its pulses may be gone
            m_spare.append(it.value());
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    m_emptyLabel->setText(LocaleSettings::instance().currentTranslations().addons().noImages());
    m_emptyLabel->setVisible(m_images.isEmpty());
    // Removing images shortens the scrollable length, so the old offset may now lie beyond the
    // end. It has to be clamped before the layout derives the visible range from it.
    m_offset = clamp(m_offset);
    // Layout comes first because refreshTiles() walks the tiles that the layout has built.
    layoutTiles();
    refreshTiles();
}

// Turns m_offset into placed tiles: it scrolls what is there, works out the range of entries to
// hold, frees tiles outside it, fills the gaps from freed, spare or new tiles, and shows them in
// batches. It can be called repeatedly, and a call with nothing changed leaves the tiles in place.
void AddonImageStripList::layoutTiles()
{
    const int top = (kHeight - ImageAddonItem::kSize) / 2; // 5 above and below
    // Children sit at whole pixels: entry i at i * kItemExtent - scrollPx.
    const int scrollPx = int(std::lround(m_offset));
    // What is placed already moves with one scroll of the list: its pixels
    // are moved as they are and only the band uncovered is painted, instead
    // of every tile being moved and painted again.
    if (m_placedPx && *m_placedPx != scrollPx && m_layer->isVisible())
        m_layer->scroll(*m_placedPx - scrollPx, 0);
    m_placedPx = scrollPx;

    // The range reaches kBuildReach pixels past both edges, so tiles are ready before they scroll
    // into view. Rounding outwards includes entries that are partly covered. An empty list gives
    // first 0 and last -1, and the loops below then do nothing.
    const double from = m_offset - kBuildReach;
    const double to = m_offset + width() + kBuildReach;
    const int first = std::max(0, int(std::floor(from / kItemExtent)));
    const int last = std::min(int(m_images.size()) - 1, int(std::ceil(to / kItemExtent)));
    const auto inRange = [first, last](int i) { return i >= first && i <= last; };
    // The tiles that leave the range; entering ones take them over first.
    QList<ImageAddonItem*> freed;
    // Detaches a tile from its image but leaves it visible, so that an entering entry can take it
    // without a new show. It returns the iterator after the erased one for the loop that walks
    // m_tiles.
    const auto release = [&](QHash<QString, ImageAddonItem*>::iterator it) {
        it.value()->setImage(it.value()->image(), nullptr); // its pulses may be gone
        freed.append(it.value());
        return m_tiles.erase(it);
    };
    // While the list is unchanged, the old range tells which indices can hold tiles, so just those
    // are checked. An index may lack a tile if its creation was put off in an earlier pass, hence
    // the lookup before releasing.
    if (m_builtRange) {
        // The list is the same as at the last layout: only the ends moved.
        for (int i = m_builtRange->first; i <= m_builtRange->second; ++i) {
            if (inRange(i))
                continue;
            if (auto it = m_tiles.find(m_keys.at(i)); it != m_tiles.end())
                release(it);
        }
    } else {
        // After a rebuild the old indices mean nothing, so tiles are compared by key with the
        // slice from first to last inclusive. The min and max keep the slice valid for an empty
        // list, where both ends become the beginning.
        const QSet<QString> wanted(m_keys.cbegin() + std::min(first, int(m_keys.size())),
                                   m_keys.cbegin() + std::max(first, last + 1));
        for (auto it = m_tiles.begin(); it != m_tiles.end();)
            it = wanted.contains(it.key()) ? std::next(it) : release(it);
    }
    // The entries in view first, then outwards from them. Showing a tile
    // costs a round trip to the display server (Qt asks where the pointer
    // is, for enter and leave), so beyond the view only a few tiles are
    // shown in one pass and the rest in the next turns of the event loop.
    const int viewFirst = std::clamp(int(std::floor(m_offset / kItemExtent)), first, last + 1);
    const int viewLast = std::clamp(int(std::ceil((m_offset + width()) / kItemExtent)), viewFirst - 1, last);
    int shownBeyondView = 0;
    bool deferred = false;
    QList<ImageAddonItem*> toShow;
    // Gives entry i a tile and puts it in position. A freed tile is the cheapest source as it is
    // still shown, so it does not count against the budget for entries beyond the view. Entries in
    // view are built regardless of the budget, so the visible part has no holes after a pass.
    const auto place = [&](int i) {
        const QString& key = m_keys.at(i);
        ImageAddonItem* tile = m_tiles.value(key);
        const bool inView = i >= viewFirst && i <= viewLast;
        if (!tile) {
            if (freed.isEmpty() && !inView && shownBeyondView >= kShownBeyondViewPerPass) {
                deferred = true;
                return;
            }
            // Indexing creates the pulse record the first time an entry is built. The record
            // belongs to the key and not to the widget, so it outlives the tile when the image
            // scrolls out and back.
            StripTileAnimations* animations = &m_animations[key];
            if (!freed.isEmpty()) {
                tile = freed.takeLast(); // still shown
            } else {
                if (!inView)
                    ++shownBeyondView;
                if (!m_spare.isEmpty()) {
                    tile = m_spare.takeLast();
                } else {
                    // Over the layer's flat colour.
                    tile = new ImageAddonItem(m_container, m_images.at(i), animations, m_layer, kStripBackground);
                    tile->installEventFilter(this);
                }
            }
            tile->setImage(m_images.at(i), animations);
            m_tiles.insert(key, tile);
        }
        const QPoint at(i * kItemExtent - scrollPx, top);
        if (tile->pos() != at)
            tile->move(at);
        // Hidden tiles are collected and shown after all have been positioned, so none appears at
        // the place of its former image.
        if (tile->isHidden())
            toShow.append(tile);
    };
    for (int i = viewFirst; i <= viewLast; ++i)
        place(i);
    // Alternates right and left, moving away from the view. With a range of 2 to 9 and a view of 4
    // to 6, the order is 4, 5, 6 from the loop above and then 7, 3, 8, 2, 9. If the budget runs
    // out, the entries left over are those farthest from the view.
    for (int step = 1; viewLast + step <= last || viewFirst - step >= first; ++step) {
        if (viewLast + step <= last)
            place(viewLast + step);
        if (viewFirst - step >= first)
            place(viewFirst - step);
    }
    // Tiles shown together with their layer cost one round trip but a paint
    // of the whole layer: worth it beyond the two tiles a scroll step may
    // uncover. The layer is left alone while it holds the keyboard focus
    // (hiding it would move the focus away).
    const bool together =
        toShow.size() > 2 && m_layer->isVisible() && !m_layer->isAncestorOf(QApplication::focusWidget());
    // A tile shown under a hidden layer is just marked as shown; it becomes visible with the
    // layer, in a single step.
    if (together)
        m_layer->hide();
    for (ImageAddonItem* tile : std::as_const(toShow))
        tile->show();
    if (together)
        m_layer->show();
    // The flag lets several layouts in one turn share a single follow-up pass. It is cleared
    // before the follow-up runs, so that pass can schedule another one until every entry in the
    // range has its tile. With this as the timer's context, a destroyed list is not called.
    if (deferred && !m_layoutScheduled) {
        m_layoutScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_layoutScheduled = false;
            layoutTiles();
        });
    }
    // Freed tiles that no entry took over are hidden now and kept for a later pass.
    for (ImageAddonItem* tile : std::as_const(freed)) {
        tile->hide();
        m_spare.append(tile);
    }
    // The range is recorded as complete even if some entries were deferred; a later pass finds the
    // missing ones because place() looks up each key.
    m_builtRange = std::make_pair(first, last);
    // Spare tiles beyond a screenful are not worth keeping.
    while (m_spare.size() > 8)
        delete m_spare.takeLast();
    // The import tile occupies the slot after the last image, with the same spacing as the others.
    // With no images it sits at the left end.
    const int importX = int(m_images.size()) * kItemExtent - scrollPx;
    if (m_importTile->pos() != QPoint(importX, top))
        m_importTile->move(importX, top);
    m_importTile->show();
    // isVisible() stays false until the list itself is on screen, so the label is placed at the
    // latest by the layout that showEvent() runs. It stands 16 pixels right of the import tile and
    // is centred vertically.
    if (m_emptyLabel->isVisible()) {
        m_emptyLabel->adjustSize();
        m_emptyLabel->move(importX + ImageAddonItem::kSize + 16, (kHeight - m_emptyLabel->height()) / 2);
    }
}

// Recomputes the state of the tiles already built without changing which entries have tiles. The
// ticker is updated last because the new states decide whether it is needed.
void AddonImageStripList::refreshTiles()
{
    for (ImageAddonItem* tile : std::as_const(m_tiles)) {
        // Animations are looked up again by key: a tile reused for another
        // image takes that image's pulses.
        tile->setImage(tile->image(), &m_animations[stripItemKey(tile->image())]);
        tile->refreshState();
    }
    updateTicker();
}

// Walks the images rather than m_tiles, since a hash has no useful order; the result therefore
// follows the strip from left to right.
QList<ImageAddonItem*> AddonImageStripList::builtTiles() const
{
    QList<ImageAddonItem*> tiles;
    for (const ImageModelPtr& image : m_images)
        if (ImageAddonItem* tile = m_tiles.value(stripItemKey(image)))
            tiles.append(tile);
    return tiles;
}

ImageAddonItem* AddonImageStripList::tileFor(const ImageModelPtr& image) const
{
    return m_tiles.value(stripItemKey(image));
}

// Keeps the ticker alive exactly while something moves. Waiting or working tiles without a ring
// need ticks, while a working tile with a ring needs them if the ring has a progress end time. A
// network picture counts until it has settled. An existing ticker is kept rather than restarted,
// so frequent refreshes do not disturb its rhythm.
void AddonImageStripList::updateTicker()
{
    bool animating = m_scrollAnimation.has_value();
    for (ImageAddonItem* tile : std::as_const(m_tiles)) {
        const StripTileState& s = tile->state();
        if (s.prepping || s.uploading || s.detecting || ((s.waiting || s.working) && !s.showsRing) ||
            (s.working && s.showsRing && s.ring.progressEndAt) ||
            (s.picture.kind == StripPictureSource::Kind::network && !tile->isPictureSettled()))
            animating = true;
    }
    if (animating && !m_ticker)
        m_ticker = Clock::instance().start(
            kTickMs, this, [this] { tick(); }, true);
    else if (!animating)
        m_ticker.reset();
}

void AddonImageStripList::tick()
{
    if (m_scrollAnimation) {
        // Progress comes from elapsed time and not from the number of ticks, so a late tick
        // catches up. From 100 to 500, a quarter of the time gives an eased value of 0.0625 and an
        // offset of 125, and half the time gives 300. The value is clamped again because the list
        // or the width may have changed since the animation began.
        const ScrollAnimation a = *m_scrollAnimation;
        const double t = std::clamp(double(Clock::instance().monotonicMs() - a.startMs) / a.durationMs, 0.0, 1.0);
        m_offset = clamp(a.from + (a.to - a.from) * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t));
        if (t >= 1.0)
            m_scrollAnimation.reset();
        layoutTiles();
    }
    // Runs after the layout, so tiles that have just scrolled in take part in the same step.
    for (ImageAddonItem* tile : std::as_const(m_tiles))
        tile->animationTick();
    updateTicker();
}

void AddonImageStripList::paintEvent(QPaintEvent* event)
{
    // Inside the band's border, away from its rounded corners: the band's
    // own flat colour.
    QPainter painter(this);
    painter.fillRect(event->rect(), kStripBackground);
}

void AddonImageStripList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layer must have its new size before the tiles are laid out on it. A wider strip also has
    // a smaller scroll range, so the offset is clamped before the layout.
    m_layer->setGeometry(rect());
    m_offset = clamp(m_offset);
    layoutTiles();
}

void AddonImageStripList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutTiles();
}

// Scrolls sideways with either wheel direction. Pixel deltas, as touchpads may send, are used as
// they are; otherwise the factors reduce to a quarter of the angle, so one notch of 120 moves 30
// pixels. When both axes report movement the vertical one wins.
void AddonImageStripList::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double dy = pixels.isNull() ? angle.y() / 8.0 * 4.0 / 3.0 * 3.0 / 4.0 * 2.0 : pixels.y();
    double dx = pixels.isNull() ? angle.x() / 8.0 * 4.0 / 3.0 * 3.0 / 4.0 * 2.0 : pixels.x();
    // Turning down (negative angle) moves right, like a vertical list.
    const double delta = dy != 0 ? -dy : -dx;
    // Accepted even when nothing scrolls, so that a wheel turn at the end of the strip does not
    // pass on to a parent.
    event->accept();
    if (!isAttached() || delta == 0)
        return;
    jumpTo(m_offset + delta);
}

// Remembers where the pointer and the strip were at the press. Nothing scrolls until dragTo() sees
// enough movement, so a plain click stays a click. A null source means that the press landed on
// the list and not on a filtered child.
void AddonImageStripList::startDrag(const QPoint& globalPos, QWidget* source)
{
    m_dragFrom = globalPos;
    m_dragSource = source;
    m_dragOffset = m_offset;
    m_dragged = false;
}

// The offset is derived from the start of the drag and not from the last move, so clamping at an
// end loses no distance. With a press at x 500 and offset 200, moving to x 460 gives a dx of -40
// and an offset of 240. Once the threshold is passed the gesture remains a drag, even if the
// pointer returns to where it started.
void AddonImageStripList::dragTo(const QPoint& globalPos)
{
    if (!m_dragFrom)
        return;
    // Global positions: the tile under the pointer moves as the list
    // scrolls, the screen does not.
    const int dx = globalPos.x() - m_dragFrom->x();
    if (!m_dragged && std::abs(dx) > kDragThresholdPx) {
        m_dragged = true;
        // The press becomes the drag: no click, long press or close on
        // release.
        if (auto* tile = qobject_cast<ImageAddonItem*>(m_dragSource))
            tile->cancelPress();
        else if (auto* button = qobject_cast<QAbstractButton*>(m_dragSource))
            button->setDown(false);
    }
    if (m_dragged)
        jumpTo(m_dragOffset - dx);
}

bool AddonImageStripList::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on tiles also end up here, so that the strip takes the
    // keyboard for the workspace and a drag that starts on a tile scrolls.
    auto* child = qobject_cast<QWidget*>(watched);
    if (!child)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // The press is reported and noted but not consumed, so the child still receives it and can
        // turn it into a click.
        emit pressed();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            startDrag(mouse->globalPosition().toPoint(), child);
        break;
    }
    case QEvent::MouseMove:
        if (m_dragFrom && m_dragSource == child) {
            dragTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // The move is withheld because a QAbstractButton that is held sets itself down again
            // when a move reaches it with the pointer inside, which would undo the reset made in
            // dragTo().
            if (m_dragged)
                return true; // the tile sees no move of a drag
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragFrom && m_dragSource == child && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The flag is copied before the drag state is cleared, since it decides whether the
            // release is swallowed. After a drag the child must not see it, while after a plain
            // click it must.
            const bool dragged = m_dragged;
            m_dragFrom.reset();
            m_dragSource = nullptr;
            m_dragged = false;
            if (dragged)
                return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Handles presses beside the tiles: the layer is a plain widget that leaves mouse events
// unhandled, so they arrive here. The null source marks the drag as the list's own.
void AddonImageStripList::mousePressEvent(QMouseEvent* event)
{
    emit pressed();
    if (event->button() == Qt::LeftButton)
        startDrag(event->globalPosition().toPoint(), nullptr);
    event->accept();
}

void AddonImageStripList::mouseMoveEvent(QMouseEvent* event)
{
    // Moves a tile leaves to its parents are the filter's already.
    if (!m_dragSource)
        dragTo(event->globalPosition().toPoint());
}

void AddonImageStripList::mouseReleaseEvent(QMouseEvent* event)
{
    // A drag with a source is finished by eventFilter(), so just the list's own drag is cleared
    // here.
    if (!m_dragSource) {
        m_dragFrom.reset();
        m_dragged = false;
    }
    event->accept();
}

// Scrolls when the item is not wholly in view and brings it to the left edge as far as the range
// allows. With an extent of 70, an item width of 60, a viewport of 400 and offset 0, the limit is
// 340: index 4 at 280 stays put, index 5 at 350 starts an animation. A null or detached list and a
// negative index are ignored.
void scrollHorizontalStripToIndex(AddonImageStripList* list, int index, double itemExtent, double itemWidth)
{
    if (!list || !list->isAttached() || index < 0)
        return;
    const double target = index * itemExtent;
    const double offset = list->offset();
    const double viewport = list->viewportWidth();
    if (target < offset || target > offset + viewport - itemWidth)
        list->animateTo(std::clamp(target, 0.0, list->maxScrollExtent()), AddonImageStripList::kScrollAnimationMs);
}

// ---- StripHeaderButton -------------------------------------------------------

StripHeaderButton::StripHeaderButton(const QString& text, QColor background, QWidget* parent)
    : QAbstractButton(parent), m_background(std::move(background))
{
    setText(text);
    setFont(zText().bodyMedium.withWeight(500).font());
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(ZLayoutMetrics::compactButtonHeight);
}

// Changes appearance and cursor but does not disable the button: it still emits clicked(), so the
// receiver has to check isFaded().
void StripHeaderButton::setFaded(bool faded)
{
    m_faded = faded;
    setCursor(faded ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QSize StripHeaderButton::sizeHint() const
{
    // Leaves 16 pixels on each side of the text.
    return {fontMetrics().horizontalAdvance(text()) + 32, ZLayoutMetrics::compactButtonHeight};
}

void StripHeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = m_background;
    // The fade scales the colour's existing alpha, so a translucent background becomes fainter
    // still. It takes precedence over the pressed look, so a faded button does not react visibly
    // to a press.
    if (m_faded)
        background.setAlphaF(background.alphaF() * 0.35);
    else if (isDown())
        background = background.lighter(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), ZLayoutMetrics::controlRadius, ZLayoutMetrics::controlRadius);
    QColor textColour = zPalette().textPrimary;
    if (m_faded)
        textColour.setAlphaF(0.6);
    painter.setPen(textColour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- BottomImageAddonView ----------------------------------------------------

namespace {
// The tracker and the apply queue are registered lazily: the strip that
// shows their work creates them, so that it follows them from the start.
AddonDetailController* workspaceFollowingJobs(ServiceContainer& container)
{
    if (container.isRegistered<AddonProcessManagementController>())
        container.find<AddonProcessManagementController>();
    if (container.isRegistered<AddonLocalApplyQueueController>())
        container.find<AddonLocalApplyQueueController>();
    // May be null when no workspace exists. The view then shows the empty title, binds none of the
    // workspace's observables, and its buttons do nothing to the workspace.
    return AddonDetailController::existingIn(container);
}
} // namespace

// Builds both headers into one stack, then the divider and the list, and binds the workspace once
// all the widgets those callbacks touch exist. The workspace is fetched once, here, so one created
// later is not picked up by this view.
BottomImageAddonView::BottomImageAddonView(ServiceContainer& container, QWidget* parent)
    : QFrame(parent), m_container(container), m_workspace(workspaceFollowingJobs(container))
{
    setObjectName(QStringLiteral("bottomImageAddonView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(ZStyleSheets::panel(QStringLiteral("bottomImageAddonView"), kStripBackground, kStripBorder,
                                      ZLayoutMetrics::panelRadius));
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZLayoutMetrics::panelBorderInset());
    column->setSpacing(0);

    auto* headerBox = new QWidget;
    headerBox->setFixedHeight(kHeaderHeight);
    m_headerStack = new QStackedLayout(headerBox);
    // One filter serves the elided labels of both headers and is owned by the view.
    auto* elide = new ElideFilter(this);

    // default header
    m_defaultHeader = new QWidget;
    m_defaultHeader->setObjectName(QStringLiteral("stripDefaultHeader"));
    auto* row = new QHBoxLayout(m_defaultHeader);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(ZSpacing::s);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch(1);
    m_title = oneLineLabel(zText().titleSmall.withWeight(600));
    m_title->setObjectName(QStringLiteral("stripTitle"));
    m_subtitle = oneLineLabel(zText().bodySmall.withColor(zPalette().textHint));
    m_subtitle->setObjectName(QStringLiteral("stripSubtitle"));
    m_title->installEventFilter(elide);
    m_subtitle->installEventFilter(elide);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    const char* places[] = {"outputHistoryButtonPlace", "imageInfoButtonPlace", "compareButtonPlace"};
    for (const char* name : places) {
        // Empty until the capability that owns the button fills it.
        auto* place = new QWidget;
        place->setObjectName(QString::fromLatin1(name));
        auto* placeLayout = new QHBoxLayout(place);
        placeLayout->setContentsMargins(0, 0, 0, 0);
        // Makes each place follow the size of the button put into it, so the row adapts when that
        // size hint changes.
        placeLayout->setSizeConstraint(QLayout::SetFixedSize);
        place->hide();
        m_places.append(place);
        row->addWidget(place);
    }
    auto* history = new OutputHistoryButton(container);
    // Indices follow the order of the names above: 0 is the output history, 1 the image info and 2
    // the comparison. Places 1 and 2 are shown right here, whereas for place 0 just refresh() is
    // called. Reordering the names means changing these indices too.
    m_places.at(0)->layout()->addWidget(history);
    history->refresh();
    m_places.at(1)->layout()->addWidget(new ImageInfoButton(container));
    m_places.at(1)->show();
    m_places.at(2)->layout()->addWidget(new CompareButton(container));
    m_places.at(2)->show();
    auto* fit = new FitScreenButton([this] {
        if (m_workspace)
            m_workspace->resetTransformation();
    });
    m_fit = fit;
    row->addWidget(fit);
    m_headerStack->addWidget(m_defaultHeader);

    // delete-mode header
    m_deleteHeader = new QWidget;
    m_deleteHeader->setObjectName(QStringLiteral("stripDeleteHeader"));
    auto* deleteRow = new QHBoxLayout(m_deleteHeader);
    deleteRow->setContentsMargins(ZLayoutMetrics::barInset());
    deleteRow->setSpacing(ZSpacing::s);
    auto* trash = new QLabel;
    trash->setFixedSize(32, 32);
    trash->setAlignment(Qt::AlignCenter);
    trash->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;").arg(zPalette().danger.name()));
    trash->setPixmap(ZSvgIcon::pixmap(kTrashIcon, ZLayoutMetrics::iconMediumSize(), Qt::white, devicePixelRatioF()));
    deleteRow->addWidget(trash);
    m_deleteCount = oneLineLabel(zText().titleSmall.withWeight(600));
    m_deleteCount->setObjectName(QStringLiteral("deleteCountLabel"));
    m_deleteCount->installEventFilter(elide);
    deleteRow->addWidget(m_deleteCount, 1);
    // Created without text because the label contains the number of selected images, which
    // rebuildHeader() fills in.
    m_deleteSelected = new StripHeaderButton(QString(), zPalette().danger);
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelectedButton"));
    m_deleteAll = new StripHeaderButton(tr.addons().deleteAll(), zPalette().surfaceInactive);
    m_deleteAll->setObjectName(QStringLiteral("deleteAllButton"));
    m_cancelDelete = new StripHeaderButton(tr.general().cancel(), zPalette().surfaceSolid);
    m_cancelDelete->setObjectName(QStringLiteral("cancelDeleteButton"));
    for (StripHeaderButton* button : {m_deleteSelected, m_deleteAll, m_cancelDelete})
        deleteRow->addWidget(button);
    // A faded button still reports clicks, so an empty selection is stopped here before a dialog
    // opens.
    connect(m_deleteSelected, &QAbstractButton::clicked, this, [this] {
        if (!m_deleteSelected->isFaded())
            showDeleteSelectedConfirmation();
    });
    connect(m_deleteAll, &QAbstractButton::clicked, this, [this] { showDeleteAllConfirmation(); });
    connect(m_cancelDelete, &QAbstractButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->exitDeleteMode();
    });
    m_headerStack->addWidget(m_deleteHeader);
    column->addWidget(headerBox);

    auto* divider = new QFrame;
    divider->setFixedHeight(ZLayoutMetrics::dividerThickness);
    divider->setStyleSheet(ZStyleSheets::fill(kStripBorder));
    column->addWidget(divider);

    auto* listBox = new QWidget;
    auto* listLayout = new QHBoxLayout(listBox);
    listLayout->setContentsMargins(ZLayoutMetrics::barInset());
    m_list = new AddonImageStripList(container);
    listLayout->addWidget(m_list);
    column->addWidget(listBox);
    connect(m_list, &AddonImageStripList::pressed, this, &BottomImageAddonView::pressed);

    if (m_workspace) {
        AddonDetailController* w = m_workspace;
        bindObservables({&w->workspaceImages, &w->selectedImages, &w->isSelectMode, &w->isDeleteMode,
                         &w->deleteSelection, &w->viewingImage},
                        this, [this] { rebuildHeader(); });
        // A changed image list needs a full rebuild, which ends with a refresh; the other
        // observables leave the set of entries alone and need just the refresh. That is why
        // workspaceImages is missing from the list below.
        bindObservable(w->workspaceImages, m_list, [this] { m_list->rebuild(); });
        bindObservables({&w->selectedImages, &w->isSelectMode, &w->isDeleteMode, &w->deleteSelection, &w->viewingImage,
                         &w->uploadingUuids, &w->detectingJobIds, &w->currentAddonKey},
                        m_list, [this] { m_list->refreshTiles(); });
        bindObservable(w->viewingImage, this, [this] { onViewingImageChanged(); });
        // The tracker and the queue may be created after the strip.
        bindObservable(w->workspaceImages, this, [this] { followJobSources(); });
    }
    followJobSources();
    rebuildHeader();
    // A language chosen while the workspace is open applies at once.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        const Translations& now = LocaleSettings::instance().currentTranslations();
        // These two texts are set once at construction and have to be replaced by hand. The other
        // header texts come from rebuildHeader(), and the list's rebuild renews its empty label.
        m_deleteAll->setText(now.addons().deleteAll());
        m_cancelDelete->setText(now.general().cancel());
        rebuildHeader();
        m_list->rebuild();
    });
}

BottomImageAddonView::~BottomImageAddonView() = default;

// Called at construction and again when the workspace's images change, since a source may have
// come into being meanwhile. The m_followed members remember what is bound, so repeated calls add
// no second binding, while a different instance is followed afresh.
void BottomImageAddonView::followJobSources()
{
    // The job machinery: its changes recompute the tiles' states (only the
    // tiles whose state differs repaint). Each source is followed once.
    if (AddonProcessManagementController* tracker = AddonProcessManagementController::existingIn(m_container);
        tracker && tracker != m_followedTracker) {
        m_followedTracker = tracker;
        // The lambda is kept by the binding and may run when the tracker is gone, so it holds a
        // guarded pointer instead of the raw one.
        QPointer<AddonProcessManagementController> followed(tracker);
        auto followStates = [this, followed] {
            if (!followed)
                return;
            // Runs again whenever the set of states changes, and so meets states that are
            // connected already. The unique connection makes those repeats harmless; Qt supports
            // it for member function pointers and not for lambdas, so refreshTiles() is connected
            // directly.
            for (const QString& id : followed->processStates.keys())
                if (const ProcessStatePtr state = followed->processStates.value(id))
                    connect(state.get(), &ProcessState::changed, m_list, &AddonImageStripList::refreshTiles,
                            Qt::UniqueConnection);
        };
        followStates();
        bindObservables({&tracker->processStates, &tracker->processStatesByUuid}, m_list, [this, followStates] {
            followStates();
            m_list->refreshTiles();
        });
    }
    if (AddonLocalApplyQueueController* queue = AddonLocalApplyQueueController::existingIn(m_container);
        queue && queue != m_followedQueue) {
        m_followedQueue = queue;
        bindObservable(queue->queue, m_list, [this] { m_list->refreshTiles(); });
    }
    // The service is registered under its interface, but the observable belongs to the concrete
    // controller. With another implementation, or none instantiated yet, the cast gives null and
    // nothing is bound.
    if (auto* prep = dynamic_cast<AddonServerPrepController*>(registeredInstance<WorkspaceServerPrep>(m_container));
        prep && prep != m_followedPrep) {
        m_followedPrep = prep;
        bindObservable(prep->preparingUuids, m_list, [this] { m_list->refreshTiles(); });
    }
    if (MaskPaintInteraction* masks = resolveMaskPaintInteraction(m_container)) {
        const ObservableBase* revision = masks->maskRevision();
        // The revision observable itself is compared and not the object that supplies it, because
        // it is what gets bound. It may be null, in which case a later call tries again.
        if (revision && revision != m_followedMasks) {
            m_followedMasks = revision;
            bindObservable(*revision, m_list, [this] { m_list->refreshTiles(); });
        }
    }
}

// Picks the header by priority: no workspace, delete mode, selecting, then the viewed image. Each
// of the first three returns early, so the widgets of the other cases keep their former texts
// until their case applies again.
void BottomImageAddonView::rebuildHeader()
{
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    AddonDetailController* w = m_workspace;
    const bool deleteMode = w && w->isDeleteMode.value();
    m_headerStack->setCurrentWidget(deleteMode ? m_deleteHeader : m_defaultHeader);
    if (!w) {
        setElided(m_title, tr.addons().noImages());
        m_subtitle->hide();
        return;
    }
    const int count = int(w->workspaceImages.size());
    if (deleteMode) {
        const int n = int(w->deleteSelection.size());
        setElided(m_deleteCount, tr.addons().selectedPhotosCount({.count = QString::number(n)}));
        m_deleteSelected->setText(tr.addons().deleteCount({.count = QString::number(n)}));
        // With nothing selected the button shows a count of 0 and fades, matching the check in its
        // click handler.
        m_deleteSelected->setFaded(n == 0);
        m_deleteSelected->updateGeometry();
        return;
    }
    const int selected = int(w->selectedImages.size());
    // A selection of more than one image counts as selecting even if the mode flag is off; a
    // single selected image does not. With 3 of 12 selected, the subtitle receives "3/12".
    const bool showsFit = !(w->isSelectMode.value() || selected > 1);
    m_fit->setVisible(showsFit);
    if (!showsFit) {
        setElided(m_title, tr.addons().selectPhotos());
        setElided(m_subtitle, tr.addons().selected({.count = QStringLiteral("%1/%2").arg(selected).arg(count)}));
        m_subtitle->show();
        return;
    }
    if (count == 0) {
        setElided(m_title, tr.addons().noImages());
    } else {
        // The index is zero-based and the title one-based, so index 2 of 12 reads "3/12". Without
        // a viewed image the -1 turns into "0/12".
        const int index = w->viewingImage.hasValue() ? w->workspaceIndexOf(*w->viewingImage.value()) : -1;
        setElided(m_title, QStringLiteral("%1 %2/%3").arg(tr.general().imageIndex()).arg(index + 1).arg(count));
    }
    const ImageModelPtr viewed = w->viewingImage.value().value_or(nullptr);
    if (viewed) {
        // An image without a file name gets an empty subtitle that still keeps its line, whereas
        // having no viewed image hides the line and lets the title centre itself.
        setElided(m_subtitle, viewed->fileName.value_or(QString()));
        m_subtitle->show();
    } else {
        m_subtitle->hide();
    }
}

// Brings the tile of the newly viewed image into view. An image that is not in the workspace has
// no position in the strip, so the scroll stays as it is.
void BottomImageAddonView::onViewingImageChanged()
{
    if (!m_workspace || !m_workspace->viewingImage.hasValue())
        return;
    const ImageModelPtr image = *m_workspace->viewingImage.value();
    const int index = m_workspace->workspaceIndexOf(image);
    if (index >= 0)
        scrollHorizontalStripToIndex(m_list, index, AddonImageStripList::kItemExtent, ImageAddonItem::kSize);
}

// The list forwards its own presses through the same signal, so listeners hear of presses on the
// header and on the strip alike.
void BottomImageAddonView::mousePressEvent(QMouseEvent* event)
{
    emit pressed();
    QFrame::mousePressEvent(event);
}

// The dialog may outlive this view, so the callback captures just a guarded pointer to the
// workspace and nothing of the view. Confirming closes the dialog before the images are deleted;
// if the workspace has gone by then, closing is all that happens.
void BottomImageAddonView::showDeleteAllConfirmation()
{
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    QPointer<AddonDetailController> workspace = m_workspace;
    ZPopupDialogOptions options;
    options.secondaryText = tr.general().cancel();
    options.routeName = QStringLiteral("DeleteAllImagesDialog");
    ZFullScreenLoader::openPopupDialog(
        nullptr,
        [workspace](const ZDialogRef& dialog) {
            ZFullScreenLoader::closeDialog(dialog);
            if (workspace)
                workspace->deleteAllImages();
        },
        tr.addons().deleteAll(), tr.addons().deleteImagesConfirmSub(), tr.addons().deleteAllImagesConfirmTitle(),
        options);
}

// Checks the selection itself as well, so no dialog about zero images can open. The count in the
// title is taken when the dialog opens, while the controller is called without a list and works
// from its own state at confirmation.
void BottomImageAddonView::showDeleteSelectedConfirmation()
{
    if (!m_workspace || m_workspace->deleteSelection.isEmpty())
        return;
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    const int n = int(m_workspace->deleteSelection.size());
    QPointer<AddonDetailController> workspace = m_workspace;
    ZPopupDialogOptions options;
    options.secondaryText = tr.general().cancel();
    options.routeName = QStringLiteral("DeleteSelectedImagesDialog");
    ZFullScreenLoader::openPopupDialog(
        nullptr,
        [workspace](const ZDialogRef& dialog) {
            ZFullScreenLoader::closeDialog(dialog);
            if (workspace)
                workspace->deleteSelectedDeleteImages();
        },
        tr.general().delete_(), tr.addons().deleteImagesConfirmSub(),
        tr.addons().deleteSelectedImagesConfirmTitle({.count = QString::number(n)}), options);
}

} // namespace zarvi
