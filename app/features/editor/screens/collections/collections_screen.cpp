/*
 * Shows the user's collections, as an import box when there are none and otherwise as a wrapping
 * grid of cards behind a create card. Clicks and drops go to the collections controller, whose
 * observable list and drag flag lead back to rebuild, which picks the view, shows the drag
 * highlight and remakes the cards if needed. Each card's cover loads by itself, reading the
 * database first and then decoding in the background. Cards can be replaced at any change of the
 * list, so menu entries and dialogs hold an id or a guarded pointer and not a bare card. Two small
 * page wrappers at the end put content into the site template.
 */
#include "features/editor/screens/collections/collections_screen.h"

#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/file_drop_region.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "features/editor/controllers/collections_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/formatters/z_formatter.h"
#include "utils/helpers/background_task.h"
#include "utils/image/covering_decode.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace zarvi {

namespace {

const QString kPlusIcon = QStringLiteral("assets/icons/plus-icon.svg");
const QString kUploadIcon = QStringLiteral("assets/icons/image-upload-icon.svg");
const QString kSearchIcon = QStringLiteral("assets/icons/search-icon.svg");
const QString kTrashIcon = QStringLiteral("assets/icons/trash-icon.svg");
const QString kInfoIcon = QStringLiteral("assets/icons/info-icon.svg");

// Looked up at each use and null when none is registered, so callers test the result and a click
// or drop then does nothing.
CollectionsController* controller(ServiceContainer& container)
{
    return container.findOrNull<CollectionsController>();
}

// Used to keep drags and drops off the page behind a dialog. Without a navigator it counts as no
// dialog.
bool dialogOpen()
{
    Navigator* navigator = Navigator::current();
    return navigator && navigator->isModalOpen();
}

// A dashed box with an icon, highlighted in the brand red while files are
// dragged over it; the icon grows to `grow` times its size over
// `durationMs` on the clock.
class DashedBox : public QWidget {
public:
    DashedBox(QString icon, int iconSize, qreal grow, qint64 durationMs, QWidget* parent = nullptr)
        : QWidget(parent),
          m_icon(std::move(icon)),
          m_iconSize(iconSize),
          m_grow(grow),
          m_growth(new ZClockAnimation(durationMs, this))
    {
        // The scale is not stored: each step of the animation only asks for a repaint, and
        // paintEvent works out the icon's size from the animation's present value.
        connect(m_growth, &ZClockAnimation::valueChanged, this, [this] { update(); });
    }
    void setHighlighted(bool on, const QString& icon)
    {
        // An empty name means the box's own icon; paintEvent falls back to m_icon for it.
        m_current = icon;
        // Callers repeat the same state freely, for example at each rebuild of the page, and the
        // animation must start only when the state really turns.
        if (on != m_highlighted) {
            m_highlighted = on;
            if (on)
                m_growth->forward();
            else
                m_growth->reverse();
        }
        update();
    }
    // Runs from 1 to m_grow as the animation goes from 0 to 1. With m_grow at 1.3 and the
    // animation half way at 0.5 it gives 1.15, so a 28-pixel icon is drawn at 32.2.
    qreal iconScale() const { return 1.0 + (m_grow - 1.0) * m_growth->curved(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 1.5 wide and reaches 0.75 past the line, so an inset of 1 keeps the dashes
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Opaque, so nothing behind shows through; red-tinted while dragging.
        painter.setBrush(m_highlighted ? QColor(0x2A, 0x14, 0x14) : QColor(0x16, 0x16, 0x18));
        QPen pen(m_highlighted ? zPalette().primary : zPalette().borderGrey, 1.5, Qt::DashLine);
        pen.setDashPattern({4, 4});
        painter.setPen(pen);
        painter.drawRoundedRect(box, 12, 12);
        const qreal size = m_iconSize * iconScale();
        // The icon is placed by its centre, so it grows evenly to all sides.
        const QRectF target(width() / 2.0 - size / 2, iconTop() - size / 2, size, size);
        ZSvgIcon::paint(painter, m_current.isEmpty() ? m_icon : m_current, target,
                        m_highlighted ? zPalette().primary : zPalette().textMuted);
    }
    // Despite its name this is the height of the icon's centre, not of its upper edge. A box that
    // also holds text overrides it to move the icon up.
    virtual qreal iconTop() const { return height() / 2.0; }

private:
    QString m_icon;
    QString m_current;
    int m_iconSize;
    qreal m_grow;
    ZClockAnimation* m_growth;
    bool m_highlighted = false;
};

// The empty state's import box: icon, the click/drop line, the support line.
class ImportBox : public DashedBox {
public:
    explicit ImportBox(ServiceContainer& container) : DashedBox(kUploadIcon, 40, 1.2, 200), m_container(container)
    {
        setObjectName(QStringLiteral("collectionsImportBox"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(480, 200);
    }

protected:
    // With its centre at 62 the 40-pixel icon spans 42 to 82, and 38 to 86 when grown to 48. That
    // stays clear of the text, which starts at 100 through the layout margin set in
    // buildEmptyState.
    qreal iconTop() const override { return 62; }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        // A press that is dragged off the box and let go outside it does not count as a click.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        if (CollectionsController* holder = controller(m_container))
            holder->onClickToImport(); // not awaited
    }

private:
    ServiceContainer& m_container;
};

// Carries the result of the database read out of the session as plain values. The defaults, no
// path and a count of 0, also stand for a read that failed.
struct CoverFacts {
    std::optional<QString> path;
    int count = 0;
};

} // namespace

// ---- CollectionImageView -----------------------------------------------------

CollectionImageView::CollectionImageView(ServiceContainer& container, qint64 collectionId, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("collectionCover"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    load(collectionId);
}

void CollectionImageView::load(qint64 collectionId)
{
    const qreal ratio = devicePixelRatioF();
    // The coroutine gets its values as parameters and not as captures. The lambda object is gone
    // at the end of this statement, while parameters live in the coroutine's own frame until it
    // finishes.
    m_scope.launch([](CollectionImageView* self, qint64 id, qreal dpr) -> QCoro::Task<> {
        const qint64 collection = id;
        // The cover is decoded for physical pixels, so it stays sharp on a scaled screen: a ratio
        // of 1.5 asks for one and a half times kSize each way.
        const QSize pixels(qRound(kSize * dpr), qRound(kSize * dpr));
        CoverFacts facts;
        try {
            // The query captures only the collection's id and touches nothing of the widget.
            auto reading = self->m_scope.whileOpen(self->m_container.find<LocalDatabaseService>().database()->read([collection](db::Session& s) {
                CoverFacts found;
                Query<ImageEntity> query =
                    imageEntitys().where(ImageEntity::collection_(CollectionEntity::idEqualTo(collection)));
                // Sorting by id makes the choice of cover steady: the first image in this order is
                // the one shown.
                query.sortBy("id", false);
                const QList<ImageEntity> images = s.findAll(query);
                found.count = int(images.size());
                if (!images.isEmpty())
                    found.path = images.first().fullPath;
                return found;
            }));
            facts = co_await reading;
        } catch (const std::exception&) {
            // A failed read is logged and the loading goes on with the default facts. The cover
            // then ends in the missing state and does not stay at loading for good.
            logUnexpected(QStringLiteral("reading the collection facts"), std::current_exception());
        }
        const std::optional<QString> path = facts.path;
        // File checks and decoding can be slow, so they run in the background with copies of the
        // path and size. The result is a QImage, which unlike a QPixmap may be made off the GUI
        // thread.
        auto checking = self->m_scope.whileOpen(inBackground([path, pixels]() -> std::pair<State, QImage> {
            // Tested before the file type, so a raw file that no longer exists is reported as
            // missing and not shown as raw.
            if (!path || path->isEmpty() || !QFileInfo(*path).isFile())
                return {State::missing, QImage()};
            // Raw files are not decoded here; their cover stays a plain tile.
            if (ZImageUtils::isRawFile(*path))
                return {State::raw, QImage()};
            QImage image = decodeCovering(*path, pixels);
            // A file that exists but cannot be decoded gets the same state as one that is gone.
            return {image.isNull() ? State::missing : State::picture, image};
        }));
        const std::pair<State, QImage> result = co_await checking;
        // State, picture and count are set with no await between them, so a repaint never meets a
        // new state with an old picture or count.
        self->m_state = result.first;
        self->m_image = result.second;
        self->m_image.setDevicePixelRatio(dpr);
        self->m_count = facts.count;
        self->update();
        // Sent for every result, a missing or raw file included, so a listener learns that loading
        // is over and not that there is a picture.
        emit self->settled();
    }(this, collectionId, ratio));
}

void CollectionImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor(0x1A, 0x1A, 0x1C));
    switch (m_state) {
    case State::picture: {
        painter.drawImage(QRectF(rect()), m_image);
        const QString badge = QString::number(m_count);
        QFont font = zText().labelMedium.withWeight(600).font();
        painter.setFont(font);
        // The badge grows with its number but is never narrower than it is high. A text 7 wide
        // would need 21 and gets 24, a full circle; one 20 wide gets 34.
        const int w = qMax(24, QFontMetrics(font).horizontalAdvance(badge) + 14);
        const QRectF pill(width() - w - 8, height() - 24 - 8, w, 24);
        painter.setPen(Qt::NoPen);
        painter.setBrush(zPalette().captionScrim);
        painter.drawRoundedRect(pill, 12, 12);
        painter.setPen(zPalette().white);
        painter.drawText(pill, Qt::AlignCenter, badge);
        break;
    }
    case State::missing: {
        ZSvgIcon::paint(painter, kInfoIcon, QRectF(width() / 2.0 - 12, height() / 2.0 - 24, 24, 24),
                        zPalette().textHint);
        painter.setPen(zPalette().textHint);
        painter.setFont(zText().bodySmall.font());
        painter.drawText(QRectF(0, height() / 2.0 + 6, width(), 20), Qt::AlignCenter, t().collections().fileMissing());
        break;
    }
    // Neither state adds anything to the background and the border, so a raw file looks the same
    // as a cover still being loaded.
    case State::raw:
    case State::loading:
        break;
    }
    // The border is drawn without the clip, whose edge would otherwise cut into the line at the
    // rounded corners.
    painter.setClipping(false);
    painter.setPen(QPen(zPalette().borderChip, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- CreateProjectDropCard ---------------------------------------------------

CreateProjectDropCard::CreateProjectDropCard(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("createProjectCard"));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::groupGap);
    m_region = new FileDropRegion;
    m_region->setFixedSize(CollectionImageView::kSize, CollectionImageView::kSize);
    auto* box = new DashedBox(kPlusIcon, 28, 1.3, 180);
    // The drawn box takes no mouse events, so it does not stand between a click and the card's
    // mouseReleaseEvent.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The pointer is kept as a plain widget, and setDragging casts it back without a check.
    // Whatever is stored here must be a DashedBox.
    m_box = box;
    m_region->setContent(box);
    column->addWidget(m_region);
    m_label = new QLabel(t().collections().createProject());
    m_label->setObjectName(QStringLiteral("createProjectLabel"));
    m_label->setFont(zText().bodyMedium.withWeight(600).font());
    m_label->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    column->addWidget(m_label);
    column->addStretch(1);
    // The innermost watched area takes the drag: a drop here is imported
    // once, into one new collection.
    m_region->setOnDragEntered([this](const FileDragEvent&) { setDragging(true); });
    m_region->setOnDragExited([this](const FileDragEvent&) { setDragging(false); });
    m_region->setOnDrop([this](const FileDropDetails& details) {
        // The drop ends the drag, so the highlight goes at once and does not wait for the import.
        // This happens even when there is no controller to take the files.
        setDragging(false);
        if (CollectionsController* holder = controller(m_container))
            holder->onDropImages(details.files); // not awaited
    });
    setFixedWidth(CollectionImageView::kSize);
    // Calling setDragging with the present state writes the label in the new language. The state
    // does not turn, so the icon's animation is left alone.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { setDragging(m_dragging); });
}

QSize CreateProjectDropCard::sizeHint() const
{
    // The grid places this card by hand and takes its height from here: the square, the gap, the
    // label and some room below.
    return {CollectionImageView::kSize, CollectionImageView::kSize + 10 + m_label->sizeHint().height() + 24};
}

void CreateProjectDropCard::setDragging(bool dragging)
{
    m_dragging = dragging;
    // While files are over it the box shows the upload icon; the empty string brings back its own
    // plus.
    static_cast<DashedBox*>(m_box)->setHighlighted(dragging, dragging ? kUploadIcon : QString());
    m_label->setText(dragging ? t().edit().dropImagesHere() : t().collections().createProject());
}

void CreateProjectDropCard::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        if (CollectionsController* holder = controller(m_container))
            holder->onClickToImport(); // not awaited
}

// ---- CollectionCard ----------------------------------------------------------

CollectionCard::CollectionCard(ServiceContainer& container, CollectionEntity collection, QWidget* parent)
    : QWidget(parent), m_container(container), m_collection(std::move(collection))
{
    setObjectName(QStringLiteral("collectionCard"));
    setFixedWidth(CollectionImageView::kSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::itemGap);
    m_cover = new CollectionImageView(m_container, m_collection.id);
    // The cover has no click handling of its own. The card listens to it through eventFilter, so a
    // click on the name or the date does not open the collection.
    m_cover->installEventFilter(this);
    column->addWidget(m_cover);

    auto* row = new QHBoxLayout;
    row->setSpacing(ZSpacing::xs);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("collectionName"));
    m_name->setFont(zText().bodyMedium.withWeight(600).font());
    m_name->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    // The label's own text width is ignored by the layout, so a long name cannot widen the card or
    // push the menu button out.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ZPopupMenuEntry rename;
    rename.text = t().collections().renameCollection();
    // The entry may be chosen after the grid has replaced this card, so it holds a guarded pointer
    // and then does nothing.
    rename.onTap = [self = QPointer<CollectionCard>(this)] {
        if (self)
            self->rename();
    };
    ZPopupMenuEntry remove;
    remove.text = t().collections().deleteCollection();
    remove.destructive = true;
    remove.onTap = [self = QPointer<CollectionCard>(this)] {
        if (self)
            self->remove();
    };
    m_menu = ZFullScreenLoader::customPopupMenu({rename, remove});
    m_menu->setObjectName(QStringLiteral("collectionMenu"));
    row->addWidget(m_name, 1);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
    column->addLayout(row);
    m_edited = new QLabel;
    m_edited->setObjectName(QStringLiteral("collectionEdited"));
    m_edited->setFont(zText().bodySmall.font());
    // The time is put into words once, when the card is made, and does not move on by itself. A
    // new text needs a new card.
    m_edited->setText(
        QFontMetrics(m_edited->font())
            .elidedText(ZFormatter::formatTimeAgo(m_collection.updatedAt), Qt::ElideRight, CollectionImageView::kSize));
    m_edited->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
    column->addWidget(m_edited);
    // The 32 pixels are left for the menu button beside the name. The full name stays in the tool
    // tip.
    const int nameWidth = CollectionImageView::kSize - 32;
    m_name->setText(QFontMetrics(m_name->font()).elidedText(m_collection.collectionName, Qt::ElideRight, nameWidth));
    m_name->setToolTip(m_collection.collectionName);
}

bool CollectionCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_cover && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left release inside the cover opens the collection, so sliding off before letting
        // go cancels it. Other releases pass on to the cover.
        if (mouse->button() == Qt::LeftButton && m_cover->rect().contains(mouse->position().toPoint())) {
            open();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CollectionCard::open()
{
    // The selection is set before the page changes, so it is in place when the editor's page is
    // built. The collection also travels as the route's argument, which works without a
    // controller.
    if (CollectionsController* holder = controller(m_container))
        holder->selectedCollection.set(m_collection);
    if (Navigator* navigator = Navigator::current())
        navigator->offNamed(ZRoutes::editImage, QVariant::fromValue(m_collection));
}

void CollectionCard::rename()
{
    // The dialog can stay open longer than this card lives, as a change of the list replaces the
    // cards. Its callback therefore gets the id and the container, never the card, and looks the
    // controller up when the name is confirmed.
    const qint64 id = m_collection.id;
    ServiceContainer& container = m_container;
    ZFullScreenLoader::changeCollectionNamePopup(m_collection.collectionName, [id, &container](const QString& name) {
        if (CollectionsController* holder = controller(container))
            holder->renameCollection(id, name); // not awaited
    });
}

void CollectionCard::remove()
{
    // Copied for the same reason as in rename: the card may be gone by the time the user confirms.
    const qint64 id = m_collection.id;
    ServiceContainer& container = m_container;
    ZFullScreenLoader::deleteCollectionPopup([id, &container](const ZDialogRef& dialog) {
        // The removal is only started here. The dialog closes without waiting for it, and the card
        // goes when the controller's list changes.
        CollectionsGrid::onDeleteCollectionClick(container, id);
        dialog.close();
    });
}

// ---- CollectionsGrid ---------------------------------------------------------

CollectionsGrid::CollectionsGrid(ServiceContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("collectionsGrid"));
    m_create = new CreateProjectDropCard(m_container, this);
}

void CollectionsGrid::onDeleteCollectionClick(ServiceContainer& container, qint64 collectionId)
{
    if (CollectionsController* holder = controller(container))
        holder->removeCollection(collectionId); // not awaited
}

void CollectionsGrid::setCollections(const QList<CollectionEntity>& collections)
{
    for (CollectionCard* card : m_cards) {
        card->hide();
        // An old card may still be handling the event that led here, so it is hidden now and
        // deleted from the event loop.
        card->deleteLater();
    }
    m_cards.clear();
    for (const CollectionEntity& collection : collections) {
        auto* card = new CollectionCard(m_container, collection, this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        card->show();
        m_cards.append(card);
    }
    // No layout manages the cards, so they are positioned at once. The call after it tells the
    // surrounding layout that the wanted height may have changed.
    place(width(), true);
    updateGeometry();
}

// Lays the create card and then the collections out in lines from left to right and returns the
// total height. If cards were 200 wide with a spacing of 20, a width of 640 would hold three: the
// third ends exactly at 640, and the fourth would end at 860 and so wraps.
int CollectionsGrid::place(int width, bool apply) const
{
    QList<QWidget*> items{m_create};
    for (CollectionCard* card : m_cards)
        items.append(card);
    int x = 0;
    int y = 0;
    int line = 0;
    for (QWidget* item : items) {
        const QSize size(kCardWidth, item->sizeHint().height());
        // The test for x > 0 lets the first card of a line stay even where the width is less than
        // one card. Without it such a grid would begin with an empty line.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += line + kSpacing;
            line = 0;
        }
        // With apply off the same walk only measures, so the height reported to the layout always
        // agrees with the positions used later.
        if (apply)
            item->setGeometry(x, y, size.width(), size.height());
        x += size.width() + kSpacing;
        // A line is as high as its tallest card, and the next line starts below that.
        line = qMax(line, size.height());
    }
    return y + line;
}

int CollectionsGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize CollectionsGrid::sizeHint() const
{
    // Before the first layout the width can be less than a card; measuring with at least one
    // card's width gives a usable height.
    return {kCardWidth, heightForWidth(qMax(kCardWidth, width()))};
}

void CollectionsGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
    // The height depends on how many cards fit in a line, so it is worked out again for the new
    // width. As a minimum it makes the scroll area scroll and not squeeze the grid; setting it
    // only on a change avoids needless layout passes.
    const int needed = heightForWidth(width());
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
}

// ---- CollectionsDesktopScreen ------------------------------------------------

CollectionsDesktopScreen::CollectionsDesktopScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(controller(container))
{
    setObjectName(QStringLiteral("collectionsDesktopScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_region = new FileDropRegion;
    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_empty = buildEmptyState();
    m_gridState = buildGridState();
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_gridState);
    m_region->setContent(body);
    DragOverlay::Config overlay;
    overlay.subtitle = t().edit().toCreateNewCollection();
    m_overlay = new DragOverlay(overlay);
    m_region->setOverlay(m_overlay);
    m_region->setOverlayVisible(false);
    layout->addWidget(m_region);

    // The whole page is a drop zone, unless a dialog is open.
    m_region->setOnDragEntered([this](const FileDragEvent&) {
        // With a dialog open the flag stays off, so neither the overlay nor the box lights up
        // behind it.
        if (m_controller && !dialogOpen())
            m_controller->isDragging = true;
    });
    m_region->setOnDragExited([this](const FileDragEvent&) {
        // Cleared without asking for a dialog, because one may have opened while the drag was
        // already under way.
        if (m_controller)
            m_controller->isDragging = false;
    });
    m_region->setOnDrop([this](const FileDropDetails& details) {
        if (!m_controller)
            return;
        // The files are ignored here. onDropImages, which would clear the flag, is not called, so
        // it has to be cleared by hand.
        if (dialogOpen()) {
            m_controller->isDragging = false;
            return;
        }
        m_controller->onDropImages(details.files); // clears isDragging itself; not awaited
    });
    // Both the list and the drag flag lead to the same rebuild, which works out the whole page
    // from their present values.
    if (m_controller)
        bindObservables({&m_controller->collections, &m_controller->isDragging}, this, [this] { rebuild(); });
    // rebuild compares ids, names and times, none of which change with the language, so it would
    // keep the old cards. The grid is therefore refilled directly first.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        // The cards' menus, edited-ago texts and the overlay are made in the
        // language.
        if (m_controller)
            m_grid->setCollections(m_controller->collections.values());
        // The overlay gets its text through its configuration, so the old one is copied, given the
        // new subtitle and used for a fresh overlay.
        DragOverlay::Config config = m_overlay->config();
        config.subtitle = t().edit().toCreateNewCollection();
        m_overlay = new DragOverlay(config);
        m_region->setOverlay(m_overlay);
        // Has to come last: it sets the visibility of the new overlay and writes the remaining
        // texts.
        rebuild();
    });
}

QWidget* CollectionsDesktopScreen::buildEmptyState()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("collectionsEmpty"));
    auto* column = new QVBoxLayout(page);
    // The free height is shared 2 to 3 between top and bottom, which puts the block slightly above
    // the middle: of 500 spare pixels 200 go above it and 300 below.
    column->addStretch(2);
    m_headline = new QLabel;
    m_headline->setFont(zText().headlineSmall.withWeight(600).font());
    m_headline->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    m_subline = new QLabel;
    m_subline->setFont(zText().bodyMedium.font());
    m_subline->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
    auto* box = new ImportBox(m_container);
    m_importBox = box;
    auto* inner = new QVBoxLayout(box);
    // The top margin of 100 keeps the labels below the icon, which the box paints itself and the
    // layout knows nothing about.
    inner->setContentsMargins(16, 100, 16, 24);
    inner->setSpacing(ZLayoutMetrics::itemGap);
    m_importLine = new QLabel;
    m_importLine->setObjectName(QStringLiteral("importLine"));
    m_importLine->setTextFormat(Qt::RichText);
    m_importLine->setAlignment(Qt::AlignCenter);
    m_importLine->setFont(zText().bodyMedium.font());
    // Both labels let the mouse through, so a click on the text reaches the import box under it.
    m_importLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_support = new QLabel;
    m_support->setAlignment(Qt::AlignCenter);
    m_support->setFont(zText().bodySmall.font());
    m_support->setStyleSheet(ZStyleSheets::textColour(zPalette().iconGrey));
    m_support->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(m_importLine);
    inner->addWidget(m_support);
    inner->addStretch(1);
    column->addWidget(m_headline, 0, Qt::AlignHCenter);
    column->addSpacing(ZSpacing::xs);
    column->addWidget(m_subline, 0, Qt::AlignHCenter);
    column->addSpacing(ZSpacing::xl);
    column->addWidget(box, 0, Qt::AlignHCenter);
    column->addStretch(3);
    m_gradient = new GradientOverlayScreen(page);
    m_gradient->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The gradient is made last and would cover the other widgets; lowering it puts it behind
    // them.
    m_gradient->lower();
    // The gradient is not in the layout, so the screen watches the page's resize events and moves
    // it in eventFilter.
    page->installEventFilter(this);
    return page;
}

QWidget* CollectionsDesktopScreen::buildGridState()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("collectionsWithGrid"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(ZLayoutMetrics::listPageMargins());
    column->setSpacing(ZSpacing::l);
    auto* header = new QHBoxLayout;
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("allAlbums"));
    m_count->setFont(zText().titleMedium.withWeight(600).font());
    m_count->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    header->addWidget(m_count, 1);
    // Shown without an action.
    auto* search = new QToolButton;
    search->setObjectName(QStringLiteral("collectionsSearch"));
    search->setIcon(QIcon(
        ZSvgIcon::pixmap(kSearchIcon, ZLayoutMetrics::iconMediumSize(), zPalette().textMuted, devicePixelRatioF())));
    search->setIconSize(ZLayoutMetrics::iconMediumSize());
    search->setFixedSize(36, 36);
    search->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:8px;}")
                              .arg(zPalette().surfaceGlass.name(), zPalette().borderChip.name()));
    m_trash = new QToolButton;
    m_trash->setObjectName(QStringLiteral("collectionsTrash"));
    m_trash->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_trash->setIcon(QIcon(
        ZSvgIcon::pixmap(kTrashIcon, ZLayoutMetrics::iconMediumSize(), zPalette().textMuted, devicePixelRatioF())));
    m_trash->setIconSize(ZLayoutMetrics::iconMediumSize());
    m_trash->setFixedHeight(36);
    m_trash->setFont(zText().bodyMedium.font());
    m_trash->setStyleSheet(
        QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:8px;color:%3;padding:0 12px;}")
            .arg(zPalette().surfaceGlass.name(), zPalette().borderChip.name(), zPalette().textMuted.name()));
    header->addWidget(search);
    header->addWidget(m_trash);
    column->addLayout(header);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, so a narrower window makes the grid wrap and not
    // run out to the side, where no scroll bar is offered.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(ZStyleSheets::clearScrollArea());
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(ZLayoutMetrics::listContentMargins());
    m_grid = new CollectionsGrid(m_container);
    holderColumn->addWidget(m_grid);
    // Takes up spare height, so a few cards stay at the top and are not spread over the page.
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    return page;
}

bool CollectionsDesktopScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The decorative gradient sits at the bottom centre of the empty state.
    if (watched == m_empty && event->type() == QEvent::Resize && m_gradient) {
        // On a page narrower than the overlay the gradient takes the page's width and starts at 0;
        // on a wider one it keeps its own width and is centred.
        const int w = qMin(DesktopLayout::kOverlayWidth, m_empty->width());
        const int h = DesktopLayout::kOverlayHeight;
        m_gradient->setGeometry((m_empty->width() - w) / 2, m_empty->height() - h, w, h);
    }
    return QWidget::eventFilter(watched, event);
}

// Runs at the end of each rebuild and not only on a change of language, as the import line depends
// on the drag flag and the heading on the number of collections.
void CollectionsDesktopScreen::retranslate()
{
    m_headline->setText(t().collections().welcomeToZarvi());
    m_subline->setText(t().collections().getStartedByCreateFolder());
    m_support->setText(t().collections().supportForImages());
    m_trash->setText(t().collections().trash());
    const bool dragging = m_controller && m_controller->isDragging.value();
    const QString red = zPalette().textRed.name();
    // The label reads rich text, so the translated strings are escaped; a "<" or "&" in one of
    // them would otherwise be taken as markup.
    if (dragging)
        m_importLine->setText(QStringLiteral("<span style='color:%1;font-weight:600'>%2</span>")
                                  .arg(red, t().edit().dropImagesHere().toHtmlEscaped()));
    else
        m_importLine->setText(QStringLiteral("<span style='color:%1;font-weight:600'>%2</span>"
                                             "<span style='color:#C8C8C8'>%3</span>")
                                  .arg(red, t().collections().clickToImport().toHtmlEscaped(),
                                       t().collections().orDragAndDropFolder().toHtmlEscaped()));
    const int count = m_controller ? int(m_controller->collections.size()) : 0;
    m_count->setText(t().collections().allAlbums({.count = QString::number(count)}));
}

void CollectionsDesktopScreen::rebuild()
{
    const QList<CollectionEntity> list = m_controller ? m_controller->collections.values() : QList<CollectionEntity>{};
    const bool dragging = m_controller && m_controller->isDragging.value();
    m_view = list.isEmpty() ? View::empty : View::grid;
    m_stack->setCurrentWidget(m_view == View::empty ? m_empty : m_gridState);
    // The two signs of a drag exclude each other: the import box lights up in the empty view, and
    // the overlay appears over the grid. Setting both each time also clears the one that no longer
    // applies when the view changes.
    static_cast<ImportBox*>(m_importBox)->setHighlighted(dragging && m_view == View::empty, QString());
    m_region->setOverlayVisible(dragging && m_view == View::grid);
    // Cards are made again only when the list changed.
    QList<qint64> shown;
    // The ids are compared in order, so a collection that only moved to another place counts as a
    // change too.
    for (CollectionCard* card : m_grid->cards())
        shown.append(card->collection().id);
    QList<qint64> wanted;
    for (const CollectionEntity& collection : list)
        wanted.append(collection.id);
    bool same = shown == wanted;
    // Entered only when the id lists are equal, so both have the same length and i is in range for
    // the cards as well.
    for (int i = 0; same && i < list.size(); ++i) {
        const CollectionEntity& now = list.at(i);
        const CollectionEntity& before = m_grid->cards().at(i)->collection();
        // A rename or a new edit time is enough to remake the cards. A change that touches neither
        // leaves the present ones, with the values they were made with.
        same = now.collectionName == before.collectionName && now.updatedAt == before.updatedAt;
    }
    // Each new card reads the database and decodes its cover again. The drag flag also leads here,
    // so without this test every drag over the page would reload all covers.
    if (!same)
        m_grid->setCollections(list);
    retranslate();
}

// ---- CollectionsScreen and DashboardScreen -----------------------------------

CollectionsScreen::CollectionsScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_content(new CollectionsDesktopScreen(container))
{
    setObjectName(QStringLiteral("collectionsScreen"));
    ZSiteTemplate::Options options;
    // The content is made without a parent in the initialiser list and handed to the site template
    // here, while m_content keeps a pointer to it.
    options.content = m_content;
    options.useLayout = true;
    options.showSidebar = true;
    options.showGradientOverlay = false;
    m_template = new ZSiteTemplate(container, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_template);
}

DashboardScreen::DashboardScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardScreen"));
    ZSiteTemplate::Options options;
    // Each of the three layouts gets an empty widget, so this page shows the bare template without
    // sidebar or gradient.
    options.content = new QWidget;
    options.tablet = new QWidget;
    options.mobile = new QWidget;
    options.useLayout = true;
    options.showSidebar = false;
    options.showGradientOverlay = false;
    m_template = new ZSiteTemplate(container, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_template);
}

} // namespace zarvi
