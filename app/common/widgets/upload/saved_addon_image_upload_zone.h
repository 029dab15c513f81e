#pragma once
#include "common/widgets/upload/file_drop_region.h"
#include "data/models/image_model.h"
#include "data/storage/saved_addon_images_store.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

class AsyncImage;
class DragOverlay;
class UploadElidedLabel;
class UploadPressable;
class UploadedImageSummary;
class VerticalImageUploadDropZone;

// What the owning form gives the zone on every rebuild.
struct SavedAddonImageUploadZoneConfig {
    QString addonKey;
    ImageModelPtr selectedImage;
    std::function<void(const ImageModelPtr&)> onSelect; // null clears the owner's reference
    std::function<void()> onPick;
    FileDropCallback onDrop;
    FileDragCallback onDragEntered;
    FileDragCallback onDragExited;
    bool processing = false;
    bool draggingOver = false;
    QString uploadTitle;
    QString pickLabel;
    QString replaceLabel;
    QString removeLabel;
    QString selectedLabel;
    int previewHeight = 220;
    QString processingLabel; // empty: "Loading..."
};

// One cell of the saved-images grid.
class SavedImageTile : public QWidget {
    Q_OBJECT
public:
    SavedImageTile(ImageModelPtr image, bool selected, bool hasFile, QWidget* parent = nullptr);
    const ImageModelPtr& image() const { return m_image; }
    bool isSelected() const { return m_selected; }
    bool showsMissingMark() const;
    // The picture is still being decoded.
    bool isLoading() const;
    UploadPressable* menuButton() const { return m_menu; }

    void setOnSelect(std::function<void()> onSelect) { m_onSelect = std::move(onSelect); }
    void setOnDelete(std::function<void()> onDelete) { m_onDelete = std::move(onDelete); }
    // What choosing the menu's "Delete Image" does.
    void chooseDelete();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void openMenu();
    ImageModelPtr m_image;
    bool m_selected;
    bool m_hasFile;
    bool m_pressed = false;
    AsyncImage* m_picture;
    UploadPressable* m_menu;
    std::function<void()> m_onSelect;
    std::function<void()> m_onDelete;
};

// Square cells in 4 columns, 8 px apart, as tall as its rows.
class SavedImageGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    static constexpr int kSpacing = 8;
    explicit SavedImageGrid(QWidget* parent = nullptr);
    void setTiles(QList<SavedImageTile*> tiles);
    const QList<SavedImageTile*>& tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QList<SavedImageTile*> m_tiles;
};

// The reference-image picker of an add-on form: an upload box or the chosen
// image, and beneath it the images saved earlier for the add-on, to reuse
// with one tap, delete, or manage on the saved-images page. It holds no
// image data: the saved list comes from the saved-image store, everything
// else from the owner, and every action goes back to the owner.
class SavedAddonImageUploadZone : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialRows = 3;
    static constexpr int kRowsPerSeeMore = 2;

    // `container`: the one the owning form works in (its workspace, its
    // saved-images holder and the sidebar are found there).
    explicit SavedAddonImageUploadZone(ServiceContainer& container, SavedAddonImageUploadZoneConfig config = {},
                                       QWidget* parent = nullptr);
    ~SavedAddonImageUploadZone() override;

    void setConfig(SavedAddonImageUploadZoneConfig config);
    const SavedAddonImageUploadZoneConfig& config() const { return m_config; }

    // The image rules.
    // Available: an http(s) address, or a local file (fullPath, else
    // originalFullPath) that `exists` confirms.
    static bool isAvailable(const ImageModelPtr& image, const std::function<bool(const QString&)>& exists);
    static QString localPath(const ImageModelPtr& image);
    // Same non-empty fullPath, or same non-empty uuid.
    static bool matches(const ImageModelPtr& a, const ImageModelPtr& b);

    // The state.
    int visibleRows() const { return m_visibleRows; }
    bool localDragging() const { return m_localDragging; }
    bool effectiveProcessing() const { return m_config.processing; }
    bool effectiveDraggingOver() const { return m_config.draggingOver || m_localDragging; }
    // The saved images that are available, in list order (as of the last
    // file check).
    const QList<ImageModelPtr>& availableImages() const { return m_available; }
    // The selection this build shows (none when the owner's file is gone).
    const ImageModelPtr& shownSelection() const { return m_shownSelection; }
    // No file check is running for the current list and selection.
    bool isSettled() const { return !m_checkRunning && !m_checkPending && !m_listLoading; }

    // The operations.
    QCoro::Task<> _handleTapUpload();
    QCoro::Task<> _handleDropDone(FileDropDetails details);
    void _handleDelete(const QString& addonKey, const ImageModelPtr& image, const QList<ImageModelPtr>& available);
    void seeMore();
    void openManage();
    void dragEntered(const FileDragEvent& event);
    void dragExited(const FileDragEvent& event);

    // The parts, for the owner's layout and for tests.
    VerticalImageUploadDropZone* uploadBox() const { return m_upload; }
    FileDropRegion* cardRegion() const { return m_cardRegion; }
    UploadedImageSummary* card() const { return m_card; }
    DragOverlay* cardOverlay() const { return m_cardOverlay; }
    QWidget* savedHeader() const { return m_header; }
    UploadElidedLabel* savedTitle() const { return m_savedTitle; }
    UploadPressable* manageLink() const { return m_manage; }
    SavedImageGrid* grid() const { return m_grid; }
    UploadPressable* seeMoreLink() const { return m_seeMore; }

signals:
    // After every build.
    void rebuilt();

private:
    void subscribe();
    QCoro::Task<> loadList(quint64 generation, QString key);
    void refresh();
    QStringList pathsToCheck() const;
    void startCheck();
    QCoro::Task<> checkFiles(QStringList paths);
    void rebuild();
    void retranslate();
    QCoro::Task<> guardedByAllowance(std::function<void()> proceed);
    bool fileExists(const QString& path) const;

    ServiceContainer& m_container;
    SavedAddonImageUploadZoneConfig m_config;
    std::shared_ptr<SavedImageList> m_list;
    QString m_subscribedKey;
    quint64 m_listGeneration = 0;
    bool m_listLoading = false;
    QMetaObject::Connection m_listConnection;
    QHash<QString, bool> m_exists;
    bool m_checkRunning = false;
    bool m_checkPending = false;
    bool m_allowanceCheckRunning = false;

    int m_visibleRows = kInitialRows;
    bool m_localDragging = false;
    QList<ImageModelPtr> m_available;
    ImageModelPtr m_shownSelection;
    QList<ImageModelPtr> m_shownTiles;
    ImageModelPtr m_tilesSelection;

    VerticalImageUploadDropZone* m_upload;
    FileDropRegion* m_cardRegion;
    UploadedImageSummary* m_card;
    DragOverlay* m_cardOverlay;
    QWidget* m_header;
    UploadElidedLabel* m_savedTitle;
    UploadPressable* m_manage;
    SavedImageGrid* m_grid;
    UploadPressable* m_seeMore;
};

} // namespace zarvi
