// The task manager: which tabs show where, the badge and summary counts,
// the action bars, dismissing rows, the export rows and their titles, and
// that progress reports leave the rows' tiles standing; the panel's face.
#include "common/widgets/button_solid.h"
#include "common/widgets/layout/z_frame_services.h"
#include "core/service_container.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"
#include "features/workspace/screen/addon_server_eta_progress.h"
#include "features/workspace/screen/apply_queue_row_tile.h"
#include "features/workspace/task_manager/task_manager_export_rows.h"
#include "features/workspace/task_manager/task_manager_modal.h"
#include "tests/support/temp_dir.h"
#include "tests/task_list/task_list_support.h"

#include "utils/theme/z_layout_metrics.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Adds the two steps these tests repeat: a process under the 4K export service key, and the dialog
// opened through the frame hook. Tests that use them call openWithImages first, since that starts
// the tracker, installs the queue and opens the workspace.
class TaskManagerTest : public TaskListTest {
protected:
    // Differs from process() only in the service key, and that key is what puts the row on the
    // export tab instead of among the add-on rows.
    ProcessStatePtr export4k(const QString& id, const QStringList& uuids, double progress, bool inFlight = true)
    {
        return process(id, uuids, progress, inFlight, AddonProcessManagementController::kExport4kKey);
    }
    // Goes through the hook rather than the constructor, so the modal ends up below the window and
    // belongs to that tree, not to the caller. The result is null when no modal was opened.
    TaskManagerModal* openModal()
    {
        // The lambda captures nothing, so it holds no pointer to the fixture even if the hook
        // outlives the test.
        FrameServices::hooks().openTaskManager = [](QWidget* context) {
            TaskManagerModal::open(ServiceContainer::instance(), context);
        };
        FrameServices::hooks().openTaskManager(window);
        spin();
        return window->findChild<TaskManagerModal*>();
    }
};

} // namespace

TEST_F(TaskManagerTest, OutsideTheWorkspaceOnlyExportsShowAndWithoutATabBar)
{
    openWithImages(2);
    // This job is in flight and would fill the tasks tab on the workspace. With false as the
    // modal's second argument it must not bring up any tab.
    process(QStringLiteral("p-run"), {QStringLiteral("u0")}, 30);
    {
        // The first dialog lives in its own block, so it is gone before the export is registered
        // and the second one starts from the new state.
        TaskManagerModal modal(ServiceContainer::instance(), false);
        ASSERT_TRUE(modal.body());
        EXPECT_TRUE(modal.body()->visibleTabs().isEmpty());
        ASSERT_TRUE(modal.body()->emptyText());
        EXPECT_EQ(modal.body()->emptyText()->text(), QStringLiteral("There are no tasks in the queue right now"));
    }
    export4k(QStringLiteral("e-1"), {QStringLiteral("u1")}, 0);
    TaskManagerModal modal(ServiceContainer::instance(), false);
    EXPECT_EQ(modal.body()->visibleTabs(), QList<TaskManagerTabKind>{TaskManagerTabKind::export_});
    // A single visible tab makes no bar at all: the pointer is null, not a hidden widget.
    EXPECT_EQ(modal.body()->tabBar(), nullptr);
    ASSERT_TRUE(modal.body()->page(TaskManagerTabKind::export_));
}

TEST_F(TaskManagerTest, OnTheWorkspaceTasksAndExportsGetTwoTabsWithProcessingBadges)
{
    openWithImages(3);
    process(QStringLiteral("p-run"), {QStringLiteral("u0")}, 30);
    holdInQueue(QStringLiteral("u1"));
    export4k(QStringLiteral("e-1"), {QStringLiteral("u2")}, 0);
    TaskManagerModal* modal = openModal();
    ASSERT_TRUE(modal);
    ASSERT_TRUE(modal->body());
    // The parentheses around the braced list keep the macro from splitting it at its comma.
    EXPECT_EQ(modal->body()->visibleTabs(),
              (QList<TaskManagerTabKind>{TaskManagerTabKind::tasks, TaskManagerTabKind::export_}));
    ASSERT_TRUE(modal->body()->tabBar());
    // The held image counts as well as the running process: p-run and u1 make 2. The export counts
    // as processing although its progress is still 0.
    EXPECT_EQ(modal->body()->tabBar()->badgeAt(0), QStringLiteral("2"));
    EXPECT_EQ(modal->body()->tabBar()->badgeAt(1), QStringLiteral("1"));
    // The 4K export is not among the add-on rows.
    QStringList keys;
    for (TaskManagerQueueRow* row : modal->body()->page(TaskManagerTabKind::tasks)->rowWidgets())
        keys.append(row->key());
    // The key is a prefix for the kind plus an id: the process id for a tracked job, the image
    // uuid for an image that is only queued and has no process yet.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("tm_addon_p-run"), QStringLiteral("tm_addon_u1")}));
    EXPECT_EQ(modal->body()->page(TaskManagerTabKind::export_)->rowWidgets().at(0)->key(),
              QStringLiteral("tm_export_e-1"));
    // Its frame: at the top right, at most 460 wide, 65 % of the height.
    EXPECT_EQ(modal->size(), TaskManagerModal::sizeFor(navigator->size()));
    // 1440 is wide enough for the cap of 460, and 65 % of 960 is 624.
    EXPECT_EQ(TaskManagerModal::sizeFor(QSize(1440, 960)), QSize(460, 624));
    // In a window 400 wide the width drops below the cap to 360, and 65 % of 600 is 390.
    EXPECT_EQ(TaskManagerModal::sizeFor(QSize(400, 600)), QSize(360, 390));
}

TEST_F(TaskManagerTest, BadgeTextCountsUpToNinetyNine)
{
    // Both sides of the limit are here: 99 is the last number written out and 100 the first to
    // read "99+". Zero gives an empty text rather than "0".
    const std::pair<int, const char*> cases[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {150, "99+"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(TaskManagerTabBar::badgeText(count), QString::fromLatin1(text)) << count;
}

TEST_F(TaskManagerTest, SummaryCardsCountTheTabsAndFollowTheTracker)
{
    openWithImages(3);
    const ProcessStatePtr running = process(QStringLiteral("p-a"), {QStringLiteral("u0")}, 30);
    const ProcessStatePtr done = process(QStringLiteral("p-b"), {QStringLiteral("u1")}, 100);
    end(done, QStringLiteral("success"));
    const ProcessStatePtr failed = process(QStringLiteral("p-c"), {QStringLiteral("u2")}, 5);
    // Passing an error text makes end() set isError and errorMessage besides the terminal status.
    // With this each of the three cards has exactly one process to count.
    end(failed, QStringLiteral("failed"), QStringLiteral("No faces"));
    TaskManagerModal* modal = openModal();
    TaskManagerTabPage* page = modal->body()->page(TaskManagerTabKind::tasks);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cards()->count(ApplyQueueTab::processing), 1);
    EXPECT_EQ(page->cards()->count(ApplyQueueTab::success), 1);
    EXPECT_EQ(page->cards()->count(ApplyQueueTab::failed), 1);

    // The page was looked up before this change and is read again after it, so the cards have to
    // update in place. The running job moves over: processing goes from 1 to 0 and success from 1
    // to 2.
    end(running, QStringLiteral("success"));
    spin();
    EXPECT_EQ(page->cards()->count(ApplyQueueTab::processing), 0);
    EXPECT_EQ(page->cards()->count(ApplyQueueTab::success), 2);
}

TEST_F(TaskManagerTest, ProgressReportsLeaveTheTilesStandingAndAnEndRebuildsTheRow)
{
    openWithImages(2);
    const ProcessStatePtr a = process(QStringLiteral("p-a"), {QStringLiteral("u0")}, 10);
    process(QStringLiteral("p-b"), {QStringLiteral("u1")}, 20);
    TaskManagerModal* modal = openModal();
    TaskManagerTabPage* page = modal->body()->page(TaskManagerTabKind::tasks);
    ASSERT_TRUE(page);
    // Both counters are taken after the dialog is built, so later checks see only the work that
    // the progress reports and the end cause.
    const int built = page->tilesBuilt();
    const int rebuilds = modal->body()->rebuilds();
    ApplyQueueRowTile* tile = page->rowWidgets().at(0)->tile();
    ASSERT_EQ(tile->row().id, QStringLiteral("p-a"));
    // Sends 49 reports, 11 to 59, before the event loop runs once. The last value is the one the
    // tile has to show.
    for (int percent = 11; percent < 60; ++percent)
        a->progress.set(percent);
    spin();
    EXPECT_EQ(modal->body()->rebuilds(), rebuilds) << "a progress report alone does not rebuild";
    EXPECT_EQ(page->tilesBuilt(), built);
    ASSERT_TRUE(tile->serverProgress());
    EXPECT_EQ(tile->serverProgress()->percentText(), QStringLiteral("59%")) << "the tile follows its process";

    end(a, QStringLiteral("success"));
    spin();
    // p-a moves to the success tab and gets one new tile, while p-b keeps its own. The old tile
    // pointer is not used after this point.
    EXPECT_EQ(page->tilesBuilt(), built + 1) << "only the row that changed tab is new";
}

// A tile made for a container of its own follows its process in that
// container's tracker; the program's container has no tracker at all.
TEST_F(TaskManagerTest, ALiveTileFollowsTheTrackerOfTheContainerItIsGiven)
{
    // Declared before the tile, so the container is destroyed after it.
    ServiceContainer own;
    auto* created = new AddonProcessManagementController(own, processes.get());
    // The readiness coroutine suspends on neverReady's future, which nothing in this test
    // completes, so whatever waits for readiness keeps waiting.
    created->setMqReadiness([this]() -> QCoro::Task<> {
        auto waiting = neverReady.future();
        co_await waiting;
    });
    // The fixture's tracker now points into the local container, so that process() below registers
    // its state there.
    tracker = own.put<AddonProcessManagementController>(created, true);
    // Guards the point of the test: a tile that looked in the program's container would find no
    // tracker, so live values can only come from the local one.
    ASSERT_FALSE(AddonProcessManagementController::existingIn(ServiceContainer::instance()));
    const ProcessStatePtr state = process(QStringLiteral("p-own"), {}, 10);
    ASSERT_TRUE(state);
    // The row is filled by hand and carries no progress. The 42% checked below can therefore only
    // come from the process state, found by the row's id.
    ApplyQueueRowUi row;
    row.id = QStringLiteral("p-own");
    row.title = QStringLiteral("Upscale");
    row.phase = ApplyQueueRowPhase::processing;
    {
        ApplyQueueRowTile tile(row, own);
        EXPECT_TRUE(tile.followsLiveState());
        state->progress.set(42);
        spin();
        ASSERT_TRUE(tile.serverProgress());
        EXPECT_EQ(tile.serverProgress()->percentText(), QStringLiteral("42%"));
    }
    // The local container and its tracker end with this function, but the fixture lives on through
    // its teardown, so the pointer must not be left dangling.
    tracker = nullptr;
}

TEST_F(TaskManagerTest, PauseAllNeedsWorkAndTogglesTheQueue)
{
    openWithImages(1);
    // An export that is not in flight keeps the dialog's body and one tab in place once the queued
    // image has been removed.
    export4k(QStringLiteral("e-1"), {QStringLiteral("u0")}, 0, false);
    holdInQueue(QStringLiteral("u0"));
    TaskManagerModal* modal = openModal();
    TaskManagerTabPage* page = modal->body()->page(TaskManagerTabKind::tasks);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->pauseButton()->isEnabled());
    // The button names what a press will do, not the present state, so a paused queue reads
    // "Resume all".
    EXPECT_EQ(page->pauseButton()->text(), QStringLiteral("Resume all")) << "the queue starts paused";
    queue->togglePause();
    spin();
    EXPECT_EQ(page->pauseButton()->text(), QStringLiteral("Pause all"));
    // The second toggle brings the queue back to its paused state before the image is taken out.
    queue->togglePause();

    queue->removeQueuedItemByUuid(QStringLiteral("u0"));
    spin();
    // No queued item and no add-on job in flight: only the export tab is left.
    EXPECT_EQ(modal->body()->visibleTabs(), QList<TaskManagerTabKind>{TaskManagerTabKind::export_});
    // The dialog no longer shows a tasks tab to check, so a page without rows is made on its own.
    // With nothing to pause or cancel, both buttons are off.
    TaskManagerTabPage detached(ServiceContainer::instance(), TaskManagerTabKind::tasks);
    EXPECT_FALSE(detached.pauseButton()->isEnabled());
    EXPECT_FALSE(detached.cancelAllButton()->isEnabled());
}

TEST_F(TaskManagerTest, DismissRulesByTabPhaseAndKind)
{
    struct Case {
        const char* name;
        ApplyQueueRowUi row;
        bool dismissible;
    };
    // The designated initializers name only the fields a case depends on, and the rest keep the
    // defaults of ApplyQueueRowUi. They have to follow the order in which the struct declares its
    // fields. Finished rows cannot be dismissed. Among unfinished ones only the inactive local
    // export is refused, while the same export waiting for the server is accepted.
    const Case cases[] = {
        {"success",
         {.id = QStringLiteral("a"), .tab = ApplyQueueTab::success, .phase = ApplyQueueRowPhase::success},
         false},
        {"failed",
         {.id = QStringLiteral("b"), .tab = ApplyQueueTab::failed, .phase = ApplyQueueRowPhase::failed},
         false},
        {"queued image", {.id = QStringLiteral("c"), .phase = ApplyQueueRowPhase::localQueued}, true},
        {"local export writing",
         {.id = QStringLiteral("d"), .phase = ApplyQueueRowPhase::localExporting, .exportKind = ExportJobKind::local},
         true},
        {"local export waiting",
         {.id = QStringLiteral("e"),
          .phase = ApplyQueueRowPhase::queuedWaitingServer,
          .exportKind = ExportJobKind::local},
         true},
        {"local export inactive",
         {.id = QStringLiteral("f"), .phase = ApplyQueueRowPhase::queuedInactive, .exportKind = ExportJobKind::local},
         false},
        {"server process", {.id = QStringLiteral("g"), .phase = ApplyQueueRowPhase::processing}, true},
        {"4K export in flight",
         {.id = QStringLiteral("h"),
          .phase = ApplyQueueRowPhase::queuedWaitingServer,
          .exportKind = ExportJobKind::server4k},
         true},
    };
    // canDismissRow decides from the row data alone, so the rules are checked without building any
    // widget.
    for (const Case& c : cases)
        EXPECT_EQ(TaskManagerQueueRow::canDismissRow(c.row), c.dismissible) << c.name;
}

TEST_F(TaskManagerTest, DismissingAQueuedRowTakesTheImageOutOfTheQueue)
{
    openWithImages(2);
    holdInQueue(QStringLiteral("u0"));
    holdInQueue(QStringLiteral("u1"));
    TaskManagerModal* modal = openModal();
    TaskManagerTabPage* page = modal->body()->page(TaskManagerTabKind::tasks);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->rowWidgets().size(), 2);
    QWidget* dismiss = page->rowWidgets().at(0)->dismissButton();
    // The button is reached through a pointer that has to be checked, because not every row can be
    // dismissed.
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Cancel this task"));
    click(dismiss);
    // The queue and the page are checked separately: u0 must leave the model, and its row must
    // leave the list without the dialog being opened again.
    EXPECT_EQ(queue->queue.size(), 1);
    EXPECT_EQ(queue->queue.at(0).imageUuid, QStringLiteral("u1"));
    // The rows are asked for again, since the list taken before the click still held the removed
    // one.
    ASSERT_EQ(page->rowWidgets().size(), 1);
    EXPECT_EQ(page->rowWidgets().at(0)->key(), QStringLiteral("tm_addon_u1"));
}

TEST_F(TaskManagerTest, ExportTitlesComeFromTheFileTheImageTheMessageOrTheId)
{
    auto image = ImageModel::create(QStringLiteral("u9"));
    // The blanks on both sides show that the name is trimmed before it becomes a title.
    image->fileName = QStringLiteral("  holiday.jpg ");
    // Forty characters is the longest message shown whole. With one more, the title is the first
    // forty and an ellipsis.
    const QString forty = QString(40, QLatin1Char('m'));
    struct Case {
        const char* name;
        std::optional<QString> saved;
        ImageModelPtr image;
        QString message;
        QString processId;
        QString title;
    };
    // The sources are tried in a fixed order: the saved file's name, the image's name, the
    // message, then "export_" with the first eight characters of the id. "1234567890ab" gives
    // export_12345678, and the shorter "abc" is used whole. A message of blanks counts as no
    // message and falls through to the id.
    const Case cases[] = {
        {"saved file", QStringLiteral("/out/dir/holiday_4k.png"), image, QStringLiteral("msg"), QStringLiteral("p"),
         QStringLiteral("holiday_4k.png")},
        {"image name", std::nullopt, image, QStringLiteral("msg"), QStringLiteral("p"), QStringLiteral("holiday.jpg")},
        {"message of 40", std::nullopt, nullptr, forty, QStringLiteral("p"), forty},
        {"message of 41", std::nullopt, nullptr, forty + QLatin1Char('x'), QStringLiteral("p"),
         forty + QString::fromUtf8("…")},
        {"long id", std::nullopt, nullptr, QStringLiteral("  "), QStringLiteral("1234567890ab"),
         QStringLiteral("export_12345678")},
        {"short id", std::nullopt, nullptr, QString(), QStringLiteral("abc"), QStringLiteral("export_abc")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskManagerExportRows::_resolveExportDisplayFileName(c.saved, c.image, c.message, c.processId),
                  c.title)
            << c.name;
}

TEST_F(TaskManagerTest, FourKExportRowsByState)
{
    openWithImages(3);
    // No progress, not in flight and no terminal status: this combination reads as waiting for the
    // server.
    export4k(QStringLiteral("e-wait"), {QStringLiteral("u0")}, 0, false);
    const ProcessStatePtr running = export4k(QStringLiteral("e-run"), {QStringLiteral("u1")}, 40);
    running->message.set(AddonProcessManagementController::kExport4kMessage); // as the export queue records it
    const ProcessStatePtr cancelled = export4k(QStringLiteral("e-cancel"), {QStringLiteral("u2")}, 10);
    // Ended without an error text, so the row has to supply its own message, checked at the end of
    // this test.
    end(cancelled, QStringLiteral("cancelled"));
    // No image with this uuid was added, so the title cannot come from an image and has to come
    // from the saved path.
    const ProcessStatePtr done = export4k(QStringLiteral("e-done"), {QStringLiteral("gone-image")}, 100);
    end(done, QStringLiteral("success"));
    const QString saved = temp.filePath(QStringLiteral("out/final_4k.png"));
    // The path is recorded under the process id. The test writes no file there, so the row's
    // title, thumbnail path and folder actions rest on the record alone.
    tracker->export4kSavedPaths.insert(QStringLiteral("e-done"), saved);
    process(QStringLiteral("p-other"), {QStringLiteral("u0")}, 50); // not an export

    // The third source is null, so the tracker's processes alone supply the rows.
    const QList<ApplyQueueRowUi> rows = TaskManagerExportRows::build(
        {AddonDetailController::existingIn(ServiceContainer::instance()), tracker, nullptr});
    // The order follows the state, not the registration: running, waiting, succeeded, then
    // cancelled, although e-wait was registered first and e-cancel before e-done.
    ASSERT_EQ(ids(rows), (QStringList{QStringLiteral("e-run"), QStringLiteral("e-wait"), QStringLiteral("e-done"),
                                      QStringLiteral("e-cancel")}));
    for (const ApplyQueueRowUi& row : rows) {
        EXPECT_EQ(row.exportKind, ExportJobKind::server4k);
        EXPECT_EQ(row.titleBadgeText, QStringLiteral("4K"));
        EXPECT_EQ(row.accentColor, QColor::fromRgba(0xFFC8C8C8));
    }
    EXPECT_EQ(rows[0].phase, ApplyQueueRowPhase::processing);
    // The tracker counts in percent and the row in fractions, so 40 becomes 0.4.
    EXPECT_DOUBLE_EQ(rows[0].progress, 0.4);
    EXPECT_EQ(rows[0].statusLabel, QString::fromUtf8("Exporting in 4K…")) << "the recorded marker in English";
    EXPECT_EQ(rows[1].phase, ApplyQueueRowPhase::queuedWaitingServer);
    EXPECT_EQ(rows[1].statusLabel, QString::fromUtf8("Waiting for the server…"));
    EXPECT_EQ(rows[2].tab, ApplyQueueTab::success);
    EXPECT_EQ(rows[2].title, QStringLiteral("final_4k.png")) << "its image left the workspace";
    EXPECT_EQ(rows[2].thumbFilePath, saved);
    EXPECT_TRUE(ApplyQueueRowTile::showExportSuccessFolderActions(rows[2]));
    // There is no tab for cancelled jobs; they are listed with the failed ones.
    EXPECT_EQ(rows[3].tab, ApplyQueueTab::failed);
    EXPECT_EQ(rows[3].errorMessage, QStringLiteral("4K Export failed"));
}

TEST_F(TaskManagerTest, ModalOpensFromTheHookAndClosesWithItsButton)
{
    openWithImages(1);
    process(QStringLiteral("p-run"), {QStringLiteral("u0")}, 30);
    TaskManagerModal* modal = openModal();
    ASSERT_TRUE(modal);
    EXPECT_TRUE(navigator->isModalOpen());
    EXPECT_EQ(navigator->top()->name, TaskManagerModal::kRouteName);
    // The modal pointer is not used after this click; the checks turn to the navigator instead.
    click(modal->closeButton());
    EXPECT_FALSE(navigator->isModalOpen());
}

TEST_F(TaskManagerTest, WithoutTrackerAndExportQueueTheEmptyTextStays)
{
    installQueue();
    openWorkspace();
    TaskManagerModal modal(ServiceContainer::instance(), true);
    // Without the tracker and an export queue there is no body at all, and the dialog shows an
    // empty text of its own. With a tracker but no tasks, as in the first test, the body exists
    // and holds the text.
    EXPECT_EQ(modal.body(), nullptr);
    ASSERT_TRUE(modal.emptyText());
    EXPECT_EQ(modal.emptyText()->text(), QStringLiteral("There are no tasks in the queue right now"));
}

TEST_F(TaskManagerTest, TabsAndRowsAreNamedForAssistiveTechnologyAndAFolderKeepsItsEnd)
{
    openWithImages(2);
    process(QStringLiteral("p-run"), {QStringLiteral("u0")}, 30);
    const ProcessStatePtr done = export4k(QStringLiteral("e-done"), {QStringLiteral("u1")}, 100);
    end(done, QStringLiteral("success"));
    // Long enough not to fit the narrow subtitle set further down, and ending in a recognisable
    // name.
    const QString folder = temp.filePath(QStringLiteral("a/rather/long/path/of/folders/to/the/Holiday exports"));
    tracker->export4kSavedPaths.insert(QStringLiteral("e-done"), folder + QStringLiteral("/beach_4k.jpg"));
    TaskManagerModal* modal = openModal();
    ASSERT_TRUE(modal && modal->body() && modal->body()->tabBar());

    // The painted tabs: two page tabs, the current one selected, a press
    // switching the page.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(modal->body()->tabBar());
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->childCount(), 2);
    QAccessibleInterface* tasks = bar->child(0);
    QAccessibleInterface* exports = bar->child(1);
    EXPECT_EQ(tasks->role(), QAccessible::PageTab);
    EXPECT_EQ(tasks->text(QAccessible::Name), QStringLiteral("Tasks (1)"));
    // The finished export is not counted as processing, so this name has no number, unlike "Tasks
    // (1)".
    EXPECT_EQ(exports->text(QAccessible::Name), QStringLiteral("Export"));
    EXPECT_TRUE(tasks->state().selected);
    EXPECT_FALSE(exports->state().selected);
    // The press goes through the accessibility interface and must switch the page just as a click
    // would. The selected state is then read from the same interface object, so it has to be live.
    exports->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(modal->body()->tabBar()->current(), 1);
    EXPECT_TRUE(exports->state().selected);

    // A row: a list item named by its title and quality, described by what
    // its tile says; the folder is cut in its middle, so its own name shows.
    TaskManagerQueueRow* row = modal->body()->page(TaskManagerTabKind::export_)->rowWidgets().value(0);
    ASSERT_TRUE(row);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("beach_4k.jpg, 4K"));
    // The description carries the whole folder, however much of it the tile has room to show.
    EXPECT_EQ(item->text(QAccessible::Description), QStringLiteral("Saved to: ") + folder);
    row->tile()->resize(260, row->tile()->height());
    auto* subtitle = qobject_cast<ElidedTextLabel*>(row->tile()->subtitle());
    ASSERT_TRUE(subtitle);
    // 200 pixels force a cut. The line must then keep its "Saved to:" start and the end of the
    // folder's name, with the ellipsis (0x2026) in between, while the tooltip still gives the full
    // path.
    subtitle->resize(200, subtitle->height());
    const QStringList shown = subtitle->shownLines();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Saved to:"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("exports"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QChar(0x2026))) << shown[0].toStdString();
    EXPECT_EQ(subtitle->toolTip(), QStringLiteral("Saved to: ") + folder);
}

// A dialog made for a container of its own lists that container's export
// queue and dismisses its rows there; the program's container, without a
// tracker or an export queue, still has nothing to show.
TEST_F(TaskManagerTest, ADialogOfALocalContainerListsAndDismissesItsOwnExports)
{
    installQueue();
    openWorkspace();
    ServiceContainer local;
    auto* exports = local.put(new AddonLocalExportQueueController(local), true);
    // The test holds its own reference to the job, so the status can still be read after the queue
    // has dropped it.
    auto job = std::make_shared<LocalExportJobEntry>();
    job->id = QStringLiteral("local-job");
    job->sourceUrl = QStringLiteral("http://127.0.0.1:9/result.jpg");
    job->fileName = QStringLiteral("holiday.jpg");
    job->quality = QStringLiteral("2K");
    // Appended straight to the list, so the test itself starts no export.
    exports->jobs.append(job);
    {
        TaskManagerModal program(ServiceContainer::instance(), true);
        EXPECT_EQ(program.body(), nullptr);
    }
    {
        TaskManagerModal modal(local, false);
        modal.resize(460, 600);
        modal.show();
        ASSERT_TRUE(modal.body());
        EXPECT_EQ(modal.body()->visibleTabs(), QList<TaskManagerTabKind>{TaskManagerTabKind::export_});
        TaskManagerTabPage* page = modal.body()->page(TaskManagerTabKind::export_);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->rowWidgets().size(), 1);
        TaskManagerQueueRow* row = page->rowWidgets().at(0);
        EXPECT_EQ(row->row().id, QStringLiteral("local-job"));
        ASSERT_TRUE(row->dismissButton());
        click(row->dismissButton());
        // Dismissing does two things: the job is marked cancelled, and the queue no longer finds
        // it by its id.
        EXPECT_EQ(job->status.value(), LocalExportJobStatus::cancelled);
        EXPECT_EQ(exports->jobById(QStringLiteral("local-job")), nullptr);
        // There is no spin() before the check, so flush() is what brings the tabs up to date here.
        modal.body()->flush();
        EXPECT_TRUE(modal.body()->visibleTabs().isEmpty());
    }
    // The dialogs are already gone when their container is emptied. The spin() after it lets
    // pending deletions run while the container object still exists.
    local.clear();
    spin();
}

// A long list keeps its rows in blocks. A row that an insertion pushes
// into the next block keeps its tile, its place in the order, its sight
// and the keyboard focus inside it; a list that shrinks leaves no empty
// block behind.
TEST_F(TaskManagerTest, RowsMovingBetweenBlocksKeepOrderSightAndFocus)
{
    // The number is part of the id, so equal numbers mean the same row in different lists:
    // rowsFrom(0, 41) is rowsFrom(1, 40) with r0 put in front.
    const auto rowsFrom = [](int first, int count) {
        QList<ApplyQueueRowUi> rows;
        for (int i = first; i < first + count; ++i) {
            ApplyQueueRowUi row;
            row.id = QStringLiteral("r%1").arg(i);
            row.title = QStringLiteral("photo-%1.jpg").arg(i);
            row.phase = ApplyQueueRowPhase::localQueued;
            rows.append(row);
        }
        return rows;
    };
    TaskManagerTabPage page(ServiceContainer::instance(), TaskManagerTabKind::tasks);
    page.resize(460, 4000);
    page.show();
    page.activateWindow();
    // A widget gets the application's focus only in an active window, so setFocus has to wait for
    // the activation.
    ASSERT_TRUE(waitUntil([&] { return page.isActiveWindow(); }));
    page.setRows(rowsFrom(1, 40));
    spin();
    const QList<TaskManagerQueueRow*> before = page.rowWidgets();
    // Index 15 ends a block of 16, so one row inserted in front moves it to index 16, the start of
    // the second block. If the block size changes, both indices must change with it, or the test
    // no longer crosses a border.
    TaskManagerQueueRow* pushed = before.at(15); // the last row of the first block
    auto* dismiss = pushed->findChild<QAbstractButton*>(QStringLiteral("taskManagerDismissRow"));
    ASSERT_TRUE(dismiss);
    dismiss->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), dismiss);

    // Moving a widget to another parent hides it in Qt and can take its focus away. Sight and
    // focus are checked before the event loop runs, so both must be restored inside setRows. Only
    // the positions wait for spin().
    page.setRows(rowsFrom(0, 41));
    const QList<TaskManagerQueueRow*> after = page.rowWidgets();
    ASSERT_EQ(after.size(), 41);
    EXPECT_EQ(after.at(16), pushed) << "the row keeps its tile";
    EXPECT_TRUE(pushed->isVisible()) << "a row that changed block is shown at once";
    EXPECT_EQ(QApplication::focusWidget(), dismiss) << "the focus stays on the row's button";
    spin();
    // Rows in different blocks have different parents, so their positions are compared in the
    // page's coordinates.
    for (int i = 1; i < after.size(); ++i)
        EXPECT_LT(after[i - 1]->mapTo(&page, QPoint()).y(), after[i]->mapTo(&page, QPoint()).y())
            << after[i]->row().id.toStdString() << " lies below " << after[i - 1]->row().id.toStdString();

    page.setRows(rowsFrom(0, 5));
    spin();
    // A page that never held more than five rows gives the number of widgets to expect. Any block
    // left over from the 41 rows would make the counts differ. The spin() above lets deferred
    // deletions finish first.
    TaskManagerTabPage fresh(ServiceContainer::instance(), TaskManagerTabKind::tasks);
    fresh.setRows(rowsFrom(0, 5));
    EXPECT_EQ(page.findChildren<QWidget*>().size(), fresh.findChildren<QWidget*>().size())
        << "the blocks the longer list needed are gone";
}

// A row's loaded picture is drawn once and copied on later frames: the
// copy shows what drawing the picture under its rounded clip shows, badge
// included (within the rounding of the kept picture's premultiplied
// pixels), frame after frame.
TEST_F(TaskManagerTest, ARowPictureKeptForLaterFramesLooksAsDrawnDirectly)
{
    TempDir folder;
    const QString file = folder.filePath(QStringLiteral("thumb.png"));
    {
        QImage picture(80, 60, QImage::Format_RGB32);
        // Every channel changes with the position, so a shifted or differently scaled picture
        // shows up in the comparison. Red reaches 79 * 3 = 237 and green 59 * 4 = 236; blue passes
        // 255, and qRgb keeps its low eight bits.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 3, y * 4, (x + y) * 2));
        ASSERT_TRUE(picture.save(file));
    }
    RowThumbChoice choice;
    choice.kind = RowThumbChoice::Kind::file;
    choice.location = file;
    ApplyQueueRowThumb thumb(choice, QColor(Qt::red), QStringLiteral("HD"));
    // The picture is loaded asynchronously, and a frame drawn before that would not contain it.
    ASSERT_TRUE(waitUntil([&] { return !thumb.isLoading(); }));
    ASSERT_FALSE(thumb.picture().isNull());

    const int side = ApplyQueueRowThumb::kSide;
    const auto canvas = [side] {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(30, 60, 90));
        return image;
    };
    QImage expected = canvas();
    {
        // What the thumbnail drew on every frame before it kept its picture.
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, side, side), 4, 4);
        p.setClipPath(clip);
        // The picture is scaled until it covers the square, and the overhang is cut evenly on both
        // sides. At 4:3 the width becomes 4/3 of the side, so drawing starts a sixth of the side
        // left of the edge.
        const QSizeF size = QSizeF(thumb.picture().size()).scaled(QSizeF(side, side), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF((side - size.width()) / 2, (side - size.height()) / 2, size.width(), size.height()),
                    thumb.picture());
        // The badge is drawn without the rounded clip. Its box ends 3 pixels from the right and
        // bottom edges and is 6 wider than its text.
        p.setClipping(false);
        QFont f = thumb.font();
        f.setBold(true);
        f.setPointSizeF(9);
        p.setFont(f);
        const QFontMetrics metrics(f);
        const QSize label(metrics.horizontalAdvance(QStringLiteral("HD")) + 6, metrics.height());
        const QRectF box(side - 3 - label.width(), side - 3 - label.height(), label.width(), label.height());
        p.setPen(QPen(QColor::fromRgba(0xFFF04437), 1));
        p.setBrush(QColor::fromRgba(0xCC000000));
        p.drawRoundedRect(box, 3, 3);
        p.setPen(QColor::fromRgba(0xFFF04437));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("HD"));
    }
    // Two frames, because the first may still have to make the kept picture, while the second
    // draws from the copy.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        QImage drawn = canvas();
        // The flags leave out DrawWindowBackground, so the canvas colour stays visible outside the
        // rounded corners, as it does in the expected image.
        thumb.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        int worst = 0;
        QString where;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // A pixel's difference is that of its worst channel. Alpha is left out, because
                // both canvases start opaque.
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                if (d > worst) {
                    worst = d;
                    where = QStringLiteral("%1,%2: %3 instead of %4").arg(x).arg(y).arg(a, 8, 16).arg(b, 8, 16);
                }
            }
        EXPECT_LE(worst, 2) << where.toStdString();
    }
}

// The panel's face drawn in parts gives the pixels of one anti-aliased
// rounded rectangle with its border, for the whole panel and for parts of
// it a frame repaints (a corner band, a cut through both bands, the inside).
TEST(TaskManagerPanel, DrawnInPartsAsOneRoundedRectangle)
{
    // The panel does not start at the origin and leaves a margin on every side of the canvas, so
    // mixed-up coordinates or paint outside the panel would show.
    const QRect panel(3, 2, 200, 150);
    const QColor face = QColor::fromRgba(0xFF161618);
    const QColor border = QColor::fromRgba(0xFF2D2D2D);
    const auto canvas = [] {
        QImage image(210, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 180, 40));
        return image;
    };
    QImage whole = canvas();
    {
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(face);
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel, here
        // from 3..203 to 3.5..202.5 across, keeps the border inside the panel and on whole pixels
        // along the straight edges.
        p.drawRoundedRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5), ZLayoutMetrics::panelRadius,
                          ZLayoutMetrics::panelRadius);
    }
    // The last region is two separate rectangles whose bounding rectangle is the whole 210 by 160
    // canvas, so a part cannot be treated as one simple rectangle.
    const QRegion parts[] = {QRegion(panel), QRegion(0, 0, 40, 30), QRegion(100, 5, 30, 145),
                             QRegion(20, 40, 60, 60), QRegion(0, 0, 210, 20) + QRegion(180, 120, 30, 40)};
    for (const QRegion& part : parts) {
        const QRect box = part.boundingRect();
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()).toStdString());
        QImage drawn = canvas();
        QPainter p(&drawn);
        p.setClipRegion(part);
        TaskManagerModal::paintPanel(p, panel, part);
        // The painter is ended before the image's pixels are read.
        p.end();
        QImage expected = canvas();
        QPainter q(&expected);
        q.setClipRegion(part);
        // The reference is the finished drawing copied through the same clip, so outside the part
        // both images keep the plain canvas and inside it they must agree.
        q.drawImage(0, 0, whole);
        q.end();
        int differing = 0;
        QString first;
        // The counter is raised only for pixels that differ, and the text is made for the first of
        // them alone.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                    first = QStringLiteral("%1,%2: %3 instead of %4")
                                .arg(x)
                                .arg(y)
                                .arg(drawn.pixel(x, y), 8, 16)
                                .arg(expected.pixel(x, y), 8, 16);
        // No tolerance here, unlike the thumbnail's 2: a panel repainted in parts must not show a
        // seam against what was painted earlier.
        EXPECT_EQ(differing, 0) << first.toStdString();
    }
}
