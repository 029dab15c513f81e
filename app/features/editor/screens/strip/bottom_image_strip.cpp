#include "features/editor/screens/strip/bottom_image_strip.h"

#include "common/widgets/z_svg_icon.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/local/image_repository.h"
#include "features/app/features/process_management/process_management_controller.h"
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zarvi {

namespace {

const QColor kSelectedFrame(0x22, 0xC5, 0x5E);

EditController* registeredEditor()
{
    ServiceContainer& container = ServiceContainer::instance();
    return container.isRegistered<EditController>() ? &container.find<EditController>() : nullptr;
}

// The picture of `path` scaled and cropped to fill a square of `side`; null
// when the file cannot be read.
QImage thumbnail(const QString& path, int side)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.width() > 0 && full.height() > 0)
        reader.setScaledSize(full.scaled(side * 2, side * 2, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    image = image.scaled(side * 2, side * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect square((image.width() - side * 2) / 2, (image.height() - side * 2) / 2, side * 2, side * 2);
    return image.copy(square);
}

class ImageTile : public QWidget {
public:
    ImageTile(ImageEntity image, bool selected, bool running, QWidget* parent, std::function<void()> onClick,
              std::function<void(QPoint)> onMenu)
        : QWidget(parent),
          m_image(std::move(image)),
          m_selected(selected),
          m_running(running),
          m_onClick(std::move(onClick)),
          m_onMenu(std::move(onMenu))
    {
        setObjectName(QStringLiteral("stripTile"));
        setFixedSize(BottomImageView::kTile, BottomImageView::kTile);
        setCursor(Qt::PointingHandCursor);
        m_picture = thumbnail(m_image.fullPath, BottomImageView::kTile);
        setProperty("selected", selected);
        setProperty("running", running);
        setProperty("notUploaded", !m_image.isUploaded);
        setProperty("unreadable", m_picture.isNull());
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton && m_onMenu)
            m_onMenu(event->globalPosition().toPoint());
        else if (event->button() == Qt::LeftButton)
            m_pressed = true;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
        m_pressed = false;
        if (click && m_onClick)
            m_onClick();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(box, 6, 6);
        painter.fillPath(clip, zPalette().surfaceSolid);
        if (m_picture.isNull()) {
            ZSvgIcon::paint(painter, QStringLiteral("assets/icons/info-icon.svg"),
                            QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24), zPalette().textMuted);
        } else {
            painter.save();
            painter.setClipPath(clip);
            painter.drawImage(box, m_picture);
            painter.restore();
        }
        if (m_running) {
            painter.fillPath(clip, QColor(0, 0, 0, 140));
            painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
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
    ImageEntity m_image;
    bool m_selected;
    bool m_running;
    bool m_pressed = false;
    QImage m_picture;
    std::function<void()> m_onClick;
    std::function<void(QPoint)> m_onMenu;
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
        const int step = turn.y() != 0 ? turn.y() : turn.x();
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        event->accept();
    }
};

void dropLinks(QList<QMetaObject::Connection>& links)
{
    for (const QMetaObject::Connection& link : links)
        QObject::disconnect(link);
    links.clear();
}

} // namespace

BottomImageView::BottomImageView(CollectionEntity collection, QWidget* parent)
    : QWidget(parent), m_collection(std::move(collection))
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
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    m_scroll->setWidget(m_row);
    layout->addWidget(m_scroll);
    // The holders are looked up once, as the strip is built.
    m_editor = registeredEditor();
    m_collections = CollectionsController::instance();
    m_tracker = ProcessManagementController::existing();
    follow();
    rebuild();
}

BottomImageView::~BottomImageView()
{
    dropLinks(m_links);
    dropLinks(m_stateLinks);
}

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
    return state && state->isProcessing.value();
}

void BottomImageView::rebuild()
{
    dropLinks(m_stateLinks);
    for (QWidget* old : m_tiles)
        delete old;
    m_tiles.clear();
    m_ids.clear();
    delete m_addTile;
    m_addTile = nullptr;
    while (QLayoutItem* item = m_rowLayout->takeAt(0))
        delete item;

    QList<ImageEntity> images;
    if (m_collections)
        for (const CollectionEntity& entry : m_collections->collections)
            if (entry.id == m_collection.id)
                images = entry.images.list();
    const std::optional<qint64> selectedId = m_editor && m_editor->selectedImage.hasValue()
                                                 ? std::optional<qint64>(m_editor->selectedImage.value()->id)
                                                 : std::nullopt;
    QPointer<BottomImageView> self(this);
    for (const ImageEntity& image : images) {
        auto* tile = new ImageTile(
            image, selectedId == image.id, imageRunning(image.id), m_row,
            [self, image] {
                if (self && self->m_editor)
                    self->m_editor->onImageTap(image);
            },
            [self, image](QPoint at) {
                if (self)
                    self->_buildRightMenu(at, image);
            });
        m_rowLayout->addWidget(tile);
        m_tiles.append(tile);
        m_ids.append(image.id);
        // A running job's state changes in place.
        if (m_tracker)
            if (const ProcessStatePtr state = m_tracker->getProcessState(image.id))
                m_stateLinks.append(connect(state.get(), &ProcessState::changed, this, [this, id = image.id] {
                    const int at = int(m_ids.indexOf(id));
                    if (at >= 0 && m_tiles.at(at)->property("running").toBool() != imageRunning(id))
                        QMetaObject::invokeMethod(
                            this, [this] { rebuild(); }, Qt::QueuedConnection);
                }));
    }
    const qint64 collectionId = m_collection.id;
    m_addTile = new AddTile(m_row, [self, collectionId] {
        if (self && self->m_collections)
            self->m_collections->onClickToImport(collectionId);
    });
    m_rowLayout->addWidget(m_addTile);
    m_rowLayout->addStretch(1);
    m_row->setEnabled(!(m_editor && m_editor->isProcessing.value()));
    selectFirstWhenNone();
}

void BottomImageView::selectFirstWhenNone()
{
    if (!m_editor || m_editor->selectedImage.hasValue() || m_firstSelectionAsked)
        return;
    QList<ImageEntity> images = m_collection.images.list();
    if (m_collections)
        for (const CollectionEntity& entry : m_collections->collections)
            if (entry.id == m_collection.id)
                images = entry.images.list();
    if (images.isEmpty())
        return;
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
    QPointer<BottomImageView> self(this);
    ZPopupMenuEntry entry;
    entry.text = QStringLiteral("Xoá");
    entry.destructive = true;
    entry.onTap = [self, image] {
        if (self)
            self->deleteImage(image);
    };
    ZFullScreenLoader::openCustomPopupMenu(QRect(at, QSize(48, 48)), {entry});
}

void BottomImageView::deleteImage(const ImageEntity& image)
{
    if (!m_collections || (m_editor && m_editor->isProcessing.value()))
        return;
    const bool wasSelected =
        m_editor && m_editor->selectedImage.hasValue() && m_editor->selectedImage.value()->id == image.id;
    [](QPointer<CollectionsController> collections, QPointer<EditController> editor, qint64 collectionId,
       qint64 imageId, bool wasSelected) -> QCoro::Task<> {
        try {
            auto removing = collections->removeImageFromCollection(collectionId, imageId);
            co_await removing;
            if (!wasSelected || !editor)
                co_return;
            auto looking = CollectionRepository::instance().getImageEntityFirstByCollectionId(collectionId);
            const std::optional<ImageEntity> first = co_await looking;
            if (first && editor)
                editor->setSelectedImage(first);
        } catch (const std::exception& error) {
            qDebug().noquote() << "[BottomImageView] delete image error:" << error.what();
        } catch (...) {
            qDebug().noquote() << "[BottomImageView] delete image error";
        }
    }(m_collections, m_editor, m_collection.id, image.id, wasSelected);
}

} // namespace zarvi
