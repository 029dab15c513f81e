#pragma once
// The gallery page ("/renderPhoto"): the user's rendered photos as a wrap
// of fixed-size cards, newest first, under a title, the automatic-deletion
// notice and the refresh control. The list itself lives in
// AddonRenderPhotoController; the page reads it, keeps it fresh while shown
// (after its first frame, every 15 s on the Clock and on every return to
// the foreground), loads further pages near the end of the scroll and
// while the cards do not fill the view, and shows a skeleton on the first
// load and an error view when nothing could be loaded.
#include "core/request_scope.h"
#include "utils/response/render_photo_response.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace zarvi {

class AddonRenderPhotoController;
class ClockTimer;
class PreviewSettingController;
class ServiceContainer;
class ZClockAnimation;
class ZCircularLoader;
class ZLoadErrorWidget;

// One photo: the thumbnail at the card's pixel size (loaded only when asked,
// fading in over 150 ms), the darkening gradient and the bottom bar with the
// export button. A click elsewhere opens the detail page.
class PhotoCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 258;
    static constexpr int kHeight = 375;
    static constexpr int kRadius = 4;
    static constexpr qint64 kFadeMs = 150;
    static constexpr int kBarHeight = 48;
    static inline const QString kDownloadIcon = QStringLiteral("assets/icons/download-icon.svg");

    // The gallery it opens the detail and the download from is the one
    // registered in `container`.
    PhotoCard(ServiceContainer& container, RenderPhotoModel photo, QWidget* parent = nullptr);
    ~PhotoCard() override;

    const RenderPhotoModel& photo() const { return m_photo; }
    void setPhoto(const RenderPhotoModel& photo);
    QToolButton* downloadButton() const { return m_download; }

    // The thumbnail's size in device pixels at `ratio`.
    static QSize pixelSizeFor(qreal ratio);
    // Starts loading the thumbnail when it is not loaded or loading.
    void ensureLoaded();
    bool isLoadRequested() const { return m_requested; }
    bool hasPicture() const { return !m_picture.isNull(); }
    bool hasFailed() const { return m_failed; }
    qreal pictureOpacity() const;

    // Opens the photo's detail page (the click).
    void openDetail();
    // The export dialog for this photo.
    void openDownload();

    // The detail page's warm-up edge at `ratio`: ceil(800 × ratio) in
    // 128..1024.
    static int prefetchEdgeFor(qreal ratio);
    // Asks the image source for the detail page's pictures; not awaited.
    static void _prefetchForDetail(const RenderPhotoModel& photo, qreal ratio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ServiceContainer& m_container;
    RenderPhotoModel m_photo;
    QToolButton* m_download = nullptr;
    QLabel* m_label = nullptr;
    QImage m_picture;
    ZClockAnimation* m_fade = nullptr;
    bool m_requested = false;
    bool m_failed = false;
    // Counts the pictures asked for: only the newest one's load answers.
    quint64 m_load = 0;
    // The picture loads: they end with the card.
    RequestScope m_scope;
};

// The cards in rows 24 apart, as many per row as fit, and the loading-more
// row below them.
class PhotoCardFlow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 24;
    static constexpr int kLoadingRowHeight = 64;
    explicit PhotoCardFlow(QWidget* parent = nullptr);
    void setCards(QList<PhotoCard*> cards);
    const QList<PhotoCard*>& cards() const { return m_cards; }
    void setLoadingMore(bool loading);
    bool isLoadingMore() const { return m_loadingMore; }
    int columnsFor(int width) const;
    int contentHeightFor(int width) const;
    int heightForWidth(int width) const override { return contentHeightFor(width); }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QList<PhotoCard*> m_cards;
    ZCircularLoader* m_loading = nullptr;
    bool m_loadingMore = false;
};

// The grid: a vertical scroll view over the cards (one per key) or, with
// no photos, the empty view. Only cards within one view height of what
// is shown load their pictures.
class PhotoGrid : public QWidget {
    Q_OBJECT
public:
    // Its cards look up the gallery in `container`.
    explicit PhotoGrid(ServiceContainer& container, QWidget* parent = nullptr);

    // The photos to show, filtered to one per key (uuid, else address).
    void setPhotos(const QList<RenderPhotoModel>& photos, bool loadingMore);
    static QList<RenderPhotoModel> uniquePhotos(const QList<RenderPhotoModel>& photos);

    QScrollArea* scrollArea() const { return m_scroll; }
    PhotoCardFlow* flow() const { return m_flow; }
    PhotoCard* cardFor(const QString& uuid) const { return m_cards.value(uuid); }
    bool isEmptyView() const;
    // How far the cards scroll: the content's height beyond the view, >= 0.
    int scrollExtent() const;
    void jumpToTop();
    // Loads the pictures of the cards near the view.
    void loadVisibleCards();

signals:
    // The user scrolled (a position change, or a wheel turn when nothing
    // scrolls).
    void scrolled(bool overscroll);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ServiceContainer& m_container;
    QStackedLayout* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    PhotoCardFlow* m_flow = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QHash<QString, PhotoCard*> m_cards; // by key
};

// Eight shimmering placeholders of a card's size in the cards' wrap.
class RenderPhotoGridSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCount = 8;
    explicit RenderPhotoGridSkeleton(QWidget* parent = nullptr);
    int placeholderCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QWidget*> m_boxes;
};

// The load-error view: a connection failure follows the connected flag
// live; any other message shows as it is.
class RenderPhotoLoadError : public QWidget {
    Q_OBJECT
public:
    // The connection state it words a connection failure by is the
    // connectivity monitor's registered in `container`.
    RenderPhotoLoadError(ServiceContainer& container, std::function<void()> onRetry, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    void setRefreshing(bool refreshing);
    ZLoadErrorWidget* view() const { return m_view; }
    QString shownText() const;

private:
    void refreshText();
    ServiceContainer& m_container;
    QString m_message;
    ZLoadErrorWidget* m_view = nullptr;
};

// The page's content: title area, status row, content area.
class RenderPhotoDesktopScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAutoRefreshMs = 15000;
    static constexpr int kLoadMoreDistance = 250;
    static constexpr int kFillSlack = 100;
    enum class View { skeleton, loadError, grid };

    // The gallery, the preview settings and the connectivity monitor are
    // those of `container`.
    explicit RenderPhotoDesktopScreen(ServiceContainer& container, QWidget* parent = nullptr);
    ~RenderPhotoDesktopScreen() override;

    View view() const { return m_view; }
    PhotoGrid* grid() const { return m_grid; }
    RenderPhotoGridSkeleton* skeleton() const { return m_skeleton; }
    RenderPhotoLoadError* loadError() const { return m_error; }
    QToolButton* refreshButton() const { return m_refresh; }
    QWidget* refreshSpinner() const { return m_refreshSpinner; }
    QLabel* loadingText() const { return m_loadingText; }
    QWidget* retentionNotice() const { return m_notice; }
    QToolButton* adjustButton() const { return m_adjust; }
    // Application state changes (the resume rule).
    void applicationStateChanged(Qt::ApplicationState state);
    // Jump to the top, then reload.
    void refreshFromTop();
    void _checkAutoFillViewport();

private:
    void rebuild();
    void updateNotice();
    void onScrolled(bool overscroll);
    bool canLoadMore() const;

    QPointer<AddonRenderPhotoController> m_gallery;
    QPointer<PreviewSettingController> m_preferences;
    std::unique_ptr<ClockTimer> _autoRefreshTimer;
    View m_view = View::skeleton;
    QStackedLayout* m_stack = nullptr;
    PhotoGrid* m_grid = nullptr;
    RenderPhotoGridSkeleton* m_skeleton = nullptr;
    RenderPhotoLoadError* m_error = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QToolButton* m_adjust = nullptr;
    QLabel* m_loadingText = nullptr;
    QToolButton* m_refresh = nullptr;
    QWidget* m_refreshSpinner = nullptr;
    bool m_fillScheduled = false;
};

// The route page: the signed-in frame (sidebar, no gradient) around the
// content.
class RenderPhotoScreen : public QWidget {
    Q_OBJECT
public:
    explicit RenderPhotoScreen(ServiceContainer& container, QWidget* parent = nullptr);
    RenderPhotoDesktopScreen* content() const { return m_content; }

private:
    RenderPhotoDesktopScreen* m_content;
};

} // namespace zarvi
