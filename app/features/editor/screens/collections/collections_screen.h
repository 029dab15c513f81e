#pragma once
// The collections page of "/collection" (the signed-in frame around the
// collections or the empty state, the whole page a drop zone) and the empty
// page of "/dashboard".
#include "core/request_scope.h"
#include "data/local/stored_records.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace zarvi {

class CollectionsController;
class DragOverlay;
class FileDropRegion;
class ServiceContainer;
class ZSiteTemplate;

// The cover of a collection card: its first image cropped to fill, with the
// count of images at the bottom right; an empty box for a camera-RAW first
// image; the info icon over collections.fileMissing when the file is gone.
class CollectionImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, picture, raw, missing };
    static constexpr int kSize = 164;

    // The cover is read from the local database registered in `container`.
    CollectionImageView(ServiceContainer& container, qint64 collectionId, QWidget* parent = nullptr);
    State state() const { return m_state; }
    int imageCount() const { return m_count; }
    QSize sizeHint() const override { return {kSize, kSize}; }

signals:
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load(qint64 collectionId);
    ServiceContainer& m_container;
    State m_state = State::loading;
    QImage m_image;
    int m_count = 0;
    // The cover's reads: they end with the view.
    RequestScope m_scope;
};

// The first card of the grid: creates a collection from a click (picker) or
// from files dropped on it (its own drop area, inside the page's).
class CreateProjectDropCard : public QWidget {
    Q_OBJECT
public:
    // Its imports go to the collections holder registered in `container`.
    explicit CreateProjectDropCard(ServiceContainer& container, QWidget* parent = nullptr);
    bool isDragging() const { return m_dragging; }
    FileDropRegion* dropRegion() const { return m_region; }
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setDragging(bool dragging);
    ServiceContainer& m_container;
    FileDropRegion* m_region;
    QWidget* m_box;
    QLabel* m_label;
    bool m_dragging = false;
};

// One collection: the cover (a click opens the editor on it), the name with
// the card menu (rename, delete), and how long ago it was edited.
class CollectionCard : public QWidget {
    Q_OBJECT
public:
    // What it does goes to the collections holder registered in `container`.
    CollectionCard(ServiceContainer& container, CollectionEntity collection, QWidget* parent = nullptr);
    const CollectionEntity& collection() const { return m_collection; }
    CollectionImageView* cover() const { return m_cover; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* editedLabel() const { return m_edited; }
    QWidget* menuButton() const { return m_menu; }
    // What the menu's entries do.
    void rename();
    void remove();
    void open();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ServiceContainer& m_container;
    CollectionEntity m_collection;
    CollectionImageView* m_cover;
    QLabel* m_name;
    QLabel* m_edited;
    QWidget* m_menu;
};

// The create card and one card per collection, 164 wide, wrapping.
class CollectionsGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 164;
    static constexpr int kSpacing = 24;
    // Its cards act on the collections holder registered in `container`.
    explicit CollectionsGrid(ServiceContainer& container, QWidget* parent = nullptr);
    void setCollections(const QList<CollectionEntity>& collections);
    CreateProjectDropCard* createCard() const { return m_create; }
    QList<CollectionCard*> cards() const { return m_cards; }
    // Starts the holder's removeCollection in `container` without waiting.
    static void onDeleteCollectionClick(ServiceContainer& container, qint64 collectionId);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    ServiceContainer& m_container;
    CreateProjectDropCard* m_create;
    QList<CollectionCard*> m_cards;
};

class CollectionsDesktopScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { empty, grid };
    // The collections holder and its imports are those of `container`.
    explicit CollectionsDesktopScreen(ServiceContainer& container, QWidget* parent = nullptr);
    View view() const { return m_view; }
    FileDropRegion* dropRegion() const { return m_region; }
    CollectionsGrid* grid() const { return m_grid; }
    QLabel* countLabel() const { return m_count; }
    QWidget* importBox() const { return m_importBox; }
    DragOverlay* dragOverlay() const { return m_overlay; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* buildEmptyState();
    QWidget* buildGridState();
    void retranslate();

    ServiceContainer& m_container;
    QPointer<CollectionsController> m_controller;
    FileDropRegion* m_region;
    QStackedLayout* m_stack;
    QWidget* m_empty;
    QWidget* m_gridState;
    QWidget* m_importBox = nullptr;
    QLabel* m_importLine = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_subline = nullptr;
    QLabel* m_support = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_trash = nullptr;
    CollectionsGrid* m_grid = nullptr;
    DragOverlay* m_overlay = nullptr;
    QWidget* m_gradient = nullptr;
    View m_view = View::empty;
};

class CollectionsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CollectionsScreen(ServiceContainer& container, QWidget* parent = nullptr);
    ZSiteTemplate* siteTemplate() const { return m_template; }
    CollectionsDesktopScreen* content() const { return m_content; }

private:
    CollectionsDesktopScreen* m_content;
    ZSiteTemplate* m_template;
};

// An empty signed-in frame without sidebar.
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(ServiceContainer& container, QWidget* parent = nullptr);
    ZSiteTemplate* siteTemplate() const { return m_template; }

private:
    ZSiteTemplate* m_template;
};

} // namespace zarvi
