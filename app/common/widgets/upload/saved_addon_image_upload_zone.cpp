/*
 * Lets the user choose an image for an add-on by picking, dropping or taking one from the saved
 * list. Changes of the list or the config run through refresh, which starts a file check and calls
 * rebuild; rebuild derives what is shown from m_config, m_list and m_exists. The owner holds the
 * selection: the zone reports a choice through onSelect and shows it once setConfig brings it
 * back. Picks and drops first pass the storage check. Coroutines outlive the call that started
 * them, so after each wait they check that the zone still exists.
 */
#include "common/widgets/upload/saved_addon_image_upload_zone.h"

#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/saved_images_usage.h"
#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/upload/upload_images.h"
#include "common/widgets/upload/uploaded_image_summary.h"
#include "common/widgets/z_paint.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcUpload, "zarvi.upload")
} // namespace

namespace {

constexpr const char* kDotsIcon = ":/zarvi/icons/dots-vertical-icon.svg";
constexpr const char* kTrashIcon = ":/zarvi/icons/trash-icon.svg";

bool isWebAddress(const ImageModelPtr& image)
{
    if (!image || !image->imageUrl)
        return false;
    const QString url = image->imageUrl->trimmed();
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

void markSavedImagesActive(ServiceContainer& container)
{
    SidebarController::instance(container).changeActiveItem();
}

} // namespace

// ---- SavedImageTile ------------------------------------------------------

SavedImageTile::SavedImageTile(ImageModelPtr image, bool selected, bool hasFile, QWidget* parent)
    : QWidget(parent),
      m_image(std::move(image)),
      m_selected(selected),
      m_hasFile(hasFile),
      m_picture(new AsyncImage(this)),
      m_menu(new UploadPressable(UploadPressable::Look::circleIcon, this))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The tile paints the picture itself, so it has to repaint when loading ends or fails.
    connect(m_picture, &AsyncImage::changed, this, qOverload<>(&QWidget::update));
    m_menu->setIcon(QString::fromLatin1(kDotsIcon), zPalette().white);
    m_menu->setFixedSize(22, 22);
    m_menu->setToolTip(t().addons().manage());
    m_menu->setOnTap([this] { openMenu(); });
    // The image may be null only when hasFile is false, because its path is read here.
    if (m_hasFile)
        m_picture->setFile(m_image->fullPath, QSize(200, 200));
    else
        setToolTip(t().addons().imageNotExist());
}

bool SavedImageTile::showsMissingMark() const
{
    // Two cases share the mark: the file was known to be missing when the tile was made, or it was
    // there but could not be loaded.
    return !m_hasFile || m_picture->state() == AsyncImage::State::failed;
}

bool SavedImageTile::isLoading() const
{
    return m_hasFile && m_picture->state() == AsyncImage::State::loading;
}

void SavedImageTile::chooseDelete()
{
    if (m_onDelete) {
        // The callback runs from a copy, because it can lead to a rebuild that replaces this tile
        // and its callbacks.
        const auto onDelete = m_onDelete;
        onDelete();
    }
}

void SavedImageTile::openMenu()
{
    Navigator* navigator = Navigator::current();
    if (!navigator)
        return;
    // The menu is placed in the navigator's coordinates, so the button's corner goes through
    // global coordinates to get there.
    const QPoint topLeft = navigator->mapFromGlobal(m_menu->mapToGlobal(QPoint(0, 0)));
    // A rebuild can delete the tile while its menu is open; the entry then does nothing.
    QPointer<SavedImageTile> self(this);
    ZPopupMenuEntry entry;
    entry.text = t().addons().deleteImage();
    entry.iconPath = QString::fromLatin1(kTrashIcon);
    entry.destructive = true;
    entry.onTap = [self] {
        if (self)
            self->chooseDelete();
    };
    ZFullScreenLoader::openCustomPopupMenu(QRect(topLeft, m_menu->size()), {entry});
}

void SavedImageTile::paintEvent(QPaintEvent*)
{
    const ZPalette& pal = zPalette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const qreal radius = 8;
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.fillPath(clip, QColor(0x16, 0x16, 0x18));
    p.save();
    p.setClipPath(clip);
    // While the picture loads neither branch applies and the plain dark background stays. The mark
    // is at most 24 pixels and shrinks on narrow tiles: a width of 60 gives 20.
    if (!showsMissingMark() && !m_picture->image().isNull())
        UploadImages::drawCover(p, m_picture->image(), r);
    else if (showsMissingMark())
        UploadImages::paintMissingMark(p, r, std::min<qreal>(24, r.width() / 3));
    // The clip ends here, so that the border is not cut by it.
    p.restore();
    if (m_selected)
        zpaint::roundedBorder(p, r, radius, pal.primary, 2);
    else
        zpaint::roundedBorder(p, r, radius, pal.borderGrey.darker(140), 1);
}

void SavedImageTile::resizeEvent(QResizeEvent*)
{
    // Keeps the button 4 pixels from the top right corner: in a tile 100 wide it starts at 100 -
    // 22 - 4 = 74.
    m_menu->move(width() - m_menu->width() - 4, 4);
}

void SavedImageTile::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SavedImageTile::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    // A press counts as a choice only when it is released inside the tile, so dragging off cancels
    // it. Nothing touches the tile after the callback, which may have replaced it.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onSelect) {
        const auto onSelect = m_onSelect;
        onSelect();
    }
}

// ---- SavedImageGrid ------------------------------------------------------

SavedImageGrid::SavedImageGrid(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth, and the grid's height would not
    // follow its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SavedImageGrid::setTiles(QList<SavedImageTile*> tiles)
{
    // Old tiles are deleted later because a tile's own callback can lead here through the owner
    // and rebuild. They are hidden at once so they do not show among the new ones. The new list
    // must hold none of the old tiles.
    for (SavedImageTile* tile : std::as_const(m_tiles))
        tile->deleteLater();
    for (SavedImageTile* tile : std::as_const(m_tiles))
        tile->hide();
    m_tiles = std::move(tiles);
    for (SavedImageTile* tile : std::as_const(m_tiles)) {
        tile->setParent(this);
        tile->show();
    }
    place();
    updateGeometry();
}

int SavedImageGrid::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    // The division rounds up, so one tile more than a full row opens a new row. Cells are square,
    // which makes the cell width the row height too.
    const int rows = int((m_tiles.size() + kColumns - 1) / kColumns);
    const qreal cell = (width - kSpacing * (kColumns - 1)) / qreal(kColumns);
    return int(std::ceil(rows * cell + (rows - 1) * kSpacing));
}

QSize SavedImageGrid::sizeHint() const
{
    // Before the first layout the width says little, so the hint assumes at least 320.
    const int w = std::max(width(), 320);
    return QSize(w, heightForWidth(w));
}

void SavedImageGrid::resizeEvent(QResizeEvent*)
{
    place();
}

void SavedImageGrid::place()
{
    // This is the same cell formula as in heightForWidth; change both together, or the last row no
    // longer fits the height asked for.
    const qreal cell = (width() - kSpacing * (kColumns - 1)) / qreal(kColumns);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / kColumns;
        const int column = i % kColumns;
        const QRectF box(column * (cell + kSpacing), row * (cell + kSpacing), cell, cell);
        m_tiles.at(i)->setGeometry(box.toAlignedRect().adjusted(0, 0, 0, 0));
    }
}

// ---- SavedAddonImageUploadZone -------------------------------------------

SavedAddonImageUploadZone::SavedAddonImageUploadZone(ServiceContainer& container,
                                                     SavedAddonImageUploadZoneConfig config, QWidget* parent)
    : QWidget(parent), m_container(container), m_config(std::move(config))
{
    const ZPalette& pal = zPalette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);

    // The upload box and the card take turns in the same place: rebuild shows one and hides the
    // other. Each gets the same drop and drag handlers, so dropping works in either state.
    m_upload = new VerticalImageUploadDropZone({}, this);
    column->addWidget(m_upload);

    m_cardRegion = new FileDropRegion(this);
    m_card = new UploadedImageSummary;
    m_cardRegion->setContent(m_card);
    m_cardOverlay = new DragOverlay({std::nullopt, SizeVariant::small, 12});
    m_cardRegion->setOverlay(m_cardOverlay);
    m_cardRegion->setOnDrop([this](const FileDropDetails& details) { _handleDropDone(details); });
    m_cardRegion->setOnDragEntered([this](const FileDragEvent& event) { dragEntered(event); });
    m_cardRegion->setOnDragExited([this](const FileDragEvent& event) { dragExited(event); });
    column->addWidget(m_cardRegion);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 4, 0, 0);
    header->setSpacing(8);
    m_savedTitle = new UploadElidedLabel(13, 500, pal.textMuted, m_header);
    header->addWidget(m_savedTitle, 1);
    m_manage = new UploadPressable(UploadPressable::Look::link, m_header);
    m_manage->setOnTap([this] { openManage(); });
    header->addWidget(m_manage, 0);
    column->addWidget(m_header);

    m_grid = new SavedImageGrid(this);
    column->addWidget(m_grid);

    m_seeMore = new UploadPressable(UploadPressable::Look::link, this);
    m_seeMore->setOnTap([this] { seeMore(); });
    column->addWidget(m_seeMore, 0, Qt::AlignHCenter);

    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        // Some texts are set by retranslate and others, such as the saved title with its count, by
        // rebuild, so a language change needs both.
        retranslate();
        rebuild();
    });
    // These calls come last because they use the widgets made above. The first refresh draws the
    // zone without waiting for the list, which joins in when its load ends.
    retranslate();
    subscribe();
    refresh();
}

SavedAddonImageUploadZone::~SavedAddonImageUploadZone()
{
    // Cut before the members go, so that a change of the list cannot start a refresh during
    // destruction.
    QObject::disconnect(m_listConnection);
}

void SavedAddonImageUploadZone::setConfig(SavedAddonImageUploadZoneConfig config)
{
    // This destroys the callbacks of the old config. An owner often answers onSelect by calling
    // setConfig, which is why callbacks in this class are copied to a local before they are
    // called.
    m_config = std::move(config);
    subscribe();
    refresh();
}

QString SavedAddonImageUploadZone::localPath(const ImageModelPtr& image)
{
    if (!image)
        return {};
    // A path of blanks counts as empty, so the original path is then used; the result may still be
    // empty when both are missing.
    const QString full = image->fullPath.trimmed();
    if (!full.isEmpty())
        return full;
    return image->originalFullPath.value_or(QString()).trimmed();
}

bool SavedAddonImageUploadZone::isAvailable(const ImageModelPtr& image,
                                            const std::function<bool(const QString&)>& exists)
{
    if (!image)
        return false;
    // A web address needs no local file, so it passes without a check. The caller supplies the
    // file test, which keeps this function free of disk access.
    if (isWebAddress(image))
        return true;
    const QString path = localPath(image);
    return !path.isEmpty() && exists(path);
}

bool SavedAddonImageUploadZone::matches(const ImageModelPtr& a, const ImageModelPtr& b)
{
    if (!a || !b)
        return false;
    // Equal paths are enough, otherwise equal uuids decide. Empty values are left out, or two
    // images without a path would count as the same one.
    if (!a->fullPath.isEmpty() && a->fullPath == b->fullPath)
        return true;
    return !a->uuid.isEmpty() && a->uuid == b->uuid;
}

void SavedAddonImageUploadZone::subscribe()
{
    // Nothing to do while the list of this key is held or being read. After a failed read neither
    // holds, so the next setConfig tries again.
    if ((m_list || m_listLoading) && m_subscribedKey == m_config.addonKey)
        return;
    QObject::disconnect(m_listConnection);
    m_list.reset();
    m_subscribedKey = m_config.addonKey;
    // The list is read (with its file checks) off the UI thread.
    m_listLoading = true;
    // Raising the generation makes loads still under way outdated.
    loadList(++m_listGeneration, m_config.addonKey); // not awaited
}

// The key is taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<> SavedAddonImageUploadZone::loadList(quint64 generation, QString key)
{
    QPointer<SavedAddonImageUploadZone> self(this);
    std::shared_ptr<SavedImageList> list;
    try {
        list = co_await SavedAddonImagesStore::loadRxSavedImages(key);
    } catch (const std::exception& error) {
        qCDebug(lcUpload).noquote() << QStringLiteral("[SavedAddonImageUploadZone] saved images of %1 not read: %2")
                                           .arg(key, QString::fromUtf8(error.what()));
    }
    // If the key changes from A to B while A is read, A comes back with generation 1 while the
    // member is 2, and its list is dropped. Otherwise a slow load could put the wrong add-on's
    // images on screen.
    if (!self || generation != m_listGeneration)
        co_return;
    m_listLoading = false;
    m_list = list;
    // The connection is kept so that subscribe can cut it when it moves to another key.
    if (m_list)
        m_listConnection = connect(m_list.get(), &ObservableBase::changed, this, [this] { refresh(); });
    refresh();
}

bool SavedAddonImageUploadZone::fileExists(const QString& path) const
{
    // Until a path has been checked it counts as there, so that a chosen
    // image does not blink away before the first check ends.
    return m_exists.value(path, true);
}

void SavedAddonImageUploadZone::refresh()
{
    // One check runs at a time: a change while one runs is checked when it
    // ends, so the last check to end is always the one for what is shown.
    m_checkPending = true;
    if (!m_checkRunning)
        startCheck();
    // Drawn right away with the results known so far; checkFiles rebuilds again when the new ones
    // are in.
    rebuild();
}

QStringList SavedAddonImageUploadZone::pathsToCheck() const
{
    QStringList paths;
    QSet<QString> seen;
    auto add = [&](const QString& path) {
        if (!path.isEmpty() && !seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    };
    auto addImage = [&](const ImageModelPtr& image) {
        if (!image)
            return;
        // Both spellings of the path are checked, because isAvailable asks for the trimmed one and
        // the tiles ask for the path as it stands. An unchecked spelling would count as present.
        add(image->fullPath.trimmed());
        add(image->fullPath);
        add(image->originalFullPath.value_or(QString()).trimmed());
    };
    if (m_list)
        for (const ImageModelPtr& image : m_list->values())
            addImage(image);
    addImage(m_config.selectedImage);
    return paths;
}

void SavedAddonImageUploadZone::startCheck()
{
    // Cleared before the check starts, so that a refresh during the check can set it again.
    m_checkPending = false;
    m_checkRunning = true;
    checkFiles(pathsToCheck()); // not awaited
}

QCoro::Task<> SavedAddonImageUploadZone::checkFiles(QStringList paths)
{
    QPointer<SavedAddonImageUploadZone> self(this);
    const QList<bool> exists = co_await UploadImages::filesExist(paths);
    if (!self)
        co_return;
    m_checkRunning = false;
    // What an older list's check found still holds for its paths: it is
    // shown until the next check ends.
    m_exists.clear();
    for (qsizetype i = 0; i < paths.size() && i < exists.size(); ++i)
        m_exists.insert(paths.at(i), exists.at(i));
    // However many refreshes came during the check, they lead to one more, which collects its
    // paths anew.
    if (m_checkPending)
        startCheck();
    rebuild();
}

void SavedAddonImageUploadZone::rebuild()
{
    // Everything below follows from the current state, so rebuild may be called at any time and
    // repeated. Calls that change the owner's or the store's state wait for the next frame, since
    // they can lead back into rebuild.
    const bool settled = isSettled();
    const auto exists = [this](const QString& path) { return fileExists(path); };

    m_available.clear();
    if (m_list)
        for (const ImageModelPtr& image : m_list->values())
            if (isAvailable(image, exists))
                m_available.append(image);

    ImageModelPtr selected = m_config.selectedImage;
    QPointer<SavedAddonImageUploadZone> self(this);
    if (selected && !isAvailable(selected, exists)) {
        // The owner's reference lost its file: it drops it after this frame.
        if (settled)
            afterNextFrame(this, [self, selected] {
                // Several rebuilds may have queued this call. Comparing the selection again keeps
                // a late one from clearing an image the owner has chosen since.
                if (self && self->m_config.selectedImage == selected && self->m_config.onSelect) {
                    const auto onSelect = self->m_config.onSelect;
                    onSelect(nullptr);
                }
            });
        // From here on the zone looks as if nothing were selected, even though the owner still
        // holds the reference.
        selected = nullptr;
    }
    // An image without a local path, such as one known by its web address alone, is not added to
    // the saved list.
    if (selected && !selected->fullPath.isEmpty()) {
        const bool listed = std::any_of(m_available.cbegin(), m_available.cend(),
                                        [&](const ImageModelPtr& image) { return matches(image, selected); });
        // A reference chosen elsewhere joins the saved list.
        if (!listed && settled)
            afterNextFrame(this, [self, selected] {
                if (!self || self->m_config.selectedImage != selected)
                    return;
                // Looked up again because the list may have gained the image in the meantime, for
                // example through an earlier queued call.
                const bool nowListed =
                    std::any_of(self->m_available.cbegin(), self->m_available.cend(),
                                [&](const ImageModelPtr& image) { return matches(image, selected); });
                if (!nowListed)
                    SavedAddonImagesStore::saveImage(self->m_config.addonKey, selected);
            });
    }
    m_shownSelection = selected;

    const bool processing = effectiveProcessing();
    const bool dragging = effectiveDraggingOver();

    UploadDropZoneConfig box;
    box.onDrop = [this](const FileDropDetails& details) { _handleDropDone(details); };
    box.onDragEntered = [this](const FileDragEvent& event) { dragEntered(event); };
    box.onDragExited = [this](const FileDragEvent& event) { dragExited(event); };
    box.onTap = [this] { _handleTapUpload(); };
    box.busy = processing;
    box.dragging = dragging;
    box.title = m_config.uploadTitle;
    box.secondText = m_config.pickLabel;
    m_upload->setConfig(std::move(box));
    m_upload->setVisible(!selected);

    m_cardRegion->setVisible(bool(selected));
    if (selected) {
        UploadedImageSummary::Config card;
        card.image = selected;
        // Without these callbacks the card offers no way to replace or remove the image while it
        // is being processed.
        if (!processing) {
            card.onReplace = [this] { _handleTapUpload(); };
            // The image is captured by value, so the one on the card is removed even if the
            // owner's selection has changed by then.
            card.onRemove = [this, selected] {
                SavedAddonImagesStore::removeImage(m_config.addonKey, selected);
                if (m_config.onSelect) {
                    const auto onSelect = m_config.onSelect;
                    onSelect(nullptr);
                }
            };
        }
        card.replaceLabel = m_config.replaceLabel;
        card.removeLabel = m_config.removeLabel;
        card.selectedLabel = m_config.selectedLabel;
        card.previewHeight = m_config.previewHeight;
        card.busy = processing;
        card.busyLabel = m_config.processingLabel.isEmpty() ? t().addons().productBackground().uploading()
                                                            : m_config.processingLabel;
        m_card->setConfig(std::move(card));
    }
    m_cardRegion->setOverlayVisible(dragging);

    const bool hasSaved = !m_available.isEmpty();
    m_header->setVisible(hasSaved);
    m_grid->setVisible(hasSaved);
    m_savedTitle->setText(t().addons().savedImagesTitle({.count = int(m_available.size())}));

    // Caps the tiles at the visible rows: with 10 images and room for 6, 6 are shown and the
    // see-more link stays visible.
    const qsizetype shownCount =
        std::min<qsizetype>(m_available.size(), qsizetype(m_visibleRows) * SavedImageGrid::kColumns);
    const QList<ImageModelPtr> shown = m_available.mid(0, shownCount);
    // Tiles are made again only when what they show changed.
    QList<ImageModelPtr> current;
    // Keeping the tiles avoids loading their pictures again and does not break off a press or an
    // open menu on each rebuild.
    bool same = shown.size() == m_grid->tiles().size() && selected == m_tilesSelection;
    for (qsizetype i = 0; same && i < shown.size(); ++i) {
        const SavedImageTile* tile = m_grid->tiles().at(i);
        // Images are compared by pointer, so a new object for the same picture also makes new
        // tiles. A file that came or went shows up as a different missing mark.
        same = tile->image() == shown.at(i) &&
               tile->showsMissingMark() == !(!shown.at(i)->fullPath.isEmpty() && fileExists(shown.at(i)->fullPath)) &&
               tile->isSelected() == matches(shown.at(i), selected);
    }
    if (!same) {
        QList<SavedImageTile*> tiles;
        for (const ImageModelPtr& image : shown) {
            const bool hasFile = !image->fullPath.isEmpty() && fileExists(image->fullPath);
            auto* tile = new SavedImageTile(image, matches(image, selected), hasFile);
            // Capturing the zone itself is enough here: the tiles are children of its grid and go
            // with it.
            tile->setOnSelect([this, image] {
                if (m_config.onSelect) {
                    const auto onSelect = m_config.onSelect;
                    onSelect(image);
                }
            });
            tile->setOnDelete([this, image] { _handleDelete(m_config.addonKey, image, m_available); });
            tiles.append(tile);
        }
        m_grid->setTiles(std::move(tiles));
        m_tilesSelection = selected;
    }
    m_seeMore->setVisible(shown.size() < m_available.size());
    updateGeometry();
    // Sent last, so that listeners find the widgets already up to date.
    emit rebuilt();
}

void SavedAddonImageUploadZone::retranslate()
{
    const Translations& tr = t();
    m_manage->setText(tr.addons().manage());
    m_seeMore->setText(tr.general().seeMore());
}

void SavedAddonImageUploadZone::seeMore()
{
    // The row count only grows; a new config or another add-on key does not set it back.
    m_visibleRows += kRowsPerSeeMore;
    rebuild();
}

void SavedAddonImageUploadZone::openManage()
{
    // The dialog can outlive this zone, so its callback captures the container and not the zone.
    // The container must outlive the dialog.
    ServiceContainer& container = m_container;
    auto dialog = ZFullScreenLoader::showManageSavedImagesDialog(container, Navigator::current(), [&container] {
        markSavedImagesActive(container);
        if (Navigator* navigator = Navigator::current())
            navigator->offNamed(ZRoutes::savedImages);
    });
    Q_UNUSED(dialog) // not awaited
}

void SavedAddonImageUploadZone::dragEntered(const FileDragEvent& event)
{
    // The workspace's full-window overlay stays hidden over the zone.
    if (auto* workspace = m_container.findOrNull<WorkspaceDropState>())
        workspace->setDraggingOver(false);
    // The zone's own state is updated before the owner is told, because the owner's callback may
    // bring a new config and another rebuild.
    m_localDragging = true;
    rebuild();
    if (m_config.onDragEntered) {
        const auto onDragEntered = m_config.onDragEntered;
        onDragEntered(event);
    }
}

void SavedAddonImageUploadZone::dragExited(const FileDragEvent& event)
{
    m_localDragging = false;
    rebuild();
    if (m_config.onDragExited) {
        const auto onDragExited = m_config.onDragExited;
        onDragExited(event);
    }
}

// Runs the given action unless the saved images exceed the allowance, in which case a dialog is
// shown instead. The action is taken by value so that it survives the wait.
QCoro::Task<> SavedAddonImageUploadZone::guardedByAllowance(std::function<void()> proceed)
{
    // One check at a time: a second tap while the total is measured is dropped.
    if (m_allowanceCheckRunning)
        co_return;
    m_allowanceCheckRunning = true;
    QPointer<SavedAddonImageUploadZone> self(this);
    qint64 total = 0;
    bool measured = true;
    try {
        total = co_await SavedImagesMeter::currentTotalBytes(m_container);
    } catch (const std::exception& error) {
        // A failed measurement does not block the user: the limit applies only to a total that was
        // really measured.
        measured = false;
        qCDebug(lcUpload).noquote() << QStringLiteral(
                                           "[SavedAddonImageUploadZone] saved images could not be measured: ") +
                                           QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Reset before the returns below, or each later tap and drop would be ignored.
    m_allowanceCheckRunning = false;
    // Asked again after the wait, since processing may have begun while the total was measured.
    if (m_config.processing)
        co_return;
    if (measured && SavedImagesAllowance::isExceeded(total)) {
        ServiceContainer& container = m_container;
        auto dialog = ZFullScreenLoader::showStorageExceededDialog(
            QString::fromLatin1(SavedImagesAllowance::kLimitText),
            [&container] {
                markSavedImagesActive(container);
                if (Navigator* navigator = Navigator::current())
                    navigator->toNamed(ZRoutes::savedImages);
            },
            SavedImagesAllowance::formatUsedStorage(total));
        Q_UNUSED(dialog) // not awaited
        co_return;
    }
    proceed();
}

QCoro::Task<> SavedAddonImageUploadZone::_handleTapUpload()
{
    if (m_config.processing)
        co_return;
    QPointer<SavedAddonImageUploadZone> self(this);
    auto guarded = guardedByAllowance([self] {
        // The callback is read when the check has passed, so a config set during the wait decides
        // which one runs.
        if (self && self->m_config.onPick) {
            const auto onPick = self->m_config.onPick;
            onPick();
        }
    });
    co_await std::move(guarded);
}

// The details are taken by value because the sender's object need not last beyond the first wait.
QCoro::Task<> SavedAddonImageUploadZone::_handleDropDone(FileDropDetails details)
{
    // A drop ends the drag without relying on an exit event, and the highlight goes even when the
    // files are then refused because of processing.
    m_localDragging = false;
    rebuild();
    if (m_config.processing)
        co_return;
    QPointer<SavedAddonImageUploadZone> self(this);
    auto guarded = guardedByAllowance([self, details] {
        if (self && self->m_config.onDrop) {
            const auto onDrop = self->m_config.onDrop;
            onDrop(details);
        }
    });
    co_await std::move(guarded);
}

void SavedAddonImageUploadZone::_handleDelete(const QString& addonKey, const ImageModelPtr& image,
                                              const QList<ImageModelPtr>& available)
{
    // Removing the image from the store can lead to a rebuild, which clears m_available while it
    // would still be needed below.
    const QList<ImageModelPtr> images = available; // may be this zone's own list
    qsizetype index = -1;
    for (qsizetype i = 0; i < images.size(); ++i)
        if (matches(images.at(i), image)) {
            index = i;
            break;
        }
    const ImageModelPtr selected = m_config.selectedImage;
    // Decided before the removal, as that may already change the selection.
    const bool wasSelected = selected && (matches(selected, image) || matches(image, selected));
    SavedAddonImagesStore::removeImage(addonKey, image);
    if (!wasSelected)
        return;
    QList<ImageModelPtr> remaining;
    // Removal by pointer comes first, so that of several matching entries only the deleted one
    // goes.
    for (const ImageModelPtr& candidate : images)
        if (candidate != image)
            remaining.append(candidate);
    if (remaining.size() == images.size()) // the deleted image was a copy: drop what matches it
        remaining.removeIf([&](const ImageModelPtr& candidate) { return matches(candidate, image); });
    if (!m_config.onSelect)
        return;
    const auto onSelect = m_config.onSelect;
    if (remaining.isEmpty())
        onSelect(nullptr);
    else if (index >= 0 && index < remaining.size())
        onSelect(remaining.at(index));
    else
        onSelect(remaining.last());
}

} // namespace zarvi
