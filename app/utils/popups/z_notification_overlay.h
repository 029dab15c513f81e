#pragma once
#include "utils/popups/z_loaders.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace zarvi {

class ClockTimer;
class Navigator;
class ZClockAnimation;

// One shown notification: a rounded box in the model's colour with a
// shadow; snack bars carry a close button. It slides in from the right
// (snack bar) or from below (toast), hides itself after the model's
// duration and slides back out before its model leaves the list.
class ZNotificationItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 400;
    static constexpr int kRadius = 16;
    static constexpr int kShadow = 10; // room for the shadow around the box
    static constexpr qint64 kSlideMs = 400;

    explicit ZNotificationItem(const ZNotificationModel& model, QWidget* parent = nullptr);
    ~ZNotificationItem() override;

    const QString& id() const { return m_id; }
    bool isToast() const { return m_toast; }
    // The box without the shadow's room.
    QRect boxRect() const;
    // Slide progress: 0 off its place, 1 in place.
    qreal shown() const;
    QWidget* closeButton() const { return m_close; }
    // Starts the slide-in and the auto-hide (once).
    void start();
    // Slides out, then removes the model; nothing when already hiding.
    void slideOut();
    bool isHiding() const { return m_hiding; }

signals:
    void slideChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_id;
    bool m_toast;
    QColor m_background;
    qint64 m_duration;
    bool m_started = false;
    bool m_hiding = false;
    QWidget* m_close = nullptr;
    ZClockAnimation* m_slide;
    std::unique_ptr<ClockTimer> m_autoHide;
};

// The notifications' layer on a navigator: the snack-bar column (440 wide,
// 24 from the right and bottom edges, at most 500 high, anchored at the
// bottom) and the toast column (centred, 24 from the bottom). Both are
// children of the navigator kept above its routes; each takes pointer input
// only on its items.
class ZNotificationOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 440;
    static constexpr int kEdge = 24;
    static constexpr int kMaxHeight = 500;
    static constexpr int kGap = 6;

    explicit ZNotificationOverlay(Navigator* navigator, const ObservableList<ZNotificationModel>& list);
    ~ZNotificationOverlay() override;

    Navigator* navigator() const { return m_navigator; }
    QWidget* snackColumn() const { return m_snack; }
    QWidget* toastColumn() const { return m_toast; }
    ZNotificationItem* item(const QString& id) const { return m_items.value(id); }
    QList<ZNotificationItem*> items() const;
    // Re-reads the list: new items are built and started, gone ones dropped.
    void sync();
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutColumn(QWidget* column, bool toasts);

    QPointer<Navigator> m_navigator;
    // The same object for telling its events apart: compared, never used.
    // Reading m_navigator would cast, which is wrong while the navigator is
    // being destroyed (its children leave it then, and their events reach
    // this filter).
    const QObject* m_navigatorObject = nullptr;
    const ObservableList<ZNotificationModel>& m_list;
    QWidget* m_snack;
    QWidget* m_toast;
    QHash<QString, ZNotificationItem*> m_items;
    QHash<QWidget*, int> m_scroll; // column -> pixels scrolled up from the bottom
};

} // namespace zarvi
