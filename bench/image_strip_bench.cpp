// The workspace's image strip of 500 images scrolled from end to end once
// their thumbnails were decoded on the thread pool, one painted frame per
// scroll step, against the same window with an empty strip painted as many
// frames (the idle event loop's frame) in the same run. The ratio is what
// to watch: it stays small only while the strip builds only the tiles near
// the visible range and a frame copies composed tiles.
#include "bench/bench_callgrind.h"
#include "bench/bench_pair.h"
#include "core/image_memory_cache.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/local/process_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/screen/bottom_image_addon_view.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "utils/helpers/background_task.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kImages = 500;
constexpr int kStepPx = 2 * zarvi::AddonImageStripList::kItemExtent; // two tiles a step

struct Fixture {
    QTemporaryDir folder;
    zarvi::LocalDatabaseService database;
    std::unique_ptr<zarvi::ProcessRepository> processes;
    zarvi::AddonDetailController* workspace = nullptr;
    QList<zarvi::ImageModelPtr> images;
    QWidget window;
    zarvi::BottomImageAddonView* strip = nullptr;
};
Fixture* g_fixture = nullptr;

// 500 different photos (JPEG, 1024 x 768), so that every tile decodes its own.
QList<zarvi::ImageModelPtr> writeImages(const QString& folder)
{
    QList<zarvi::ImageModelPtr> images;
    QImage picture(1024, 768, QImage::Format_RGB32);
    for (int i = 0; i < kImages; ++i) {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor::fromHsv((i * 7) % 360, 150, 200));
        painter.fillRect(QRect(100 + i % 400, 100, 300, 300), Qt::white);
        painter.end();
        const QString path = QStringLiteral("%1/photo-%2.jpg").arg(folder).arg(i);
        picture.save(path, "JPEG", 85);
        auto image = zarvi::ImageModel::create(QStringLiteral("u%1").arg(i));
        image->fullPath = path;
        image->fileName = QStringLiteral("photo-%1.jpg").arg(i);
        images.append(image);
    }
    return images;
}

// The frames of a scroll whose picture in view is not the finished one (a
// placeholder or a picture not yet composed into its tile).
int g_unfinishedFrames = 0;

bool showsUnfinished(const Fixture& f, const zarvi::AddonImageStripList* list)
{
    const int first = int(list->offset()) / zarvi::AddonImageStripList::kItemExtent;
    const int last = int(list->offset() + list->viewportWidth()) / zarvi::AddonImageStripList::kItemExtent;
    for (int i = first; i <= last && i < f.images.size(); ++i) {
        const zarvi::ImageAddonItem* tile = list->tileFor(f.images.at(i));
        if (!tile || !tile->isPictureSettled() || !tile->hasComposedBase())
            return true;
    }
    return false;
}

// Steps the strip from its start to its end, one painted frame per step;
// the seconds per frame. With `images` false the strip is empty and the
// loop paints as many frames. Every thumbnail is decoded again first, in a
// scroll through that is not timed, until the strip settled: the timed
// frames show the finished pictures (a scroll that outruns the decodes
// paints placeholders, cheaper frames than the ones the user sees once the
// strip settled, while the decodes compete with the frame for the cores).
// The timed scroll still builds, fills and composes every tile entering the
// strip's reach, from the pictures kept in the image cache.
double scrollThrough(Fixture& f, bool images)
{
    zarvi::ImageMemoryCache::instance().clear(); // every thumbnail is decoded again
    f.workspace->workspaceImages.assign(images ? f.images : QList<zarvi::ImageModelPtr>{});
    QApplication::processEvents();
    zarvi::AddonImageStripList* list = f.strip->list();
    const int frames = kImages * zarvi::AddonImageStripList::kItemExtent / kStepPx + 1;
    const auto settle = [] {
        do {
            zarvi::backgroundPool()->waitForDone();
            QApplication::processEvents();
        } while (zarvi::StripThumbnailLoader::decodesInFlight() > 0);
    };
    for (int i = 0; i < frames; ++i) {
        list->jumpTo(double(i) * kStepPx);
        QApplication::processEvents();
    }
    settle();
    list->jumpTo(0);
    settle();
    f.window.repaint();
    int unfinished = 0;
    qint64 nanoseconds = 0;
    const char* side = images ? "ours" : "baseline";
    ZARVI_BENCH_SECTION_START(side);
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        list->jumpTo(double(i) * kStepPx);
        QApplication::processEvents(); // composed tiles arrive here
        f.window.repaint();
        nanoseconds += timer.nsecsElapsed();
        if (images && showsUnfinished(f, list))
            ++unfinished;
    }
    ZARVI_BENCH_SECTION_END(side);
    if (images)
        g_unfinishedFrames = std::max(g_unfinishedFrames, unfinished);
    settle(); // no work of this round runs into the next
    return double(nanoseconds) / 1e9 / frames;
}

void BM_ScrollStripWhileDecoding(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    const auto result = zarvi::bench::runPair(
        state, [&] { return scrollThrough(f, false); }, [&] { return scrollThrough(f, true); });
    state.counters["unfinished_frames"] = g_unfinishedFrames;
    zarvi::bench::reportRatio(state, "image_strip_scroll_500", result, 1.5);
}
BENCHMARK(BM_ScrollStripWhileDecoding)->Iterations(zarvi::bench::rounds(6))->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zarvi::ZAppTheme::apply(app);
    Fixture fixture;
    g_fixture = &fixture;
    bool opened = false;
    auto opening = [](zarvi::LocalDatabaseService& db, QString path, bool& done) -> QCoro::Task<> {
        co_await db.init(path);
        done = true;
    }(fixture.database, fixture.folder.path(), opened);
    while (!opened)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    fixture.processes = std::make_unique<zarvi::ProcessRepository>(fixture.database);
    zarvi::ServiceContainer& container = zarvi::ServiceContainer::instance();
    container.put<zarvi::AddonProcessManagementController>(
        new zarvi::AddonProcessManagementController(container, fixture.processes.get()), true);
    zarvi::AddonDetailController::Options options;
    options.devicePixelRatio = [] { return 1.0; };
    fixture.workspace = container.put(new zarvi::AddonDetailController(container, std::move(options)), true);
    fixture.images = writeImages(fixture.folder.path());

    fixture.window.resize(1200, 220);
    auto* layout = new QVBoxLayout(&fixture.window);
    fixture.strip = new zarvi::BottomImageAddonView(container);
    layout->addWidget(fixture.strip);
    fixture.window.show();
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete fixture.strip;
    fixture.strip = nullptr;
    container.clear();
    return 0;
}
