/*
 * Shows a collection's images as a sideways row of tiles and keeps the row in step with the
 * controllers it finds in the container. A change of the collections, the selection, the editor's
 * processing flag or the job states leads to rebuild(), which reads the lists afresh, reuses tiles
 * by image id and finally asks for a first selection if there is none. Clicks do not alter the
 * tiles: they go to the controllers, and the result comes back through the same signals. m_tiles
 * and m_ids run in parallel, so both must change together. Decoding and deleting are coroutines,
 * so whatever they touch after a wait may have changed meanwhile.
 */
#include "features/editor/screens/strip/bottom_image_strip.h"

#include "common/widgets/z_svg_icon.h"
#include "core/navigator.h"
#include "core/request_scope.h"
#include "core/service_container.h"
#include "data/repositories/local/image_repository.h"
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/services/process_management/process_management_controller.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace zarvi {

namespace {

const QColor kSelectedFrame(0x22, 0xC5, 0x5E);

// Null when no editor is registered; the view then still lists images, and every use of m_editor
// checks it first.
EditController* registeredEditor(ServiceContainer& container)
{
    return container.isRegistered<EditController>() ? &container.find<EditController>() : nullptr;
}

// One image of the row. Its state is updated in place as the lists change,
// so a click never deletes the tile it lands on; the picture is decoded at
// tile size on the pool (cached by path and modification time).
class ImageTile : public QWidget {
public:
    ImageTile(QWidget* parent, std::function<void(const ImageEntity&)> onClick,
              std::function<void(QPoint, const ImageEntity&)> onMenu)
        : QWidget(parent), m_onClick(std::move(onClick)), m_onMenu(std::move(onMenu))
    {
        setObjectName(QStringLiteral("stripTile"));
        setFixedSize(BottomImageView::kTile, BottomImageView::kTile);
        setCursor(Qt::PointingHandCursor);
    }

    // Hides QWidget::show() for callers holding an ImageTile: this one stores the state and asks
    // for a repaint, and does not change visibility.
    void show(const ImageEntity& image, bool selected, bool running)
    {
        // Must be worked out before m_image is overwritten. m_known makes the first call load even
        // when the path equals that of the default m_image; later calls with the same path keep
        // the decoded picture, so a mere change of selection costs no decode.
        const bool newFile = !m_known || image.fullPath != m_image.fullPath;
        m_known = true;
        m_image = image;
        m_selected = selected;
        m_running = running;
        // The flags are mirrored as dynamic properties; rebuild()'s state handler reads "running"
        // back to see whether the tile is out of date.
        setProperty("selected", selected);
        setProperty("running", running);
        setProperty("notUploaded", !image.isUploaded);
        if (newFile)
            loadPicture();
        update();
    }

protected:
    // The menu opens on the press, while a left press only arms the tile and the click is decided
    // on release. The base handler would ignore the event, so it is not called.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton && m_onMenu)
            m_onMenu(event->globalPosition().toPoint(), m_image);
        else if (event->button() == Qt::LeftButton)
            m_pressed = true;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click needs both the press and the release on this tile; dragging off before letting
        // go cancels it. The armed flag is cleared before the callback runs, as that can lead back
        // into show().
        const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
        m_pressed = false;
        if (click && m_onClick)
            m_onClick(m_image);
    }
    // The order of painting is the stacking order: background, picture or info icon, the running
    // veil with its arc, the upload badge, and last the selection frame, so that nothing covers
    // it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The inset of 1 leaves room for the frame's pen: 2 wide and centred on the edge at 1, it
        // covers 0 to 2 and is not cut off by the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(box, 6, 6);
        painter.fillPath(clip, zPalette().surfaceSolid);
        if (m_unreadable) {
            ZSvgIcon::paint(painter, QStringLiteral("assets/icons/info-icon.svg"),
                            QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24), zPalette().textMuted);
        } else if (!m_picture.isNull()) {
            // Cropped to fill the tile.
            const QSizeF full = m_picture.size();
            // The largest centred square of the picture is used: for 300 x 200 the side is 200 and
            // the source starts at x = 50, y = 0.
            const double side = std::min(full.width(), full.height());
            const QRectF source((full.width() - side) / 2, (full.height() - side) / 2, side, side);
            painter.save();
            painter.setClipPath(clip);
            painter.drawImage(box, m_picture, source);
            painter.restore();
        }
        if (m_running) {
            painter.fillPath(clip, QColor(0, 0, 0, 140));
            painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
            // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and runs 270
            // degrees clockwise, ending at nine o'clock.
            painter.drawArc(QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), 90 * 16, -270 * 16);
        }
        if (!m_image.isUploaded) {
            const QRectF badge(width() - 22, height() - 22, 18, 18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 150));
            painter.drawEllipse(badge);
            ZSvgIcon::paint(painter, QStringLiteral("assets/icons/arrow-up-icon.svg"), badge.adjusted(3, 3, -3, -3),
                            Qt::white);
        }
        if (m_selected) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(kSelectedFrame, 2));
            painter.drawRoundedRect(box, 6, 6);
        }
    }

private:
    // The tile's side in device pixels, rounded up so the picture is not short of detail: a side
    // of 70 at ratio 1.25 gives 87.5, hence 88. Ratios below 1 count as 1.
    int pictureSide() const { return int(std::ceil(BottomImageView::kTile * std::max(1.0, devicePixelRatioF()))); }

    void loadPicture()
    {
        // Numbers the loads so that a late decode cannot overwrite a newer one: if the path
        // changes while load 1 is decoding, m_load becomes 2 and load 1 stops after its wait
        // without touching the tile.
        const quint64 load = ++m_load;
        // Emptied at once, so the previous file's picture is not shown for the new one while it
        // decodes.
        m_picture = {};
        m_unreadable = false;
        setProperty("pictureLoaded", false);
        setProperty("unreadable", false);
        // The lambda captures nothing because captures would die with the temporary lambda, while
        // parameters are kept in the coroutine's frame. self is used after the wait without a
        // check, which rests on m_scope ending the load with the tile; m_scope is the last member
        // and so is destroyed first, while the others still exist.
        m_scope.launch([](ImageTile* self, quint64 load, QString path, int side) -> QCoro::Task<> {
            auto decoding = self->m_scope.whileOpen(StripThumbnailLoader::decodeFile(path, side));
            const std::optional<QImage> picture = co_await decoding;
            if (self->m_load != load)
                co_return;
            self->m_picture = picture.value_or(QImage());
            // No result means the file could not be read, and paintEvent() then draws the info
            // icon. "pictureLoaded" is set in this case too: it says that the load is over, not
            // that it succeeded.
            self->m_unreadable = !picture;
            self->setProperty("unreadable", self->m_unreadable);
            self->setProperty("pictureLoaded", true);
            self->update();
        }(this, load, m_image.fullPath, pictureSide()));
    }

    ImageEntity m_image;
    bool m_known = false;
    bool m_selected = false;
    bool m_running = false;
    bool m_pressed = false;
    bool m_unreadable = false;
    quint64 m_load = 0;
    QImage m_picture;
    std::function<void(const ImageEntity&)> m_onClick;
    std::function<void(QPoint, const ImageEntity&)> m_onMenu;
    // The picture's decode: it ends with the tile.
    RequestScope m_scope;
};

class AddTile : public QWidget {
public:
    AddTile(QWidget* parent, std::function<void()> onClick) : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("stripAddTile"));
        setFixedSize(BottomImageView::kTile, BottomImageView::kTile);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the tile, after dragging off it, does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onClick)
            m_onClick();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(zPalette().textMuted, 1.2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        ZSvgIcon::paint(painter, QStringLiteral("assets/icons/plus-icon.svg"),
                        QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24), zPalette().textMuted);
    }

private:
    std::function<void()> m_onClick;
};

// The row scrolls sideways; the wheel turns it, and no bar takes height
// from the tiles.
class StripScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint turn = event->angleDelta();
        // A vertical turn wins over a sideways one. A usual wheel notch is 120, which moves the
        // row by 60 pixels; turning up gives a positive step and so moves towards the start. The
        // bar clamps the value at both ends.
        const int step = turn.y() != 0 ? turn.y() : turn.x();
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        event->accept();
    }
};

void dropLinks(QList<QMetaObject::Connection>& links)
{
    // A link whose sender has already died does no harm here: disconnect() just returns false.
    for (const QMetaObject::Connection& link : links)
        QObject::disconnect(link);
    links.clear();
}

} // namespace

BottomImageView::BottomImageView(ServiceContainer& container, CollectionEntity collection, QWidget* parent)
    : QWidget(parent), m_container(container), m_collection(std::move(collection))
{
    setObjectName(QStringLiteral("bottomImageView"));
    setFixedHeight(kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new StripScroll(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("stripRow"));
    m_rowLayout = new QHBoxLayout(m_row);
    // The bottom bar's own side padding.
    m_rowLayout->setContentsMargins(ZLayoutMetrics::barInset());
    m_rowLayout->setSpacing(ZLayoutMetrics::itemGap);
    // The tile is this view's child: its callback goes with the view.
    m_addTile = new AddTile(m_row, [this] {
        if (m_collections && !(m_editor && m_editor->isProcessing.value()))
            m_collections->onClickToImport(m_collection.id);
    });
    // The "+" tile and the stretch stay in the layout for good. rebuild() inserts image tiles from
    // index 0, so they come before the "+", and the stretch keeps a short row to the left.
    m_rowLayout->addWidget(m_addTile);
    m_rowLayout->addStretch(1);
    // Called once the row has its layout, as QScrollArea requires; the scroll area takes ownership
    // of the row.
    m_scroll->setWidget(m_row);
    layout->addWidget(m_scroll);
    // The holders are looked up once, as the strip is built.
    m_editor = registeredEditor(container);
    m_collections = container.findOrNull<CollectionsController>();
    m_tracker = ProcessManagementController::existing(container);
    // The holders must be set by now, as follow() links only to those it finds. It comes before
    // rebuild() because that may ask for a selection, whose change has to be heard.
    follow();
    rebuild();
}

// Links with this view as context would otherwise last until ~QObject, when the members rebuild()
// uses are already gone.
BottomImageView::~BottomImageView()
{
    dropLinks(m_links);
    dropLinks(m_stateLinks);
}

// Called once. These links last as long as the view, unlike m_stateLinks, which each rebuild()
// drops and makes anew for the images then listed. A missing holder is skipped.
void BottomImageView::follow()
{
    if (m_collections)
        m_links.append(connect(&m_collections->collections, &ObservableBase::changed, this, [this] { rebuild(); }));
    if (m_editor) {
        m_links.append(connect(&m_editor->selectedImage, &ObservableBase::changed, this, [this] { rebuild(); }));
        m_links.append(connect(&m_editor->isProcessing, &ObservableBase::changed, this, [this] { rebuild(); }));
    }
    if (m_tracker) {
        m_links.append(connect(&m_tracker->processStates, &ObservableBase::changed, this, [this] { rebuild(); }));
        m_links.append(
            connect(m_tracker, &ProcessManagementController::processStateChanged, this, [this](qint64) { rebuild(); }));
    }
}

bool BottomImageView::imageRunning(qint64 imageId) const
{
    if (!m_tracker)
        return false;
    const ProcessStatePtr state = m_tracker->getProcessState(imageId);
    // Having a state is not enough: its own flag decides whether the job is still running.
    return state && state->isProcessing.value();
}

// Only the id of the stored m_collection is used; the images come from the controller's current
// list. Without a controller, or once the collection is no longer listed, the result is empty and
// the row holds just the "+" tile.
QList<ImageEntity> BottomImageView::listedImages() const
{
    if (m_collections)
        for (const CollectionEntity& entry : m_collections->collections)
            if (entry.id == m_collection.id)
                return entry.images.list();
    return {};
}

void BottomImageView::rebuild()
{
    dropLinks(m_stateLinks);
    const QList<ImageEntity> images = listedImages();
    // Stored ids start at 1.
    const qint64 selectedId =
        m_editor && m_editor->selectedImage.hasValue() ? m_editor->selectedImage.value()->id : qint64(-1);
    // Tiles are kept by image and updated in place; the ones whose image
    // left go after the current event, as one may be the tile being clicked.
    QHash<qint64, QWidget*> previous;
    // For example, with tiles 5, 7, 9 and images now 7, 9, 12, tiles 7 and 9 are taken out of the
    // map and reused, 12 gets a new tile, and 5 is left over for removal below.
    for (int i = 0; i < m_ids.size(); ++i)
        previous.insert(m_ids.at(i), m_tiles.at(i));
    // Takes the tiles out of the layout without deleting them, so they can go back in the new
    // order.
    for (QWidget* tile : std::as_const(m_tiles))
        m_rowLayout->removeWidget(tile);
    m_tiles.clear();
    m_ids.clear();
    for (const ImageEntity& image : images) {
        // take() gives null for an image without a tile. The cast holds because only ImageTile
        // objects are put in m_tiles.
        auto* tile = static_cast<ImageTile*>(previous.take(image.id));
        // A tile is this view's child: its callbacks go with the view.
        if (!tile)
            tile = new ImageTile(
                m_row,
                [this](const ImageEntity& tapped) {
                    if (m_editor && !m_editor->isProcessing.value())
                        m_editor->onImageTap(tapped);
                },
                [this](QPoint at, const ImageEntity& pressed) { _buildRightMenu(at, pressed); });
        tile->show(image, selectedId == image.id, imageRunning(image.id));
        // The count before the append is the next free index: 0, 1, 2 and so on.
        m_rowLayout->insertWidget(int(m_tiles.size()), tile);
        m_tiles.append(tile);
        m_ids.append(image.id);
        // A running job's state changes in place.
        if (m_tracker)
            if (const ProcessStatePtr state = m_tracker->getProcessState(image.id))
                m_stateLinks.append(connect(state.get(), &ProcessState::changed, this, [this, id = image.id] {
                    // Looked up by id, not by a captured tile, so an image no longer in the row is
                    // simply passed over.
                    const int at = int(m_ids.indexOf(id));
                    // Rebuilds only when the running flag differs from what the tile shows, so
                    // other changes of the state cost nothing. The call is queued because
                    // rebuild() drops m_stateLinks, among them the link now delivering this
                    // signal.
                    if (at >= 0 && m_tiles.at(at)->property("running").toBool() != imageRunning(id))
                        QMetaObject::invokeMethod(
                            this, [this] { rebuild(); }, Qt::QueuedConnection);
                }));
    }
    for (QWidget* gone : std::as_const(previous)) {
        // Hidden at once, since a tile out of the layout would stay visible at its old place until
        // the deferred deletion.
        gone->hide();
        gone->deleteLater();
    }
    // Disabling the row disables its tiles too, the "+" included.
    m_row->setEnabled(!(m_editor && m_editor->isProcessing.value()));
    selectFirstWhenNone(images);
}

// m_firstSelectionAsked stays set from the request until a selection is seen, so the rebuilds in
// between do not repeat it. If the selection is cleared later, the next rebuild() asks again.
void BottomImageView::selectFirstWhenNone(const QList<ImageEntity>& images)
{
    if (!m_editor)
        return;
    if (m_editor->selectedImage.hasValue()) {
        m_firstSelectionAsked = false;
        return;
    }
    // One request at a time: the editor reads the image from the store
    // before it selects it.
    if (images.isEmpty() || m_firstSelectionAsked)
        return;
    // Set before the call, as a selection change made inside it would come back here through
    // rebuild().
    m_firstSelectionAsked = true;
    m_editor->onImageTap(images.first());
}

QList<qint64> BottomImageView::tileIds() const
{
    return m_ids;
}

QWidget* BottomImageView::tile(qint64 imageId) const
{
    const int at = int(m_ids.indexOf(imageId));
    return at >= 0 ? m_tiles.at(at) : nullptr;
}

void BottomImageView::_buildRightMenu(const QPoint& globalPos, const ImageEntity& image)
{
    if (m_editor && m_editor->isProcessing.value())
        return;
    Navigator* navigator = Navigator::current();
    if (!navigator)
        return;
    const QPoint at = navigator->mapFromGlobal(globalPos);
    // The menu is the application's overlay, not this view's: the check
    // stays for a tap after the view went.
    QPointer<BottomImageView> self(this);
    ZPopupMenuEntry entry;
    entry.text = t().edit().deleteImage();
    entry.destructive = true;
    // The image is held by value, so the entry still names the right one if the row is rebuilt
    // while the menu is open.
    entry.onTap = [self, image] {
        if (self)
            self->deleteImage(image);
    };
    ZFullScreenLoader::openCustomPopupMenu(QRect(at, QSize(48, 48)), {entry});
}

void BottomImageView::deleteImage(const ImageEntity& image)
{
    // Checked again here because processing may have started while the menu was open.
    if (!m_collections || (m_editor && m_editor->isProcessing.value()))
        return;
    // Read before the removal starts, since the selection may be different once it has finished.
    const bool wasSelected =
        m_editor && m_editor->selectedImage.hasValue() && m_editor->selectedImage.value()->id == image.id;
    // Everything needed is passed as a parameter and not through this, so the removal runs to its
    // end even if the view is closed meanwhile. The container is passed by reference and must
    // outlive the task. The returned task is dropped; QCoro lets the coroutine run on.
    [](ServiceContainer& container, QPointer<CollectionsController> collections, QPointer<EditController> editor,
       qint64 collectionId, qint64 imageId, bool wasSelected) -> QCoro::Task<> {
        try {
            auto removing = collections->removeImageFromCollection(collectionId, imageId);
            co_await removing;
            // The editor may have gone during a wait, so it is checked after each one. If another
            // image was selected, the selection needs no repair.
            if (!wasSelected || !editor)
                co_return;
            auto looking = container.find<CollectionRepository>().getImageEntityFirstByCollectionId(collectionId);
            const std::optional<ImageEntity> first = co_await looking;
            // When the collection has no image left there is nothing to select, and the editor is
            // not called.
            if (first && editor)
                editor->setSelectedImage(first);
        } catch (const std::exception& error) {
            // The store's read of the next image failed: the selection stays.
            qDebug().noquote() << "[BottomImageView] delete image error:" << error.what();
        }
    }(m_container, m_collections, m_editor, m_collection.id, image.id, wasSelected);
}

} // namespace zarvi
