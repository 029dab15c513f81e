// The workspace canvas showing a 24-megapixel original and its
// 24-megapixel result until both have their first frame (the original from
// its file, the result downloaded from the local photo service and decoded
// at the default preview quality), against cv::imread of the same two
// files in the same run. Each round starts with empty picture caches. Also
// the UI thread's longest stall meanwhile, against the idle loop's, within
// a 16 ms frame.
#include "bench/bench_callgrind.h"
#include "bench/bench_pair.h"
#include "bench/stall_meter.h"
#include "core/image_memory_cache.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/canvas/canvas_layers.h"
#include "features/workspace/canvas/canvas_picture_loader.h"
#include "features/workspace/canvas/image_addon_view.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/media_files.h"
#include "utils/cache/zarvi_cache_manager.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace {

QImage photo(bool warm)
{
    QImage picture(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int r = (x * 255 / picture.width() + ((x ^ y) & 15)) & 0xFF;
            const int g = (y * 255 / picture.height() + ((x * 7 + y * 3) & 31)) & 0xFF;
            const int b = ((x + y) / 40 * 13) & 0xFF;
            line[x] = warm ? qRgb(g, r, b) : qRgb(r, g, b);
        }
    }
    return picture;
}

struct Fixture {
    Fixture()
    {
        original = QDir(folder.path()).filePath(QStringLiteral("original.jpg"));
        photo(false).save(original, "JPG", 90);
        result = QDir(folder.path()).filePath(QStringLiteral("result.png"));
        photo(true).save(result, "PNG");
        QFile file(result);
        file.open(QIODevice::ReadOnly);
        service = std::make_unique<zarvi::local_service::LocalPhotoService>();
        service->start();
        resultUrl = zarvi::local_service::MediaFiles::of(*service)
                        .publish(QStringLiteral("results/result.png"), file.readAll())
                        .toString();
    }

    QTemporaryDir folder;
    QString original;
    QString result;
    QString resultUrl;
    std::unique_ptr<zarvi::local_service::LocalPhotoService> service;
};

Fixture* g = nullptr;

std::vector<double> g_canvasStalls;
std::vector<double> g_idleStalls;

double ours(benchmark::State& state)
{
    zarvi::ImageMemoryCache::instance().clear();
    QTemporaryDir downloads;
    zarvi::ZarviCacheManager cache(downloads.path());
    zarvi::CanvasPictureLoader::setNetworkCache(&cache);
    // The workspace and the canvas find no queue, preparation or tracker in
    // a container of their own: only the picture's first frame is measured.
    zarvi::ServiceContainer container;
    zarvi::AddonDetailController workspace(container);
    auto image = zarvi::ImageModel::create(QStringLiteral("u1"));
    image->originalFullPath = g->original;
    image->imageEditedUrl = g->resultUrl;
    image->imageWidth = 6000;
    image->imageHeight = 4000;
    workspace.currentAddonKey.set(QStringLiteral("upscale"));
    workspace.workspaceImages.assign({image});

    zarvi::AddonImageCanvas canvas(container, workspace, {});
    canvas.resize(1200, 800);
    canvas.show();
    QElapsedTimer timer;
    zarvi::bench::StallMeter meter;
    ZARVI_BENCH_SECTION_START("ours");
    timer.start();
    workspace.viewingImage.set(image);
    const auto shown = [&] {
        zarvi::OriginalImageLayer* original = canvas.originalLayer();
        zarvi::EditedImageLayer* edited = canvas.editedLayer();
        return original && original->hasPicture() && edited && edited->picture()->previewReady();
    };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (shown() || timer.elapsed() > 60000)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ZARVI_BENCH_SECTION_END("ours");
    g_canvasStalls.push_back(meter.longestMs());
    g_idleStalls.push_back(zarvi::bench::idleStallMs(300));
    if (!shown())
        state.SkipWithError("the canvas did not show both pictures");
    zarvi::CanvasPictureLoader::setNetworkCache(nullptr);
    return seconds;
}

double opencv(benchmark::State& state)
{
    QElapsedTimer timer;
    ZARVI_BENCH_SECTION_START("baseline");
    timer.start();
    const cv::Mat original = cv::imread(QFile::encodeName(g->original).toStdString(), cv::IMREAD_COLOR);
    const cv::Mat result = cv::imread(QFile::encodeName(g->result).toStdString(), cv::IMREAD_COLOR);
    const double seconds = timer.nsecsElapsed() / 1e9;
    ZARVI_BENCH_SECTION_END("baseline");
    if (original.empty() || result.empty())
        state.SkipWithError("cv::imread failed");
    return seconds;
}

void BM_CanvasFirstFrames(benchmark::State& state)
{
    const auto result = zarvi::bench::runPair(
        state, [&] { return opencv(state); }, [&] { return ours(state); });
    // Both decodes run at once on the pool, the result's capped at 2K; the
    // download over loopback and the frames before a picture counts as
    // shown are ours alone: within a quarter of reading the two files.
    zarvi::bench::reportRatio(state, "canvas_first_frames", result, 1.25);
    zarvi::bench::reportLimit(state, "canvas_ui_stall", zarvi::bench::median(g_canvasStalls),
                              zarvi::bench::median(g_idleStalls), 16.0);
}

} // namespace

BENCHMARK(BM_CanvasFirstFrames)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temporary;
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    Fixture fixture;
    g = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
