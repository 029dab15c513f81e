// Pictures of the settings panel, of task rows in every state and of the
// task manager with one and two tabs, in Vietnamese, English and Chinese,
// written by scripts/pictures (task_list/). Each is checked for cut texts
// and overflowing widgets.
#include "common/widgets/button_primary.h"
#include "core/service_container.h"
#include "features/workspace/addon_result_actions.h"
#include "features/workspace/export_queue/export_folder.h"
#include "features/workspace/screen/apply_queue_row_tile.h"
#include "features/workspace/task_manager/task_manager_modal.h"
#include "tests/apply_queue/fake_apply_holder.h"
#include "tests/support/pictures.h"
#include "tests/task_list/task_list_support.h"

#include <QVBoxLayout>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The suffix serves twice, in the picture's file name and in the test's name, so it may hold only
// letters, digits and underscores, which is what GoogleTest accepts in a parameter name.
struct Locale {
    AppLocale locale;
    const char* suffix;
};
const Locale kLocales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};

// Satisfies the lookup of a download dialog without ever showing one in a picture.
class NoDialog final : public AddonDownloadDialog {
public:
    void open(QWidget*, const AddonDownloadRequest&) override {}
};

// Runs every picture test once per locale. Each test builds its widgets in a fixed state, and
// save() then settles, stores and checks them.
class TaskListPictures : public TaskListTest, public ::testing::WithParamInterface<Locale> {
protected:
    void SetUp() override
    {
        TaskListTest::SetUp();
        // Set before a test creates any widget or row, so texts fetched at construction are
        // already in the wanted language.
        LocaleSettings::instance().setLocale(GetParam().locale);
    }
    // Keeps the locales from overwriting each other's files: "rows_every_state" becomes
    // "rows_every_state_vi", "rows_every_state_en" and "rows_every_state_zh_CN".
    QString name(const QString& base) const { return base + QLatin1Char('_') + QString::fromLatin1(GetParam().suffix); }
    // Brings the widgets to rest: pending events first, then the thumbnails, then 400 ms on the
    // test clock, and a last round for the events that time released.
    void settle()
    {
        spin();
        // A failed ASSERT returns from settle() only. The calling test is marked as failed but
        // carries on and still writes its picture.
        ASSERT_TRUE(settleThumbnails());
        advance(400);
        spin();
    }
    // Takes the picture of `widget` but may limit the check for cut texts to `checked`. The task
    // manager tests use this to save the whole window while judging only the modal.
    void save(QWidget* widget, const QString& base, QWidget* checked = nullptr)
    {
        settle();
        // Paints at once instead of waiting for the event loop, so the grab shows the settled
        // state.
        widget->repaint();
        writePicture(grabPicture(widget), QStringLiteral("task_list"), name(base));
        expectShowsWhole(checked ? checked : widget, name(base));
    }
    NoDialog dialog;
};

// Builds one row for each look a tile can be pictured in, with and without thumbnail, badge and
// progress. Call it after the locale is set, since the labels from t() are fetched here. Times are
// relative to `now`: the processing row started 40 s ago and ends in 125 s, at 35 percent.
QList<ApplyQueueRowUi> everyState(const QString& file, const QDateTime& now)
{
    const QColor accent = QColor::fromRgb(0x3A, 0x7B, 0xD5);
    // Designated initializers must follow the order in which the members are declared, and a
    // member left out keeps its default, as `tab` does in the rows that are queued or running. One
    // title is long and has Vietnamese accents, to strain the text layout in every locale.
    return {
        {.id = QStringLiteral("u-a"),
         .title = QStringLiteral("beach-sunset.jpg"),
         .phase = ApplyQueueRowPhase::localQueued,
         .accentColor = accent,
         .thumbFilePath = file},
        {.id = QStringLiteral("u-b"),
         .title = QStringLiteral("portrait-studio.png"),
         .phase = ApplyQueueRowPhase::localQueued,
         .accentColor = QColor(0x8E, 0x44, 0xAD),
         .queueNote = t().addons().queueWaitingSlot(),
         .titleBadgeText = t().addons().queueWaitingSlot()},
        {.id = QStringLiteral("preview_c"),
         .title = QStringLiteral("wedding-0042.jpg"),
         .phase = ApplyQueueRowPhase::queuedWaitingServer,
         .accentColor = QColor(0x16, 0xA0, 0x85),
         .thumbFilePath = file},
        {.id = QStringLiteral("preview_d"),
         .title = QStringLiteral("Ảnh chân dung Nguyễn Thị Hương - bản cuối.png"),
         .phase = ApplyQueueRowPhase::processing,
         .accentColor = accent,
         .thumbFilePath = file,
         .progress = 0.35,
         .estimatedEndAt = now.addSecs(125),
         .progressStartedAt = now.addSecs(-40)},
        {.id = QStringLiteral("p-e"),
         .title = QStringLiteral("street-night.jpg"),
         .tab = ApplyQueueTab::success,
         .phase = ApplyQueueRowPhase::success,
         .accentColor = accent,
         .thumbFilePath = file,
         .statusLabel = t().addons().addonQueueFinishedAt(
             {.time = QStringLiteral("14:05"), .date = QStringLiteral("02/03/2026")})},
        {.id = QStringLiteral("e-f"),
         .title = QStringLiteral("street-night_4k.png"),
         .tab = ApplyQueueTab::success,
         .phase = ApplyQueueRowPhase::success,
         .accentColor = QColor::fromRgba(ApplyQueueRowUi::kExportAccent),
         .thumbFilePath = file,
         .statusLabel = exportSuccessFolderStatusLabel(file),
         .titleBadgeText = QStringLiteral("4K"),
         .exportKind = ExportJobKind::server4k,
         .exportFolderPathOverride = resolveExportFolderPath(file)},
        {.id = QStringLiteral("p-g"),
         .title = QStringLiteral("group-photo.jpg"),
         .tab = ApplyQueueTab::failed,
         .phase = ApplyQueueRowPhase::failed,
         .accentColor = QColor(0xC0, 0x39, 0x2B),
         .errorMessage = QString::fromUtf8("Đã hủy")},
        {.id = QStringLiteral("local_export_h"),
         .title = QStringLiteral("mountain.jpg"),
         .phase = ApplyQueueRowPhase::localExporting,
         .accentColor = QColor::fromRgba(ApplyQueueRowUi::kExportAccent),
         .thumbFilePath = file,
         .progress = 0.4,
         .titleBadgeText = QStringLiteral("Full HD"),
         .exportKind = ExportJobKind::local,
         .batchLabel = t().general().exportStatusBatch({.current = 2, .total = 5})},
        {.id = QStringLiteral("local_export_i"),
         .title = QStringLiteral("lake.jpg"),
         .phase = ApplyQueueRowPhase::queuedWaitingServer,
         .accentColor = QColor::fromRgba(ApplyQueueRowUi::kExportAccent),
         .titleBadgeText = QStringLiteral("2K"),
         .exportKind = ExportJobKind::local},
    };
}

} // namespace

TEST_P(TaskListPictures, SettingsPanelWithResult)
{
    ServiceContainer::instance().lazyPutShared<AddonDownloadDialog>([this] { return &dialog; });
    FakeApplyHolder holder(AddonSettingsHolderKind::Upscale);
    const QList<ImageModelPtr> images = openWithImages(2, QStringLiteral("reflected-glass"));
    // Set before the tap, so the viewed image already has a result when the buttons are worked
    // out.
    images[0]->imageEditedUrl = QStringLiteral("https://cdn.example/r.png");
    workspace().onImageTap(images[0], true);
    settle();
    // Brings the button states up to date after the events have settled, so that the picture shows
    // the result buttons.
    page()->settingsPanel()->flush();
    save(window, QStringLiteral("panel_with_result"));
    EXPECT_TRUE(page()->settingsPanel()->downloadButton()->isVisible());
}

TEST_P(TaskListPictures, RowsInEveryState)
{
    startTracker();
    installQueue();
    openWorkspace();
    // Has no parent, so the test deletes it at the end, and the tiles with it, as the layout makes
    // them its children.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("rowsPicture"));
    // Fills the background from the palette's Window colour, set to a dark tone below, so the
    // tiles are pictured on a dark ground.
    list->setAutoFillBackground(true);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Window, QColor(0x16, 0x16, 0x18));
    list->setPalette(palette);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 8, 16, 8);
    const QString file = writePng(QStringLiteral("row-thumb.png"), QColor(0xE6, 0x7E, 0x22));
    // Uses the test clock instead of the real time, so remaining times come out the same in every
    // run.
    const QList<ApplyQueueRowUi> rows = everyState(file, clock.now());
    for (const ApplyQueueRowUi& row : rows)
        column->addWidget(new ApplyQueueRowTile(row, ServiceContainer::instance()));
    // The width is fixed and the height is what the column asks for, so a tile that comes out too
    // small is at fault itself and not short of room.
    list->resize(430, list->sizeHint().height());
    list->show();
    save(list, QStringLiteral("rows_every_state"));
    // Every state got a tile of its own height, none squeezed to nothing.
    const QList<ApplyQueueRowTile*> tiles = list->findChildren<ApplyQueueRowTile*>();
    ASSERT_EQ(tiles.size(), rows.size());
    for (ApplyQueueRowTile* tile : tiles)
        EXPECT_GT(tile->height(), 0) << tile->objectName().toStdString();
    delete list;
}

// Shows four tasks in different states: running at 35 percent with 90 s left, waiting at 0, held
// in the local queue, and finished. None is an export, so a single tab is expected.
TEST_P(TaskListPictures, TaskManagerWithOneTab)
{
    openWithImages(4);
    process(QStringLiteral("p-run"), {QStringLiteral("u0")}, 35)
        ->recordFirstServerEstimatedEndAt(clock.now().addSecs(90));
    process(QStringLiteral("p-wait"), {QStringLiteral("u1")}, 0);
    holdInQueue(QStringLiteral("u2"));
    end(process(QStringLiteral("p-done"), {QStringLiteral("u3")}, 100), QStringLiteral("success"));
    TaskManagerModal::open(ServiceContainer::instance(), window);
    settle();
    auto* modal = window->findChild<TaskManagerModal*>();
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->body()->visibleTabs().size(), 1);
    save(window, QStringLiteral("task_manager_one_tab"), modal);
}

// The 4K export is what brings the second tab. The first picture shows the tab opened by default,
// with a running and a cancelled task, and the second shows the export tab.
TEST_P(TaskListPictures, TaskManagerWithTwoTabs)
{
    openWithImages(3);
    process(QStringLiteral("p-run"), {QStringLiteral("u0")}, 60);
    const ProcessStatePtr failed = process(QStringLiteral("p-fail"), {QStringLiteral("u1")}, 10);
    end(failed, QStringLiteral("cancelled"));
    process(QStringLiteral("e-4k"), {QStringLiteral("u2")}, 40, true, AddonProcessManagementController::kExport4kKey);
    TaskManagerModal::open(ServiceContainer::instance(), window);
    settle();
    auto* modal = window->findChild<TaskManagerModal*>();
    ASSERT_TRUE(modal);
    // Guards the call to setCurrent() below, which would otherwise go through a null pointer.
    ASSERT_TRUE(modal->body()->tabBar());
    save(window, QStringLiteral("task_manager_two_tabs"), modal);
    // Index 1 is the export tab; save() settles again, so the switch is complete before the second
    // picture.
    modal->body()->tabBar()->setCurrent(1);
    save(window, QStringLiteral("task_manager_two_tabs_export"), modal);
}

// Names the instances by suffix instead of by index, so a failure reads as ".../zh_CN" and not as
// ".../2".
INSTANTIATE_TEST_SUITE_P(Locales, TaskListPictures, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<Locale>& info) { return std::string(info.param.suffix); });
