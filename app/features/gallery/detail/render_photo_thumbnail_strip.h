#pragma once
// The strip of the gallery's photos under the photo detail page: where the
// current photo stands (or how many are selected), a thumbnail per photo
// (green border: selected; grey: current and not selected), clicks and
// arrow keys that move to another photo (Shift and Ctrl or Meta extend or
// toggle the selection through the detail state), Ctrl/Meta+A and Escape,
// dragging and the wheel to scroll, and the gallery's next page asked near
// the end of what is loaded. The strip owns no selection: it shows what it
// is given and hands every tap to the detail state.
//
// Cells are 92 px squares 8 px apart (cell i starts at i × 100) and only
// those within 800 px of the visible part load their pictures.
#include "core/request_scope.h"
#include "utils/response/render_photo_response.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

namespace zarvi {

class ClockTimer;

class RenderPhotoThumbnailStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 92;
    static constexpr int kGap = 8;
    static constexpr int kPitch = kCell + kGap;
    static constexpr int kBuildBeyond = 800;
    static constexpr int kLoadMoreDistance = 250;
    static constexpr int kLoadMoreTail = 4;
    static constexpr qint64 kScrollMs = 300;
    static constexpr int kThumbEdge = 256;
    static constexpr int kRadius = 12;
    static constexpr int kInset = 16;
    static inline const QColor kSelected = QColor(0x34, 0xA8, 0x53);
    static inline const QColor kCurrent = QColor(0xA3, 0xA3, 0xA3);

    struct Actions {
        std::function<void(int index, Qt::KeyboardModifiers held)> tap;
        std::function<void()> selectAll;
        std::function<void()> clearSelection;
        // The row is scrolled near its end: the next page of photos, when
        // there is one to ask for.
        std::function<void()> loadMore;
    };

    explicit RenderPhotoThumbnailStrip(Actions actions, QWidget* parent = nullptr);
    ~RenderPhotoThumbnailStrip() override;

    // New inputs; a current index other than the last one scrolls to it.
    void setInputs(QList<RenderPhotoModel> photos, int currentIndex, QSet<int> selected);
    const QList<RenderPhotoModel>& photos() const { return m_photos; }
    int currentIndex() const { return m_current; }

    // ---- view state
    QWidget* list() const { return m_listWidget; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* countLabel() const { return m_count; }
    qreal offset() const { return m_offset; }
    qreal maxOffset() const;
    int visibleWidth() const;
    bool isScrollAnimating() const;
    // The list's cell rectangle of `index`, at the current offset.
    QRect cellRect(int index) const;
    // The border of a cell: green, grey or none (invalid).
    QColor borderColorFor(int index) const;
    // The cells within reach of the view, in order.
    QList<int> builtCells() const;
    static QString cellKey(const RenderPhotoModel& photo, int index);

    // ---- behaviour
    void _onPhotoTap(int index, Qt::KeyboardModifiers held = Qt::NoModifier);
    void _scrollToIndex(int index);
    void _triggerLoadMorePhotos();
    // Jumps to `offset`, clamped to the list (a drag, the wheel).
    void jumpTo(qreal offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class List;
    struct Cell {
        QImage picture;
        bool loading = false;
        bool failed = false;
    };
    bool _onKeyEvent(QKeyEvent* event);
    bool runShortcut(QKeyEvent* event);
    void _onThumbnailStripScroll();
    void _ensureKeyboardFocus();
    void setOffset(qreal offset);
    void updateHeader();
    void buildVisibleCells();
    void loadCell(const QString& key, const QString& url);

    Actions m_actions;
    QList<RenderPhotoModel> m_photos;
    int m_current = -1;
    QSet<int> m_selected;
    bool m_firstShown = false;
    qreal m_offset = 0;
    List* m_list = nullptr;
    QWidget* m_listWidget = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_count = nullptr;
    QHash<QString, Cell> m_cells;
    QSet<QString> m_warmedBefore;
    std::unique_ptr<ClockTimer> m_scrollTimer;
    qreal m_scrollFrom = 0;
    qreal m_scrollTo = 0;
    qint64 m_scrollStart = 0;
    // The cells' picture loads: they end with the strip.
    RequestScope m_scope;

    friend class List;
};

} // namespace zarvi
