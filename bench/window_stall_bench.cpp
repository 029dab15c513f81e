// The UI thread's worst stall on a real X display (scripts/bench starts a
// virtual one), with a shown top-level window holding the workspace's image
// strip, while the program's own paths do their work:
// - importing 50 photos of 24 megapixels, the strip painting the tiles as
//   their thumbnails come;
// - uploading 20 photos of 8 MB through the file repository;
// - exporting 20 results locally (10 "HD" JPEG, 10 "2K" PNG of a
//   24-megapixel JPEG), one after another as the export queue runs them;
// - measuring a cache of 20,000 files through the preferences holder.
// The photo service runs on a thread of its own, so that its work is not
// the UI thread's. Each figure is the worst round's; the baseline is the
// worst stall of the same loop left idle for as long. No stall may pass
// 16 ms, a frame at 60 Hz. Refuses to run without an X display: the
// offscreen platform paints nothing to a screen and hides the stalls of
// a real one.
#include "bench/bench_pair.h"
#include "bench/service_thread.h"
#include "bench/stall_meter.h"
#include "core/image_memory_cache.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/file_repository.h"
#include "data/repositories/local/process_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/screen/bottom_image_addon_view.h"
#include "features/services/export/unified_export_service.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "utils/helpers/background_task.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/app_folders.h"
#include "utils/storage/key_value_store.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include <qcoro/qcorotask.h>

namespace {

using namespace zarvi;

// Measures how long the event loop is held up while imports, uploads, exports and a cache walk run
// behind a shown window. Fixture::setUp() prepares the service, the controllers, the photos and
// the window once, and g hands them to the benchmarks. Each round goes through measure(), which
// runs the work under a stall meter and then an idle loop of equal length; report() compares the
// worst of both with the 16 ms limit. Work is awaited by running the event loop, never by blocking
// it, and a failure found on the way is left in Fixture::failed.
constexpr double kFrameMs = 16.0;
constexpr int kImports = 50;
constexpr int kUploads = 20;
constexpr qint64 kUploadBytes = 8ll * 1024 * 1024;
constexpr int kExports = 20;
constexpr int kCacheFiles = 20'000;

// A 6000 × 4000 photo-like picture: gradients with texture.
QImage photo24mp()
{
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(photo.scanLine(y));
        // XOR and the small multiples add fine texture to the smooth ramps, and the masks keep
        // each channel in a byte. At the right edge red is 5999 × 255 / 6000 = 254, plus up to 15,
        // so 269 wraps to 13.
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb((x * 255 / photo.width() + ((x ^ y) & 15)) & 0xFF,
                           (y * 255 / photo.height() + ((x * 7 + y * 3) & 31)) & 0xFF, ((x + y) / 40 * 13) & 0xFF);
    }
    return photo;
}

// Runs the event loop until the task ends. The task is held by reference and must outlive the
// call. Its result and its exceptions are dropped, so callers have to find a failure in what the
// work left behind.
template <typename T>
void spinUntilDone(QCoro::Task<T>& task)
{
    bool done = false;
    auto waiting = [](QCoro::Task<T>& t, bool& finished) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
        }
        finished = true;
    }(task, done);
    // Sleeps until an event comes instead of spinning. A task that had already finished sets done
    // before the loop, which is then skipped.
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Fixture {
    QTemporaryDir folder;
    KeyValueStore store;
    LocalDatabaseService database;
    std::unique_ptr<ProcessRepository> processes;
    AddonDetailController* workspace = nullptr;
    QWidget window;
    bench::ServiceThread service;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<FileRepository> files;
    QStringList importPaths;
    QList<ImageModelPtr> uploads;
    QUrl exportSource;
    // Null while all is well. Set by whichever check fails and never cleared, so benchmarks that
    // report later are marked as failed too.
    const char* failed = nullptr;

    bool setUp()
    {
        if (!service.started())
            return false;
        // By the time a user imports, the program's start-up has used its
        // background pool, which started its threads then.
        (void)backgroundPool();
        while (backgroundPool()->activeThreadCount() > 0)
            QThread::yieldCurrentThread();
        store.open(folder.path());
        store.write(QStringLiteral("token"), QStringLiteral("bench-token"));
        auto opening = database.init(folder.filePath(QStringLiteral("db")));
        spinUntilDone(opening);
        processes = std::make_unique<ProcessRepository>(database);
        ServiceContainer& container = ServiceContainer::instance();
        container.put<AddonProcessManagementController>(
            new AddonProcessManagementController(container, processes.get()), true);
        AddonDetailController::Options options;
        options.devicePixelRatio = [] { return 1.5; };
        workspace = container.put(new AddonDetailController(container, std::move(options)), true);
        workspace->currentAddonKey.set(QStringLiteral("upscale"));

        NetworkHooks quiet;
        quiet.debugLog = [](const QString&) {};
        Network::install(quiet);
        client = std::make_unique<HttpClient>();
        client->setBaseUrl(service.baseUrl());
        client->setStore(&store);
        client->setAppVersion(QStringLiteral("bench"));
        files = std::make_unique<FileRepository>(*client);

        // The photos: one 24-megapixel JPEG under 50 names.
        const QImage photo = photo24mp();
        const QString first = folder.filePath(QStringLiteral("photo_00.jpg"));
        photo.save(first, "JPG", 90);
        importPaths.append(first);
        for (int i = 1; i < kImports; ++i) {
            const QString path = folder.filePath(QStringLiteral("photo_%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0)
                QFile::copy(first, path);
            importPaths.append(path);
        }
        QFile source(first);
        source.open(QIODevice::ReadOnly);
        exportSource = service.publish(QStringLiteral("result.jpg"), source.readAll(), "image/jpeg");

        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < kUploads; ++i) {
            QFile file(folder.filePath(QStringLiteral("upload-%1.jpg").arg(i)));
            file.open(QIODevice::WriteOnly);
            for (qint64 written = 0; written < kUploadBytes; written += chunk.size()) {
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
                file.write(chunk);
            }
            auto image =
                ImageModel::create(QStringLiteral("upload-%1").arg(i), std::nullopt, QFileInfo(file).fileName());
            image->fullPath = file.fileName();
            uploads.append(image);
        }

        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->addStretch();
        layout->addWidget(new BottomImageAddonView(container));
        window.show();
        QApplication::processEvents();
        return true;
    }
};
Fixture* g = nullptr;

// The worst stall of each round of `work` and of the idle loop after it.
struct Stalls {
    // In milliseconds, one entry per round, the same index in both.
    std::vector<double> busy;
    std::vector<double> idle;
};

// `prepare` runs before the meter starts: the benchmark's own set-up of a
// round is no stall of the program's.
void measure(Stalls& stalls, const std::function<void()>& work, const std::function<void()>& prepare = {})
{
    if (prepare)
        prepare();
    bench::StallMeter meter;
    work();
    stalls.busy.push_back(meter.longestMs());
    // Idles for as long as the work took, rounded up (812.3 ms becomes 813), because a longer wait
    // has more chances to catch a stall from outside the program.
    stalls.idle.push_back(bench::idleStallMs(int(std::ceil(meter.elapsedMs()))));
}

void report(benchmark::State& state, const char* name, const Stalls& stalls)
{
    if (g->failed)
        state.SkipWithError(g->failed);
    // The largest element of an empty list cannot be read, and a benchmark without rounds has
    // nothing to report.
    if (stalls.busy.empty())
        return;
    bench::reportLimit(state, name, *std::max_element(stalls.busy.begin(), stalls.busy.end()),
                       *std::max_element(stalls.idle.begin(), stalls.idle.end()), kFrameMs);
}

// An empty strip and no strip thumbnails made by the round before.
void clearImports()
{
    // The strip is emptied first, then the thumbnail files and the memory cache go, so the next
    // round has to make its thumbnails again. The folder lies under this run's own temporary
    // directory, as main() points TMPDIR there.
    g->workspace->workspaceImages.assign({});
    QDir previews(QDir(QDir::tempPath()).filePath(QStringLiteral("zarvi_temp")));
    for (const QString& name : previews.entryList({QStringLiteral("*addon_strip_thumb*")}, QDir::Files))
        previews.remove(name);
    ImageMemoryCache::instance().clear();
    // Lets the strip react to losing its images before the meter starts.
    QApplication::processEvents();
}

void importRound()
{
    const QList<ImageModelPtr> added = g->workspace->_processFilePaths(g->importPaths);
    // Waits only for thumbnails to stop being pending, so a failed one ends the wait as well; the
    // loop after it tells ready from failed.
    const auto finished = [&] {
        for (const ImageModelPtr& image : added)
            if (image->stripThumbStatus == AddonStripThumbStatus::pending)
                return false;
        return true;
    };
    while (!finished())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (const ImageModelPtr& image : added)
        if (image->stripThumbStatus != AddonStripThumbStatus::ready)
            g->failed = "a strip thumbnail failed";
}

void BM_ImportStall(benchmark::State& state)
{
    Stalls stalls;
    for (auto _ : state)
        measure(stalls, importRound, clearImports);
    report(state, "window_import_50x24mp_stall", stalls);
}

void BM_UploadStall(benchmark::State& state)
{
    Stalls stalls;
    for (auto _ : state) {
        measure(stalls, [] {
            auto uploading = g->files->uploadFilesAddons(g->uploads, QStringLiteral("upscale"));
            spinUntilDone(uploading);
        });
    }
    report(state, "window_upload_20x8mb_stall", stalls);
}

void BM_LocalExportStall(benchmark::State& state)
{
    QTemporaryDir out;
    Stalls stalls;
    // Counts over all rounds, to be compared with 20 files for each of them.
    int written = 0;
    for (auto _ : state) {
        measure(stalls, [&] {
            for (int i = 0; i < kExports; ++i) {
                // Even numbers export an HD JPEG and odd ones a 2K PNG, so the two kinds
                // alternate.
                const bool hd = i % 2 == 0;
                auto exporting = UnifiedExportService::exportAndSave(
                    QStringLiteral("export-%1").arg(i), QString(), g->exportSource.toString(), std::nullopt,
                    hd ? QStringLiteral("jpg") : QStringLiteral("png"),
                    hd ? QStringLiteral("hd") : QStringLiteral("2k"), out.path());
                // Waiting here, inside the loop, is what keeps the exports one after another.
                spinUntilDone(exporting);
            }
        });
        // Runs after measure(), so the clean-up is not measured. Each round uses the same export
        // names again and must find the folder empty.
        for (const QString& name : QDir(out.path()).entryList(QDir::Files)) {
            ++written;
            QFile::remove(QDir(out.path()).filePath(name));
        }
    }
    // spinUntilDone() swallows an export's exception, so a missing file is the sign of a failure.
    // Two rounds must leave 2 × 20 = 40.
    if (written != kExports * int(state.iterations()))
        g->failed = "an export wrote no file";
    report(state, "window_local_export_20_stall", stalls);
}

void BM_CacheWalkStall(benchmark::State& state)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    auto resolving = AppFolders::resolve();
    AppFolders folders;
    // spinUntilDone() drops a task's result, so this wrapper stores it in folders. If resolving
    // fails, folders keeps its defaults, and an empty cache path skips the benchmark.
    auto keep = [](QCoro::Task<AppFolders>& task, AppFolders& out) -> QCoro::Task<> { out = co_await task; }(resolving,
                                                                                                             folders);
    spinUntilDone(keep);
    if (folders.cache.isEmpty()) {
        state.SkipWithError("no cache folder");
        return;
    }
    qint64 cacheBytes = 0;
    for (int i = 0; i < kCacheFiles; ++i) {
        // File 12345 goes to walk/d45/f12345.png, which spreads the files over 100 folders of 200
        // each.
        const QString path = QStringLiteral("%1/walk/d%2/f%3.png").arg(folders.cache).arg(i % 100).arg(i);
        // The first 100 numbers name each folder once, so the folders exist before later files
        // need them.
        if (i < 100)
            QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // Sizes run from 64 to 575 bytes, and the sum takes what write() reports. The file is
        // closed at the end of each turn by its destructor.
        if (file.open(QIODevice::WriteOnly))
            cacheBytes += file.write(QByteArray(64 + i % 512, 'x'));
    }
    // A container of its own, apart from the shared instance the window uses.
    ServiceContainer container;
    PreviewSettingController preferences(container, nullptr, &g->store);
    Stalls stalls;
    for (auto _ : state) {
        measure(stalls, [&] {
            auto measuring = preferences.fillCacheSpace();
            spinUntilDone(measuring);
        });
    }
    // The cache folder may hold other files too, so the measured size must be at least what was
    // written here, not equal to it.
    if (cacheBytes < qint64(kCacheFiles) * 64 || preferences.cacheUsedBytes.value() < cacheBytes)
        g->failed = "the cache measurement missed files";
    report(state, "window_cache_walk_20000_stall", stalls);
}

// Rounds are fixed, as each one is long. The library's own times also cover preparation and the
// idle loop; the stall figures come from report(). The cache walk is registered last, so its
// 20,000 files do not exist during the others.
BENCHMARK(BM_ImportStall)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadStall)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalExportStall)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheWalkStall)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The folders of this run: previews, cache and support folder.
    QTemporaryDir home;
    // Set before the QApplication and the fixture exist, so the fixture's own temporary folder
    // also lands in home. As the first local, home is removed last.
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
        qputenv(name, QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    // The name is known only once the application has been constructed.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "window_stall_bench needs an X display (QT_QPA_PLATFORM=xcb and DISPLAY), not \"%s\"\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    // Turns debug messages off, so that printing them does not add to the stalls.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    ZAppTheme::apply(app);
    Fixture fixture;
    // Set before the benchmarks run, as they reach the fixture only through it.
    g = &fixture;
    if (!fixture.setUp()) {
        std::fprintf(stderr, "the photo service did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The controllers were given pointers into the fixture, such as the process repository, so
    // they are released while it still exists.
    ServiceContainer::instance().clear();
    g = nullptr;
    return 0;
}
