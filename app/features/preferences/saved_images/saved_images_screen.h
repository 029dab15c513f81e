#pragma once
// The saved-images page ("/savedImages"): the storage used against the
// 5 GB allowance, the grid of saved images with selection and sorting, and
// the bottom bar that deletes the selection after a confirmation. Every
// view reads SavedImagesController and follows its items and selection.
#include "features/services/preferences/saved_images_controller.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace zarvi {

class ButtonPrimary;

// One saved image: its picture (decoded once, scaled, off the UI thread),
// name and size; highlighted when selected, a check badge when selected or
// hovered. A tap toggles the selection.
class SavedImageCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 140;
    static constexpr double kAspect = 0.72; // width / height

    SavedImageCard(SavedImageItem item, QWidget* parent = nullptr);
    const SavedImageItem& item() const { return m_item; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool hasPicture() const { return !m_picture.isNull(); }
    bool pictureSettled() const { return m_settled; }

signals:
    void tapped(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void decode();
    SavedImageItem m_item;
    QImage m_picture;
    bool m_settled = false;
    bool m_selected = false;
    bool m_hovered = false;
#ifndef Q_MOC_RUN
    // The decode's wait; it never resumes into a card that went.
    RequestScope m_scope;
#endif
};

// The cards in rows of equal tiles at most 140 wide; its height follows
// its width (it does not scroll by itself).
class SavedImagesGrid : public QWidget {
    Q_OBJECT
public:
    explicit SavedImagesGrid(SavedImagesController& controller, QWidget* parent = nullptr);
    QList<SavedImageCard*> cards() const { return m_cards; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void updateSelection();
    void place();
    int columnsFor(int width) const;
    QPointer<SavedImagesController> m_controller;
    QList<SavedImageCard*> m_cards;
    QLabel* m_empty = nullptr;
};

// The page body: header, storage card, grid with its header, bottom bar,
// and the keys (Ctrl+A, Escape, Delete, Backspace).
class SavedImagesDesktopScreen : public QWidget {
    Q_OBJECT
public:
    explicit SavedImagesDesktopScreen(SavedImagesController& controller, QWidget* parent = nullptr);
    SavedImagesGrid* grid() const { return m_grid; }
    QWidget* selectChip() const { return m_chip; }
    QWidget* sortButton() const { return m_sort; }
    ButtonPrimary* deleteButton() const { return m_delete; }
    // Opens the sort menu under its button.
    void openSortMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QPointer<SavedImagesController> m_controller;
    QLabel* m_usage = nullptr;
    QLabel* m_used = nullptr;
    QWidget* m_bar = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_chip = nullptr;
    QLabel* m_chipText = nullptr;
    QWidget* m_sort = nullptr;
    QLabel* m_sortText = nullptr;
    SavedImagesGrid* m_grid = nullptr;
    QLabel* m_selected = nullptr;
    ButtonPrimary* m_delete = nullptr;
};

// The route's page: the signed-in frame around the body, on the holder of
// `container` (the route's bindings register it there).
class SavedImagesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SavedImagesScreen(ServiceContainer& container, QWidget* parent = nullptr);
    SavedImagesDesktopScreen* body() const { return m_body; }

private:
    SavedImagesDesktopScreen* m_body = nullptr;
};

// The sort entries' labels in the current language, by key.
QString savedImagesSortLabel(const QString& key);

} // namespace zarvi
