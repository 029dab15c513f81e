#pragma once
// The row of thumbnails under the editor's bottom bar: every image of the
// open collection (the selected one framed in green, one with an edit job
// running dimmed under a spinner, one not yet uploaded marked with an
// arrow) and a "+" tile that imports more images into the collection. A
// click selects an image, a right click offers to delete it; the whole row
// refuses input while an edit job is being prepared and submitted.
#include "data/local/stored_records.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;

namespace zarvi {

class CollectionsController;
class EditController;
class ProcessManagementController;
class ServiceContainer;

class BottomImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 70;
    static constexpr int kTile = 70;

    // The holders it shows are looked up once in `container`.
    BottomImageView(ServiceContainer& container, CollectionEntity collection, QWidget* parent = nullptr);
    ~BottomImageView() override;

    // The ids of the image tiles, in row order (the "+" tile not included).
    QList<qint64> tileIds() const;
    // The tile of an image, else null; the "+" tile.
    QWidget* tile(qint64 imageId) const;
    QWidget* addTile() const { return m_addTile; }
    QWidget* row() const { return m_row; }

    // Opens the context menu of `image` at the global position `globalPos`.
    void _buildRightMenu(const QPoint& globalPos, const ImageEntity& image);
    // What the menu's one entry does.
    void deleteImage(const ImageEntity& image);

private:
    void follow();
    void rebuild();
    QList<ImageEntity> listedImages() const;
    void selectFirstWhenNone(const QList<ImageEntity>& images);
    bool imageRunning(qint64 imageId) const;

    ServiceContainer& m_container;
    CollectionEntity m_collection;
    QPointer<EditController> m_editor;
    QPointer<CollectionsController> m_collections;
    QPointer<ProcessManagementController> m_tracker;
    QList<QMetaObject::Connection> m_links;
    QList<QMetaObject::Connection> m_stateLinks;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_row = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
    QWidget* m_addTile = nullptr;
    QList<QWidget*> m_tiles;
    QList<qint64> m_ids;
    bool m_firstSelectionAsked = false;
};

} // namespace zarvi
