#pragma once
// The task manager: the dialog the header's task button opens. It lists the
// add-on work of the workspace (images waiting in the local apply queue and
// the add-on processes on the server) and the export work (local exports
// and 4K exports), counts them as processing, completed and failed, and
// offers pause all, resume all, cancel all, cancel all exports and, per
// row, cancel this task.
//
// Nothing is kept between openings: every rebuild derives tabs, rows and
// counts from the queues and the tracker. Rebuilds are coalesced to one
// per turn of the event loop, a progress report of a running process does
// not rebuild anything (its tile follows the process itself), and a row
// whose values did not change keeps its tile.
//
// The queues, the tracker and the workspace are those registered in the
// container the dialog is made for; each part hands it to what it builds.
#include "core/request_scope.h"
#include "features/workspace/job_tracking/apply_queue_row_ui.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

class QPainter;

namespace zarvi {

class AddonDetailController;
class AddonLocalApplyQueueController;
class AddonLocalExportQueueController;
class AddonProcessManagementController;
class ApplyQueueRowTile;
class ButtonSolid;
class ProcessState;
class ServiceContainer;

enum class TaskManagerTabKind { tasks, export_ };

// One row of the dialog: the tile and, when the row can be dismissed, a
// close button.
class TaskManagerQueueRow : public QWidget {
    Q_OBJECT
public:
    TaskManagerQueueRow(ServiceContainer& container, ApplyQueueRowUi row, QString key, QWidget* parent = nullptr);
    static bool canDismissRow(const ApplyQueueRowUi& row);
    // Removes the queued image or local export, or cancels the server
    // process, of the queues and the tracker registered in `container`.
    static void dismiss(ServiceContainer& container, const ApplyQueueRowUi& row, RequestScope& scope);

    const ApplyQueueRowUi& row() const;
    const QString& key() const { return m_key; }
    ApplyQueueRowTile* tile() const { return m_tile; }
    QWidget* dismissButton() const { return m_dismiss; }
    void setDivider(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ServiceContainer& m_container;
    QString m_key;
    ApplyQueueRowTile* m_tile;
    QWidget* m_dismiss = nullptr;
    bool m_divider = false;
    RequestScope m_scope;
};

// The three counters of a tab's rows.
class TaskManagerSummaryCardRow : public QWidget {
    Q_OBJECT
public:
    explicit TaskManagerSummaryCardRow(QWidget* parent = nullptr);
    void setCounts(int processing, int completed, int failed);
    int count(ApplyQueueTab tab) const;

private:
    QList<QLabel*> m_counts;
};

// The content of one tab: summary cards, its action bar, a divider and the
// rows.
class TaskManagerTabPage : public QWidget {
    Q_OBJECT
public:
    TaskManagerTabPage(ServiceContainer& container, TaskManagerTabKind kind, QWidget* parent = nullptr);
    TaskManagerTabKind kind() const { return m_kind; }
    // Keeps the tile of every row whose values did not change.
    void setRows(const QList<ApplyQueueRowUi>& rows);
    void refreshActions();
    QList<TaskManagerQueueRow*> rowWidgets() const { return m_rows; }
    TaskManagerSummaryCardRow* cards() const { return m_cards; }
    ButtonSolid* pauseButton() const { return m_pause; }
    ButtonSolid* cancelAllButton() const { return m_cancelAll; }
    ButtonSolid* cancelExportsButton() const { return m_cancelExports; }
    // Tiles built since the page was (tests, the benchmark).
    int tilesBuilt() const { return m_tilesBuilt; }

private:
    ServiceContainer& m_container;
    TaskManagerTabKind m_kind;
    TaskManagerSummaryCardRow* m_cards;
    ButtonSolid* m_pause = nullptr;
    ButtonSolid* m_cancelAll = nullptr;
    ButtonSolid* m_cancelExports = nullptr;
    // Rows sit in blocks of this many. A frame that repaints the list looks
    // at every child of the widget it paints: with the rows in blocks, it
    // looks at each block and only at the rows of the blocks it shows, not
    // at every row of a long list.
    static constexpr int kRowsPerBlock = 16;
    QVBoxLayout* m_rowsLayout = nullptr; // the blocks
    QList<QWidget*> m_blocks;
    QList<TaskManagerQueueRow*> m_rows;
    int m_tilesBuilt = 0;
    RequestScope m_scope;
};

// The tab bar over two tabs, each with its processing count.
class TaskManagerTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    TaskManagerTabBar(QList<TaskManagerTabKind> tabs, QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const { return m_current; }
    void setBadge(int index, int processing);
    // "99+" from 100; empty for 0.
    static QString badgeText(int processing);
    QString badgeAt(int index) const;
    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect tabRect(int index) const;
    QString tabLabel(int index) const;
    QList<TaskManagerTabKind> m_tabs;
    // One invisible widget over each painted tab: the tab to assistive
    // technology.
    QList<QWidget*> m_tabAreas;
    QList<int> m_badges;
    int m_current = 0;
};

// What of a process decides its row's place and shape; compared on every
// report of a running process, so kept as values, not formatted.
struct TaskManagerStateSignature {
    bool processing = false;
    bool error = false;
    QString terminalStatus;
    QString errorMessage;
    int progressStage = 0; // none, under way, done
    QDateTime completedAt;
    QDateTime processingStartedAt;
    QDateTime queueWaitStartAt;
    QString message; // exports only: their title and status
    bool operator==(const TaskManagerStateSignature&) const = default;
    static TaskManagerStateSignature of(const ProcessState& state, bool isExport);
};

// The reactive body.
class TaskManagerBody : public QWidget {
    Q_OBJECT
public:
    TaskManagerBody(ServiceContainer& container, bool onWorkspace, QWidget* parent = nullptr);
    ~TaskManagerBody() override;

    const QList<TaskManagerTabKind>& visibleTabs() const { return m_tabs; }
    TaskManagerTabBar* tabBar() const { return m_tabBar; }
    TaskManagerTabPage* page(TaskManagerTabKind kind) const;
    QLabel* emptyText() const { return m_empty; }
    bool isReactive() const { return m_reactive; }
    int rebuilds() const { return m_rebuilds; }
    // Runs a rebuild that is waiting now (tests).
    void flush();

    // The task rows and export rows the body shows now.
    QList<ApplyQueueRowUi> taskRows() const;
    QList<ApplyQueueRowUi> exportRows() const;

private:
    void follow();
    void followStates();
    void followExportJobs();
    void onStateChanged(const QString& processId);
    void scheduleRebuild();
    void rebuild();
    void rebuildStructure(const QList<TaskManagerTabKind>& tabs);

    ServiceContainer& m_container;
    bool m_onWorkspace;
    bool m_reactive = false;
    bool m_pending = false;
    int m_rebuilds = 0;
    QList<TaskManagerTabKind> m_tabs;
    QVBoxLayout* m_layout;
    QLabel* m_empty = nullptr;
    TaskManagerTabBar* m_tabBar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QList<TaskManagerTabPage*> m_pages;
    int m_currentTab = 0;
    QPointer<AddonProcessManagementController> m_tracker;
    QPointer<AddonLocalExportQueueController> m_exports;
    QPointer<AddonLocalApplyQueueController> m_queue;
    QPointer<AddonDetailController> m_workspace;
    QList<QMetaObject::Connection> m_stateConnections;
    QList<QMetaObject::Connection> m_jobConnections;
    // What of each process decides its row's place: a change of anything
    // else (progress within a phase) leaves the rows as they are.
    QHash<QString, TaskManagerStateSignature> m_stateSignatures;
};

class TaskManagerModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 460;
    static inline const QString kRouteName = QStringLiteral("TaskManagerModal");

    // `container`: the one the queues, the tracker and the workspace are
    // registered in.
    TaskManagerModal(ServiceContainer& container, bool onWorkspace, QWidget* parent = nullptr);
    TaskManagerBody* body() const { return m_body; }
    QLabel* emptyText() const { return m_empty; }
    QWidget* closeButton() const { return m_close; }

    // The dialog over `context`'s navigator, at the top right of the window.
    static quint64 open(ServiceContainer& container, QWidget* context);
    // The current route is "/addonDetail" or starts with "/addonDetail?".
    static bool isOnWorkspace();
    // 90 % of the window but at most 460 wide, 65 % of its height tall.
    static QSize sizeFor(const QSize& window);
    // The panel's dark face over `rect` with its 1 px rounded border, where
    // `painted` needs it: the same pixels as one anti-aliased rounded
    // rectangle, with only the rounded bands drawn anti-aliased.
    static void paintPanel(QPainter& painter, const QRect& rect, const QRegion& painted);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TaskManagerBody* m_body = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_close = nullptr;
};

// The add-on tracker's hook once it is running: the export queue of
// `container` takes up its 4K exports again.
void resumeExportQueueAfterPmInit(ServiceContainer& container);

} // namespace zarvi
