// The task manager with 500 rows (100 running with an estimated end, 400
// finished) while every running process reports progress 20 times a
// second, one painted frame per 50 ms of the fake clock, against the plain
// way to show the same with Qt in the same run: a list model of the 500
// rows that signals dataChanged for each row whose progress changed, into
// a list view of the same size whose delegate paints each row (picture
// placeholder, title, subtitle, progress bar and percentage), with the
// same 100 progress changes a frame, the running rows' countdowns changed
// once a second and the same frames painted. The baseline leaves the task
// manager's clock alone: its timers run only in ours. The ratio stays small
// only while a progress report rebuilds no row (each tile follows its own
// process) and the 200 ms and 1 s ticks stay shared.
#include "bench/bench_callgrind.h"
#include "bench/bench_pair.h"
#include "core/clock.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/local/process_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/task_manager/task_manager_modal.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Times 120 frames of the task manager modal against 120 frames of a plain list view in one
// process. main() builds both once, from matching rows, and keeps them in the Fixture that
// g_fixture points to: the tracker's process states feed the modal, ProgressRows feeds the list
// through its delegate. The pair then calls listFrames() and frames() again and again, and each
// carries its progress on from one call to the next. The fake clock is installed before the
// database, the tracker and the modal are built, and removed after the modal and the container's
// services are gone.
constexpr int kRows = 500;
// The running rows are the first ones on both sides: ids p0000 to p0099 in the tracker, rows 0 to
// 99 in the list model. Loops over running rows count from 0, so this must not exceed kRows.
constexpr int kRunning = 100;
constexpr int kFrames = 120; // 6 s of the clock
// Must divide 1000 evenly for listFrames(): 1000 / 50 is 20 frames a second, but 60 would truncate
// to 16 and change the countdown every 960 ms.
constexpr qint64 kFrameMs = 50;

// The baseline's rows: what each shows, changed row by row.
class ProgressRows : public QAbstractListModel {
public:
    // Numbered past Qt::UserRole, clear of Qt's own roles, so a view's queries for fonts, icons
    // and the like fall through to an empty QVariant in data().
    enum Role { ProgressRole = Qt::UserRole + 1, SubtitleRole, RunningRole };
    struct Row {
        QString title;
        QString subtitle;
        // In percent, 0 to 100, not a fraction: the delegate divides by 100 for the bar and prints
        // the whole part.
        double progress = 0;
        bool running = false;
    };

    // The row count is fixed from here on. The setters only change fields of existing rows, so the
    // model needs no insert, remove or reset signals.
    explicit ProgressRows(QList<Row> rows) : m_rows(std::move(rows)) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The index must be one of this model's: an invalid one has row -1, which at() does not
        // accept.
        const Row& row = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case ProgressRole:
            return row.progress;
        case SubtitleRole:
            return row.subtitle;
        case RunningRole:
            return row.running;
        default:
            return {};
        }
    }
    // Signals for this one row, even when the value is unchanged, so 100 running rows cost the
    // view 100 signals a frame instead of one for the whole range.
    void setProgress(int row, double progress)
    {
        m_rows[row].progress = progress;
        emit dataChanged(index(row), index(row), {ProgressRole});
    }
    void setSubtitle(int row, const QString& subtitle)
    {
        m_rows[row].subtitle = subtitle;
        emit dataChanged(index(row), index(row), {SubtitleRole});
    }

private:
    QList<Row> m_rows;
};

// Paints a row as the task manager's tile shows it.
class ProgressRowDelegate : public QStyledItemDelegate {
public:
    // Fits the layout in paint(): a margin of 8 above and below around the 50 pixel placeholder, 8
    // + 50 + 8 = 66.
    static constexpr int kRowHeight = 66;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view paints its items with one shared painter, so the pen, brush, font and render
        // hint set here must be undone by restore() or they would leak into the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect box = option.rect.adjusted(16, 8, -16, -8);
        // The picture's placeholder with its glyph: a frame, a sun, a hill.
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(0xFFD0D5DD));
        painter->drawRoundedRect(QRectF(box.left(), box.top(), 50, 50), 4, 4);
        // Centred in the 50 pixel square: 16 + 18 + 16 across and 18 + 14 + 18 down.
        const QRectF frame(box.left() + 16, box.top() + 18, 18, 14);
        painter->setPen(QPen(QColor::fromRgba(0xFF667085), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(frame, 2, 2);
        painter->drawEllipse(QPointF(frame.left() + frame.width() * 0.3, frame.top() + frame.height() * 0.35), 1.6,
                             1.6);
        painter->drawPolyline(QPolygonF{{frame.left() + 1, frame.bottom() - 1},
                                        {frame.left() + frame.width() * 0.45, frame.top() + frame.height() * 0.5},
                                        {frame.left() + frame.width() * 0.65, frame.top() + frame.height() * 0.7},
                                        {frame.right() - 1, frame.bottom() - 1}});
        // The row's close mark.
        const QRectF close(box.right() - 21, box.top() + 18, 14, 14);
        painter->setPen(QPen(QColor::fromRgba(0xFF98A2B3), 1.5));
        painter->drawLine(close.topLeft(), close.bottomRight());
        painter->drawLine(close.topRight(), close.bottomLeft());
        // Text starts 6 pixels right of the placeholder and stops short of the close mark. For an
        // item 440 wide at x = 0, box runs from 16 to 423 (QRect::right() is the last pixel
        // inside), so left is 72, width is 319 and the text ends at 391, 11 before the mark at
        // 402.
        const int left = box.left() + 56;
        const int width = box.right() - 32 - left;
        QFont font = option.font;
        font.setPointSizeF(12);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(0xFFF5F5F5));
        painter->drawText(QRect(left, box.top(), width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        font.setPointSizeF(11);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(0xFF98A2B3));
        painter->drawText(QRect(left, box.top() + 22, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(ProgressRows::SubtitleRole).toString());
        if (index.data(ProgressRows::RunningRole).toBool()) {
            const double progress = index.data(ProgressRows::ProgressRole).toDouble();
            font.setPointSizeF(10);
            painter->setFont(font);
            // Measured for the longest label in the 10 point font just set, so the track keeps its
            // length while the number gains digits. With a text width of 319 and a label of 30,
            // the track is 319 - 30 - 6 = 283 long.
            const int labelWidth = painter->fontMetrics().horizontalAdvance(QStringLiteral("100%"));
            const QRectF track(left, box.top() + 44, width - labelWidth - 6, 4);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor::fromRgba(0x66FFFFFF));
            painter->drawRoundedRect(track, 2, 2);
            painter->setBrush(QColor::fromRgba(0xFF2E90FA));
            // The filled part is the percentage of the track: 50 on a track of 283 gives 141.5.
            painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * progress / 100, 4), 2, 2);
            painter->setPen(QColor::fromRgba(0xFF98A2B3));
            // The label's box, 16 high from 38, shares its middle at 46 with the 4 pixel track at
            // 44. int() cuts the fraction, so at 0.01 a frame the text changes only about every
            // 100 frames although the bar is repainted for each.
            painter->drawText(QRect(int(track.right()) + 6, box.top() + 38, labelWidth, 16),
                              Qt::AlignRight | Qt::AlignVCenter, QString::number(int(progress)) + QLatin1Char('%'));
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kRowHeight};
    }
};

// Members go in reverse order: the list before the delegate and rows it only points to, the
// repository before the database it was built on, and the folder with the files last.
struct Fixture {
    QTemporaryDir folder;
    zarvi::FakeClock clock;
    zarvi::LocalDatabaseService database;
    std::unique_ptr<zarvi::ProcessRepository> processes;
    zarvi::AddonProcessManagementController* tracker = nullptr;
    // States of the first kRunning processes, collected by main(); frames() reports progress
    // through them.
    QList<zarvi::ProcessStatePtr> running;
    std::unique_ptr<zarvi::TaskManagerModal> modal;
    std::unique_ptr<ProgressRows> rows;
    ProgressRowDelegate delegate;
    QListView list;
    double progress = 1;
    double listProgress = 1;
    // Frames painted over all calls, never reset: the list's own clock, as it does not read the
    // fake one.
    int listFrames = 0;
};
// Benchmark functions receive only their State, so they reach the set-up through this. main() sets
// it before the benchmarks run.
Fixture* g_fixture = nullptr;

// Seconds per frame of the task manager under its processes' reports.
double frames(Fixture& f)
{
    QElapsedTimer timer;
    ZARVI_BENCH_SECTION_START("ours");
    timer.start();
    for (int i = 0; i < kFrames; ++i) {
        // A call adds 120 × 0.01 = 1.2 percent, so every report carries a new value. After about
        // 9,700 frames it wraps from 98 to 1 and never reaches 100 while the processes count as
        // running.
        f.progress = f.progress >= 98 ? 1 : f.progress + 0.01;
        for (const zarvi::ProcessStatePtr& state : f.running)
            state->progress.set(f.progress);
        // Time moves on after the reports and before the events are handled and the frame is
        // painted, so the paint comes after both kinds of change.
        f.clock.advance(kFrameMs);
        QApplication::processEvents();
        // repaint() paints at once, where update() would only queue it, so the frame's painting
        // falls inside the timed span.
        f.modal->repaint();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / kFrames;
    ZARVI_BENCH_SECTION_END("ours");
    return seconds;
}

// The same frames of the list view: the same progress changes, and each
// running row's countdown once a second (every 20 frames).
double listFrames(Fixture& f)
{
    QElapsedTimer timer;
    ZARVI_BENCH_SECTION_START("baseline");
    timer.start();
    for (int i = 0; i < kFrames; ++i) {
        f.listProgress = f.listProgress >= 98 ? 1 : f.listProgress + 0.01;
        for (int row = 0; row < kRunning; ++row)
            f.rows->setProgress(row, f.listProgress);
        // Counting before the test puts the first change at the 20th frame: 20 × 50 / 1000 gives 1
        // s elapsed, and row 0 goes from 60 to 59. After ten calls, 60 s, row 0 has reached 0 and
        // the lower bound keeps it there.
        if (++f.listFrames % (1000 / kFrameMs) == 0) {
            const qint64 elapsed = f.listFrames * kFrameMs / 1000;
            for (int row = 0; row < kRunning; ++row)
                f.rows->setSubtitle(row,
                                    QStringLiteral("~14:05 · %1s left").arg(std::max<qint64>(0, 60 + row - elapsed)));
        }
        QApplication::processEvents();
        f.list.repaint();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / kFrames;
    ZARVI_BENCH_SECTION_END("baseline");
    return seconds;
}

void BM_TaskManagerUnderProgress(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    // The baseline comes first and the task manager second; swapped, the ratio would be turned
    // over.
    const auto result = zarvi::bench::runPair(
        state, [&] { return listFrames(f); }, [&] { return frames(f); });
    // 1.5 is the goal for the ratio: a frame of the task manager may take one and a half times as
    // long as one of the list.
    zarvi::bench::reportRatio(state, "task_manager_500_rows_progress", result, 1.5);
}
BENCHMARK(BM_TaskManagerUnderProgress)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication reads the platform when it is constructed, so this has to come first. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zarvi::ZAppTheme::apply(app);
    zarvi::LocaleSettings::instance().setLocale(zarvi::AppLocale::en);
    // Holds a widget, so it must be built after the QApplication and, as a later local, is
    // destroyed before it.
    Fixture fixture;
    g_fixture = &fixture;
    zarvi::Clock::setInstance(&fixture.clock);
    bool opened = false;
    // The lambda captures nothing on purpose: its closure is a temporary that dies with this
    // statement, while the coroutine may still be suspended. Parameters live in the coroutine's
    // own frame, and the references among them point to locals of main().
    auto opening = [](zarvi::LocalDatabaseService& db, QString path, bool& done) -> QCoro::Task<> {
        co_await db.init(path);
        done = true;
    }(fixture.database, fixture.folder.path(), opened);
    while (!opened)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    fixture.processes = std::make_unique<zarvi::ProcessRepository>(fixture.database);

    zarvi::ServiceContainer& container = zarvi::ServiceContainer::instance();
    auto* tracker = new zarvi::AddonProcessManagementController(container, fixture.processes.get());
    // Nothing completes this, so the tracker's readiness coroutine stays suspended for the whole
    // run. It is captured by reference and must outlive the tracker, which holds since the
    // container is cleared before main() returns.
    zarvi::Completer<bool> never;
    tracker->setMqReadiness([&never]() -> QCoro::Task<> {
        auto waiting = never.future();
        co_await waiting;
    });
    fixture.tracker = container.put<zarvi::AddonProcessManagementController>(tracker, true);
    zarvi::AddonDetailController::Options options;
    options.devicePixelRatio = [] { return 1.0; };
    auto* workspace = container.put(new zarvi::AddonDetailController(container, std::move(options)), true);
    container.put(new zarvi::AddonLocalApplyQueueController(container), true);

    // The photos exist on disk: the tracker cancels a running job whose
    // photo went missing, and warns about it.
    const QString photo = fixture.folder.filePath(QStringLiteral("photo.jpg"));
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(90, 120, 150));
        picture.save(photo, "JPEG");
    }
    QList<zarvi::ImageModelPtr> images;
    for (int i = 0; i < kRows; ++i) {
        auto image = zarvi::ImageModel::create(QStringLiteral("u%1").arg(i));
        image->fileName = QStringLiteral("photo-%1.jpg").arg(i);
        image->fullPath = photo;
        image->originalFullPath = photo;
        images.append(image);
    }
    workspace->workspaceImages.assign(images);
    for (int i = 0; i < kRows; ++i) {
        zarvi::AddonProcessManagementController::NewProcess process;
        // Zero-padded to four digits, 7 giving p0007. The lookup below builds the same text and
        // has to change with it.
        process.processId = QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'));
        process.imageUuids = {images[i]->uuid};
        process.serviceName = QStringLiteral("upscale");
        process.status = QStringLiteral("processing");
        process.polling = false;
        process.estimatedSeconds = 60;
        (void)tracker->createProcess(process);
    }
    // The states may appear only as events are handled, and the loop below uses each lookup's
    // result unchecked, so all of them must be in the map first.
    while (tracker->processStates.size() < kRows)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < kRows; ++i) {
        const zarvi::ProcessStatePtr state =
            tracker->processStates.value(QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')));
        if (i < kRunning) {
            state->isProcessing.set(true);
            // Ends are staggered from 60 s for process 0 to 159 s for process 99, the same
            // countdowns the list's subtitles start from.
            state->recordFirstServerEstimatedEndAt(fixture.clock.now().addSecs(60 + i));
            fixture.running.append(state);
        } else {
            state->isProcessing.set(false);
            state->progress.set(100);
            state->terminalStatus.set(QStringLiteral("success"));
            // Each finished process gets its own completion time, further back as i grows: 100 s
            // ago for the first, 499 s for the last.
            state->completedAt.set(fixture.clock.now().addSecs(-i));
        }
    }

    fixture.modal = std::make_unique<zarvi::TaskManagerModal>(zarvi::ServiceContainer::instance(), true);
    fixture.modal->resize(460, 900);
    fixture.modal->show();
    QList<ProgressRows::Row> listRows;
    for (int i = 0; i < kRows; ++i) {
        ProgressRows::Row row;
        row.title = QStringLiteral("photo-%1.jpg").arg(i);
        row.running = i < kRunning;
        row.progress = row.running ? 1 : 100;
        row.subtitle = row.running ? QStringLiteral("~14:05 · %1s left").arg(60 + i) : QStringLiteral("Completed");
        listRows.append(row);
    }
    fixture.rows = std::make_unique<ProgressRows>(std::move(listRows));
    // Neither the model nor the delegate passes to the view; both stay with the fixture and must
    // live as long as the view uses them.
    fixture.list.setModel(fixture.rows.get());
    fixture.list.setItemDelegate(&fixture.delegate);
    // Lets the view measure one item and use that size for all 500, which holds because every row
    // is kRowHeight high.
    fixture.list.setUniformItemSizes(true);
    // The modal's size. About 14 rows of 66 fit into 900, so most of the 100 changes a frame
    // concern rows out of view.
    fixture.list.resize(460, 900);
    fixture.list.show();
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The modal goes before the container's services it was built on, and those go while the
    // repository the tracker was given still exists.
    fixture.modal.reset();
    fixture.list.setModel(nullptr);
    container.clear();
    // The fake clock is a member of the fixture and dies when main() returns, so the global must
    // let go of it first.
    zarvi::Clock::setInstance(nullptr);
    return 0;
}
