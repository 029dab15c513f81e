/*
 * Paints a row of photo thumbnails that scrolls sideways, and turns clicks, drags, wheel turns and
 * keys into scrolling or calls of the owner's Actions. setInputs brings in the photos, the current
 * index and the selection; the strip does not change these itself, so a tap becomes visible once
 * the owner passes new inputs back. Every movement ends in setOffset, which clamps m_offset,
 * builds the cells near the view, repaints the list and checks whether more photos are wanted. The
 * inner List handles painting and the mouse but keeps no photos of its own: it reads offset, cells
 * and geometry from the strip.
 */
#include "features/gallery/detail/render_photo_thumbnail_strip.h"

#include "common/widgets/images/network_image_source.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/frame.h"
#include "features/gallery/addon_render_photo_controller.h"
#include "localization/locale_settings.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace zarvi {

namespace {

const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

const QColor kCellBackground(0x26, 0x26, 0x26);

// One line, cut with an ellipsis to its room.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        m_full = text;
        fit();
    }
    QString fullText() const { return m_full; }
    // A minimum width of 0 lets the layout squeeze the label, so a long file name cannot force the
    // strip to be wider.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // Measured from the full text. If it came from the shown text, a label once cut would ask only
    // for its cut width, and every fit would change the hint.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width()))); }
    QString m_full;
};

// Takes the address by value so that it lives in the coroutine's frame across the wait. A failure
// comes back as a null image, which loadCell turns into the cell's failed state.
QCoro::Task<QImage> loadThumbnail(QString url)
{
    QImage picture;
    try {
        auto loading = NetworkImageSource::current().load(
            url, QSize(RenderPhotoThumbnailStrip::kThumbEdge, RenderPhotoThumbnailStrip::kThumbEdge), ImageFit::cover);
        picture = co_await loading;
    } catch (const std::exception&) {
        // The image source answers no picture rather than fail: a fault of ours.
        logUnexpected(QStringLiteral("the strip thumbnail"), std::current_exception());
    }
    co_return picture;
}

// Makes the same request as loadThumbnail, with the same edge and fit, but drops the picture:
// having asked for it early is the whole effect.
QCoro::Task<> warmThumbnail(QString url)
{
    try {
        auto loading = NetworkImageSource::current().load(
            url, QSize(RenderPhotoThumbnailStrip::kThumbEdge, RenderPhotoThumbnailStrip::kThumbEdge), ImageFit::cover);
        (void)co_await loading;
    } catch (const std::exception&) {
        // The image source answers no picture rather than fail: a fault of ours.
        logUnexpected(QStringLiteral("the strip thumbnail warm-up"), std::current_exception());
    }
}

QString thumbnailOf(const QString& url)
{
    RenderPhotoThumbnailSize size;
    size.width = RenderPhotoThumbnailStrip::kThumbEdge;
    size.height = RenderPhotoThumbnailStrip::kThumbEdge;
    return buildRenderPhotoThumbnailUrl(url, size);
}

} // namespace

// The row of cells: painted, scrolled by dragging and by the wheel.
class RenderPhotoThumbnailStrip::List : public QWidget {
public:
    explicit List(RenderPhotoThumbnailStrip* strip) : QWidget(strip), m_strip(strip)
    {
        setObjectName(QStringLiteral("renderPhotoThumbnailList"));
        setFixedHeight(kCell);
        // Without tracking, move events arrive only while a button is held, and the cursor would
        // not change when the pointer merely passes over a cell.
        setMouseTracking(true);
        m_spin = new ZSpinAnimation(this, 1000);
    }
    void setSpinning(bool spinning) { m_spin->setRunning(spinning); }
    // Gives the cell under a point of the list, or -1 outside the cells, which includes the gaps.
    // If kCell were 80 and kPitch 88, a position of 170 would give index 1 with 82 left over,
    // which is past the cell's 80, so -1.
    int indexAt(QPoint point) const
    {
        const qreal x = point.x() + m_strip->m_offset;
        // The test for negative positions must come before the division, because int() rounds
        // towards zero and would turn a point just left of the row into index 0.
        if (x < 0 || point.y() < 0 || point.y() >= kCell)
            return -1;
        const int index = int(x / kPitch);
        if (index >= m_strip->m_photos.size() || x - index * kPitch >= kCell)
            return -1;
        return index;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int index : m_strip->builtCells()) {
            const QRectF box = m_strip->cellRect(index);
            // builtCells also holds cells beyond the edges, built ahead for loading; those are not
            // painted.
            if (!box.intersects(rect()))
                continue;
            paintCell(p, index, box);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_pressAt = event->position();
        // A drag is measured from the offset at the press, not summed up from move to move, so
        // pulling past an end and coming back puts the same cell under the pointer again.
        m_pressOffset = m_strip->m_offset;
        m_dragging = false;
        m_pressed = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int index = indexAt(event->position().toPoint());
        setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (!m_pressed)
            return;
        const qreal dx = event->position().x() - m_pressAt.x();
        // Small movements stay a click. Once the distance is reached the flag holds until the next
        // press, so returning to the starting point does not turn the drag back into a tap.
        if (!m_dragging && std::abs(dx) >= QApplication::startDragDistance())
            m_dragging = true;
        if (m_dragging)
            m_strip->jumpTo(m_pressOffset - dx);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !m_pressed)
            return QWidget::mouseReleaseEvent(event);
        m_pressed = false;
        // The release that ends a drag must not also select the cell it happens to end on.
        if (m_dragging)
            return;
        const int index = indexAt(event->position().toPoint());
        if (index >= 0)
            m_strip->_onPhotoTap(index, event->modifiers());
    }
    // A wheel turned towards the user (Qt's negative delta) scrolls
    // towards the end; a tilt or a horizontal swipe sideways likewise. The
    // vertical delta counts first, the horizontal one when it is 0.
    void wheelEvent(QWheelEvent* event) override
    {
        if (width() <= 0 || !isVisible())
            return event->ignore();
        // Touchpads report exact pixels, which are preferred; a plain wheel has only the angle.
        // One usual notch towards the user is -120, so the row moves 120 px towards the end.
        const QPoint delta = !event->pixelDelta().isNull() ? event->pixelDelta() : event->angleDelta();
        const int shift = delta.y() != 0 ? -delta.y() : -delta.x();
        m_strip->jumpTo(m_strip->m_offset + shift);
        // Accepted even when the row is already at its end, so that the turn does not go on to
        // scroll something behind the strip.
        event->accept();
    }

private:
    void paintCell(QPainter& p, int index, const QRectF& box)
    {
        const QColor border = m_strip->borderColorFor(index);
        // borderColorFor returns an invalid colour for a cell that is neither selected nor
        // current, and such a cell gets no border.
        if (border.isValid())
            zpaint::roundedBorder(p, box.adjusted(1, 1, -1, -1), 8, border, 2);
        const QRectF inner = box.adjusted(2, 2, -2, -2);
        QPainterPath clip;
        clip.addRoundedRect(inner, 6, 6);
        p.save();
        p.setClipPath(clip);
        p.fillRect(inner, kCellBackground);
        const RenderPhotoModel& photo = m_strip->m_photos.at(index);
        const auto cell = m_strip->m_cells.constFind(cellKey(photo, index));
        const bool hasAddress = !photo.imageUrl.trimmed().isEmpty();
        // Three looks follow: the picture once it is there, the spinner while it loads or has no
        // entry yet, and the glyph for a photo without an address or with a failed load.
        if (hasAddress && cell != m_strip->m_cells.cend() && !cell->picture.isNull()) {
            const QImage& picture = cell->picture;
            // Fills the cell and lets the clip cut the rest: a 200 × 100 picture in a 76 × 76 cell
            // is drawn 152 × 76, losing 38 px on each side.
            const QSizeF covered = QSizeF(picture.size()).scaled(inner.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(inner.center().x() - covered.width() / 2, inner.center().y() - covered.height() / 2,
                                covered.width(), covered.height());
            p.drawImage(target, picture);
        } else if (hasAddress && (cell == m_strip->m_cells.cend() || cell->loading)) {
            const QRectF ring(inner.center().x() - 7, inner.center().y() - 7, 14, 14);
            zpaint::spinnerArc(p, ring, 1.5, m_spin->progress() * 360, 270, zPalette().textHint);
        } else {
            const QPixmap icon = ZSvgIcon::pixmap(QStringLiteral("assets/icons/image-glyph.svg"), QSize(24, 24),
                                                  zPalette().iconGrey, devicePixelRatioF());
            p.drawPixmap(QRectF(inner.center().x() - 12, inner.center().y() - 12, 24, 24), icon, icon.rect());
        }
        p.restore();
    }

    RenderPhotoThumbnailStrip* m_strip;
    ZSpinAnimation* m_spin;
    QPointF m_pressAt;
    qreal m_pressOffset = 0;
    bool m_pressed = false;
    bool m_dragging = false;
};

RenderPhotoThumbnailStrip::RenderPhotoThumbnailStrip(Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("render_photo_thumbnail_strip"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kInset, 12, kInset, 8);
    headerRow->setSpacing(ZSpacing::m);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpacing::xs);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("stripTitle"));
    m_title->setFont(ZAppTheme::font(14, 600));
    m_title->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textPrimary));
    auto* subtitle = new OneLineLabel(header);
    m_subtitle = subtitle;
    m_subtitle->setObjectName(QStringLiteral("stripSubtitle"));
    m_subtitle->setFont(ZAppTheme::font(12, 400));
    m_subtitle->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textHint));
    // Ignored makes the layout disregard the subtitle's preferred width, so it takes just the room
    // the count leaves over and is cut to that.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    headerRow->addLayout(texts, 1);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("stripCount"));
    m_count->setFont(ZAppTheme::font(14, 600));
    m_count->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textPrimary));
    headerRow->addWidget(m_count, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("stripDivider"));
    divider->setFixedHeight(ZLayoutMetrics::dividerThickness);
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setStyleSheet(ZStyleSheets::fill(zPalette().borderChip));
    column->addWidget(divider);

    auto* listRow = new QHBoxLayout;
    listRow->setContentsMargins(kInset, 12, kInset, 12);
    m_list = new List(this);
    m_listWidget = m_list;
    // The strip watches its list for presses and size changes; eventFilter below depends on this.
    m_list->installEventFilter(this);
    listRow->addWidget(m_list);
    column->addLayout(listRow);

    updateHeader();
}

RenderPhotoThumbnailStrip::~RenderPhotoThumbnailStrip() = default;

// A uuid lets a loaded picture stay with its photo when the list shifts. Without one the index is
// added to the address, so that two photos with the same address still have separate cells.
QString RenderPhotoThumbnailStrip::cellKey(const RenderPhotoModel& photo, int index)
{
    if (!photo.uuid.isEmpty())
        return photo.uuid;
    return photo.imageUrl.trimmed() + QLatin1Char('-') + QString::number(index);
}

// The new values must be stored first, because the clamping, the header and the cells are all
// computed from them.
void RenderPhotoThumbnailStrip::setInputs(QList<RenderPhotoModel> photos, int currentIndex, QSet<int> selected)
{
    const int previous = m_current;
    m_photos = std::move(photos);
    m_current = currentIndex;
    m_selected = std::move(selected);
    jumpTo(m_offset); // the list may have become shorter
    updateHeader();
    // Called outright because setOffset returns early when the offset did not change, and new
    // photos may need cells all the same.
    buildVisibleCells();
    m_list->update();
    // Scrolls only when the current index really changed, so a mere reload or a new selection does
    // not pull the row away from where the user left it. Before the first show this is left to
    // showEvent.
    if (m_firstShown && previous != currentIndex)
        _scrollToIndex(currentIndex);
}

void RenderPhotoThumbnailStrip::updateHeader()
{
    const int total = int(m_photos.size());
    auto* subtitle = static_cast<OneLineLabel*>(m_subtitle);
    // A selection of one counts as ordinary viewing. Index 2 of 10 photos then reads "3/10" after
    // the label, as the index is counted from 0.
    if (m_selected.size() < 2) {
        m_title->setText(texts().general().imageIndex() + QLatin1Char(' ') + QString::number(m_current + 1) +
                         QLatin1Char('/') + QString::number(total));
        // An index outside the list, as with no photos at all, has no file name to show, so the
        // subtitle is hidden instead of reading past the list.
        const bool inside = m_current >= 0 && m_current < total;
        subtitle->setFullText(inside ? m_photos.at(m_current).fileName : QString());
        subtitle->setVisible(inside);
        m_count->hide();
    } else {
        const QString fraction = QString::number(m_selected.size()) + QLatin1Char('/') + QString::number(total);
        m_title->setText(texts().addons().selectPhotos());
        subtitle->setFullText(texts().addons().selected({.count = fraction}));
        subtitle->setVisible(true);
        m_count->setText(QString::number(m_selected.size()) + QStringLiteral(" / ") + QString::number(total));
        m_count->show();
    }
}

// ---- geometry ----------------------------------------------------------------

int RenderPhotoThumbnailStrip::visibleWidth() const
{
    return m_list->width();
}

qreal RenderPhotoThumbnailStrip::maxOffset() const
{
    const int n = int(m_photos.size());
    // The last cell has no gap after it. With a pitch of 88, a gap of 8 and 10 photos the content
    // is 872 wide, so a 400 px list can scroll by 472; a list with room for everything gives 0.
    const int content = n == 0 ? 0 : n * kPitch - kGap;
    return std::max(0, content - visibleWidth());
}

QRect RenderPhotoThumbnailStrip::cellRect(int index) const
{
    return QRect(int(std::lround(index * kPitch - m_offset)), 0, kCell, kCell);
}

QColor RenderPhotoThumbnailStrip::borderColorFor(int index) const
{
    // Tested first, so a photo that is both selected and current wears the selection colour.
    if (m_selected.contains(index))
        return kSelected;
    if (index == m_current)
        return kCurrent;
    return {};
}

QList<int> RenderPhotoThumbnailStrip::builtCells() const
{
    QList<int> cells;
    const qreal from = m_offset - kBuildBeyond;
    const qreal to = m_offset + visibleWidth() + kBuildBeyond;
    const int first = std::max(0, int(std::floor(from / kPitch)));
    // Starting at the rounded-down index may hit a cell that ends before the range: with a pitch
    // of 88, cells of 80 and a start of 170, index 1 ends at 168 and is left out by the inner
    // test.
    for (int i = first; i < m_photos.size() && i * kPitch < to; ++i)
        if (i * kPitch + kCell > from)
            cells.append(i);
    return cells;
}

bool RenderPhotoThumbnailStrip::isScrollAnimating() const
{
    return m_scrollTimer && m_scrollTimer->isActive();
}

void RenderPhotoThumbnailStrip::jumpTo(qreal offset)
{
    // The animation has to be stopped first, or its next tick would move the row back onto its own
    // path.
    m_scrollTimer.reset();
    setOffset(offset);
}

void RenderPhotoThumbnailStrip::setOffset(qreal offset)
{
    const qreal clamped = std::clamp(offset, qreal(0), maxOffset());
    // qFuzzyCompare is no use when a value is 0, so both sides are raised by 1. An unchanged
    // offset stops here, hence no repaint and no further request for more photos.
    if (qFuzzyCompare(clamped + 1, m_offset + 1))
        return;
    m_offset = clamped;
    buildVisibleCells();
    m_list->update();
    _onThumbnailStripScroll();
}

// ---- cells -------------------------------------------------------------------

void RenderPhotoThumbnailStrip::buildVisibleCells()
{
    // Runs after each change of offset, inputs or width and after each finished load. It starts
    // the loads that are still needed and sets the spinner by what it finds, so calling it too
    // often does no harm.
    bool loading = false;
    for (int index : builtCells()) {
        const RenderPhotoModel& photo = m_photos.at(index);
        const QString key = cellKey(photo, index);
        const QString after = photo.imageUrl.trimmed();
        // An entry that exists, even a failed one, is not loaded again. The lookup that follows
        // must come after loadCell, which inserts into the same container.
        if (!after.isEmpty() && !m_cells.contains(key))
            loadCell(key, thumbnailOf(after));
        const auto cell = m_cells.constFind(key);
        loading = loading || (cell != m_cells.cend() && cell->loading);
        // The before picture of the photos near the view, for the canvas.
        const QString before = photo.beforeImageUrl.value_or(QString()).trimmed();
        if (!before.isEmpty() && !m_warmedBefore.contains(before)) {
            // Noted before the request starts, so the same address is asked for once, however
            // often its cell is built again.
            m_warmedBefore.insert(before);
            warmThumbnail(thumbnailOf(before)); // not awaited
        }
    }
    // The spin runs only while a built cell is loading, so the list is not repainted without need.
    m_list->setSpinning(loading);
}

void RenderPhotoThumbnailStrip::loadCell(const QString& key, const QString& url)
{
    // The entry goes in before the launch; it marks the key as taken, so that a further build
    // during the wait does not start a second load.
    m_cells.insert(key, Cell{QImage(), true, false});
    m_scope.launch([](RenderPhotoThumbnailStrip* self, QString key, QString address) -> QCoro::Task<> {
        auto loading = self->m_scope.whileOpen(loadThumbnail(address));
        QImage picture = co_await loading;
        // Looked up afresh after the wait, because other cells may have been inserted meanwhile
        // and a reference from before could be stale. For the same reason it is not used after
        // buildVisibleCells.
        Cell& cell = self->m_cells[key];
        cell.loading = false;
        cell.failed = picture.isNull();
        cell.picture = std::move(picture);
        self->buildVisibleCells();
        self->m_list->update();
    }(this, key, url));
}

// ---- behaviour -----------------------------------------------------------------

void RenderPhotoThumbnailStrip::_onPhotoTap(int index, Qt::KeyboardModifiers held)
{
    // The modifiers go along untouched: what Ctrl or Shift means for the selection is up to the
    // owner. Arrow keys come through here too, so they act like clicks.
    if (m_actions.tap)
        m_actions.tap(index, held);
    // A tap near the end asks for more photos even if the row does not scroll. With a tail of 5
    // and 20 photos this would start at index 15.
    if (index >= m_photos.size() - kLoadMoreTail)
        _triggerLoadMorePhotos();
    // Nothing runs when the strip went first.
    afterNextFrame(this, [this] { _ensureKeyboardFocus(); });
}

void RenderPhotoThumbnailStrip::_ensureKeyboardFocus()
{
    if (isVisible() && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void RenderPhotoThumbnailStrip::_scrollToIndex(int index)
{
    // Without a width or while hidden there is no view to measure against; showEvent makes up for
    // the first time.
    if (index < 0 || visibleWidth() <= 0 || !m_list->isVisible())
        return;
    const qreal target = qreal(index) * kPitch;
    // A cell already wholly in view causes no movement. Otherwise it is brought to the left edge,
    // or as near as the end of the row allows.
    if (target >= m_offset && target <= m_offset + visibleWidth() - kCell)
        return;
    // Starts from where the row is now, so a new target in the middle of a scroll carries on from
    // there without a jump.
    m_scrollFrom = m_offset;
    m_scrollTo = std::clamp(target, qreal(0), maxOffset());
    Clock& clock = Clock::instance();
    m_scrollStart = clock.monotonicMs();
    m_scrollTimer = clock.start(
        16, this,
        [this] {
            // Progress comes from the time passed and not from counted ticks, so late ticks do not
            // lengthen the scroll. From 0 to 400, a quarter of the time gives 25 px and half of it
            // 200, as the easing is slow at both ends.
            const qreal t =
                std::clamp(qreal(Clock::instance().monotonicMs() - m_scrollStart) / kScrollMs, qreal(0), qreal(1));
            const qreal eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
            const bool done = t >= 1;
            setOffset(m_scrollFrom + (m_scrollTo - m_scrollFrom) * eased);
            if (done)
                m_scrollTimer.reset();
        },
        true);
}

void RenderPhotoThumbnailStrip::_onThumbnailStripScroll()
{
    const qreal max = maxOffset();
    // A row that fits has a maximum of 0 and would always count as being at its end, so it is
    // excluded here.
    if (max > 0 && m_offset >= max - kLoadMoreDistance)
        _triggerLoadMorePhotos();
}

void RenderPhotoThumbnailStrip::_triggerLoadMorePhotos()
{
    // The strip keeps no note of a request under way: scrolling near the end calls this at each
    // step, so the owner must cope with repeated calls.
    if (m_actions.loadMore)
        m_actions.loadMore(); // new photos come back through the page's inputs
}

// ---- keys and focus ------------------------------------------------------------

void RenderPhotoThumbnailStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_firstShown)
        return;
    // Focus and the first scroll belong to the first show alone; the flag also lets setInputs
    // scroll from now on.
    m_firstShown = true;
    setFocus(Qt::OtherFocusReason);
    // Nothing runs when the strip went first.
    afterNextFrame(this, [this] {
        _scrollToIndex(m_current);
        _ensureKeyboardFocus();
    });
}

bool RenderPhotoThumbnailStrip::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere on the list gives the strip the keys again (and
    // still reaches the list).
    if (watched == m_list && event->type() == QEvent::MouseButtonPress)
        _ensureKeyboardFocus();
    // A wider list reaches more cells (and may scroll less far).
    if (watched == m_list && event->type() == QEvent::Resize) {
        // Clamps the old offset to the new width. If that changes nothing, setOffset returns
        // early, so the cells are built by the next call in any case.
        setOffset(m_offset);
        buildVisibleCells();
    }
    return QWidget::eventFilter(watched, event);
}

void RenderPhotoThumbnailStrip::keyPressEvent(QKeyEvent* event)
{
    // A fresh press goes to _onKeyEvent first and to runShortcut only if refused; repeats of a
    // held key go straight to runShortcut. Holding Right thus moves once by the first and then on
    // by the second.
    if (!event->isAutoRepeat() && _onKeyEvent(event))
        return event->accept();
    if (runShortcut(event))
        return event->accept();
    event->ignore(); // on to the page
}

// A key going down.
bool RenderPhotoThumbnailStrip::_onKeyEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_A:
        // Only tests that Ctrl or Meta is among the modifiers, so Ctrl+Shift+A selects all as
        // well.
        if (mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::MetaModifier)) {
            if (m_actions.selectAll)
                m_actions.selectAll();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        // With fewer than two photos selected there is nothing to clear, and Escape is left for
        // the page.
        if (m_selected.size() >= 2) {
            if (m_actions.clearSelection)
                m_actions.clearSelection();
            return true;
        }
        return false;
    case Qt::Key_Left:
        // At the first photo nothing moves, yet the key counts as used and does not reach the
        // page. Right at the last photo behaves alike.
        if (m_current > 0)
            _onPhotoTap(m_current - 1, mods);
        return true;
    case Qt::Key_Right:
        if (m_current < m_photos.size() - 1)
            _onPhotoTap(m_current + 1, mods);
        return true;
    default:
        return false;
    }
}

// What the key map does with what the key handler passes on (in practice a
// held key's repeats): exact modifiers only.
bool RenderPhotoThumbnailStrip::runShortcut(QKeyEvent* event)
{
    // Arrow keys may carry the keypad flag, for instance on macOS; without removing it the exact
    // comparisons below would fail for them.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_A:
        if (mods != Qt::ControlModifier && mods != Qt::MetaModifier)
            return false;
        if (m_actions.selectAll)
            m_actions.selectAll();
        return true;
    case Qt::Key_Escape:
        if (mods != Qt::NoModifier || m_selected.size() < 2)
            return false;
        if (m_actions.clearSelection)
            m_actions.clearSelection();
        return true;
    case Qt::Key_Left:
        // Unlike a fresh press, a repeat at the first photo is refused here and goes on to the
        // page.
        if (mods != Qt::NoModifier || m_current <= 0)
            return false;
        _onPhotoTap(m_current - 1);
        return true;
    case Qt::Key_Right:
        if (mods != Qt::NoModifier)
            return false;
        // Holding Right at the last photo asks for more, so that the movement can go on once they
        // have come in.
        if (m_current < m_photos.size() - 1)
            _onPhotoTap(m_current + 1);
        else
            _triggerLoadMorePhotos();
        return true;
    default:
        return false;
    }
}

void RenderPhotoThumbnailStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    zpaint::roundedRect(p, QRectF(rect()), kRadius, QColor(0x16, 0x16, 0x18));
}

} // namespace zarvi
