// The task manager with 500 rows (100 running with an estimated end, 400
// finished) while every running process reports progress 20 times a
// second, one painted frame per 50 ms of the fake clock, against an idle
// window of the same size painted as many frames in the same run. The ratio
// stays small only while a progress report rebuilds no row (each tile
// follows its own process) and the 200 ms and 1 s ticks stay shared.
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

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRows = 500;
constexpr int kRunning = 100;
constexpr int kFrames = 120; // 6 s of the clock
constexpr qint64 kFrameMs = 50;

struct Fixture {
    QTemporaryDir folder;
    zarvi::FakeClock clock;
    zarvi::LocalDatabaseService database;
    std::unique_ptr<zarvi::ProcessRepository> processes;
    zarvi::AddonProcessManagementController* tracker = nullptr;
    QList<zarvi::ProcessStatePtr> running;
    std::unique_ptr<zarvi::TaskManagerModal> modal;
    QWidget idle;
    double progress = 1;
};
Fixture* g_fixture = nullptr;

// Seconds per frame; with `shown` false the idle window paints the frames.
double frames(Fixture& f, bool shown)
{
    QWidget& window = shown ? static_cast<QWidget&>(*f.modal) : f.idle;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFrames; ++i) {
        if (shown) {
            f.progress = f.progress >= 98 ? 1 : f.progress + 0.01;
            for (const zarvi::ProcessStatePtr& state : f.running)
                state->progress.set(f.progress);
        }
        f.clock.advance(kFrameMs);
        QApplication::processEvents();
        window.repaint();
    }
    return double(timer.nsecsElapsed()) / 1e9 / kFrames;
}

void BM_TaskManagerUnderProgress(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    const auto result = zarvi::bench::runPair(
        state, [&] { return frames(f, false); }, [&] { return frames(f, true); });
    zarvi::bench::reportRatio(state, "task_manager_500_rows_progress", result, 0);
}
BENCHMARK(BM_TaskManagerUnderProgress)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zarvi::ZAppTheme::apply(app);
    zarvi::LocaleSettings::instance().setLocale(zarvi::AppLocale::en);
    Fixture fixture;
    g_fixture = &fixture;
    zarvi::Clock::setInstance(&fixture.clock);
    bool opened = false;
    auto opening = [](zarvi::LocalDatabaseService& db, QString path, bool& done) -> QCoro::Task<> {
        co_await db.init(path);
        done = true;
    }(fixture.database, fixture.folder.path(), opened);
    while (!opened)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    fixture.processes = std::make_unique<zarvi::ProcessRepository>(fixture.database);

    zarvi::ServiceContainer& container = zarvi::ServiceContainer::instance();
    auto* tracker = new zarvi::AddonProcessManagementController(fixture.processes.get());
    zarvi::Completer<bool> never;
    tracker->setMqReadiness([&never]() -> QCoro::Task<> {
        auto waiting = never.future();
        co_await waiting;
    });
    fixture.tracker = container.put<zarvi::AddonProcessManagementController>(tracker, true);
    zarvi::AddonDetailController::Options options;
    options.devicePixelRatio = [] { return 1.0; };
    auto* workspace = container.put(new zarvi::AddonDetailController(std::move(options)), true);
    container.put(new zarvi::AddonLocalApplyQueueController, true);

    QList<zarvi::ImageModelPtr> images;
    for (int i = 0; i < kRows; ++i) {
        auto image = zarvi::ImageModel::create(QStringLiteral("u%1").arg(i));
        image->fileName = QStringLiteral("photo-%1.jpg").arg(i);
        images.append(image);
    }
    workspace->workspaceImages.assign(images);
    for (int i = 0; i < kRows; ++i) {
        zarvi::AddonProcessManagementController::NewProcess process;
        process.processId = QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'));
        process.imageUuids = {images[i]->uuid};
        process.serviceName = QStringLiteral("upscale");
        process.status = QStringLiteral("processing");
        process.polling = false;
        process.estimatedSeconds = 60;
        (void)tracker->createProcess(process);
    }
    while (tracker->processStates.size() < kRows)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < kRows; ++i) {
        const zarvi::ProcessStatePtr state =
            tracker->processStates.value(QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')));
        if (i < kRunning) {
            state->isProcessing.set(true);
            state->recordFirstServerEstimatedEndAt(fixture.clock.now().addSecs(60 + i));
            fixture.running.append(state);
        } else {
            state->isProcessing.set(false);
            state->progress.set(100);
            state->terminalStatus.set(QStringLiteral("success"));
            state->completedAt.set(fixture.clock.now().addSecs(-i));
        }
    }

    fixture.modal = std::make_unique<zarvi::TaskManagerModal>(true);
    fixture.modal->resize(460, 900);
    fixture.modal->show();
    fixture.idle.resize(460, 900);
    fixture.idle.show();
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.modal.reset();
    container.clear();
    zarvi::Clock::setInstance(nullptr);
    return 0;
}
