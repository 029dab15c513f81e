// Importing 200 photos of 24 megapixels into the workspace until every
// strip thumbnail is made, against libvips' vipsthumbnail making the same
// thumbnails (long edge 300, PNG) of the same files in the same run, four
// processes at a time as the workspace makes four at a time. Both
// sides start from files already in the page cache; each round writes into
// a fresh folder. The count can be lowered with ZARVI_BENCH_IMPORT_COUNT.
// Also the UI thread's longest stall during the import, against the idle
// loop's, within a 16 ms frame.
#include "bench/bench_pair.h"
#include "bench/stall_meter.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "utils/image/z_image_utils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPixelRatio = 1.5; // a long edge of 300

struct Fixture {
    Fixture()
    {
        count = qEnvironmentVariableIntValue("ZARVI_BENCH_IMPORT_COUNT");
        if (count <= 0)
            count = 200;
        // A 6000 × 4000 photo-like picture: gradients with texture.
        QImage photo(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int r = (x * 255 / photo.width() + ((x ^ y) & 15)) & 0xFF;
                const int g = (y * 255 / photo.height() + ((x * 7 + y * 3) & 31)) & 0xFF;
                const int b = ((x + y) / 40 * 13) & 0xFF;
                line[x] = qRgb(r, g, b);
            }
        }
        const QString first = QDir(photos.path()).filePath("photo_000.jpg");
        photo.save(first, "JPG", 90);
        paths.append(first);
        // The other files are links to the first: 200 names, one file's disk.
        for (int i = 1; i < count; ++i) {
            const QString path =
                QDir(photos.path()).filePath(QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0)
                QFile::copy(first, path);
            paths.append(path);
        }
    }

    QTemporaryDir photos;
    QStringList paths;
    int count = 0;
};

Fixture* g = nullptr;

std::vector<double> g_importStalls;
std::vector<double> g_idleStalls;

// Removes the thumbnails a round made, so every round makes them anew.
void clearPreviews()
{
    QDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("zarvi_temp")));
    for (const QString& name : folder.entryList({QStringLiteral("*addon_strip_thumb*")}, QDir::Files))
        folder.remove(name);
}

double ours(benchmark::State& state)
{
    clearPreviews();
    zarvi::AddonDetailController::Options options;
    options.devicePixelRatio = [] { return kPixelRatio; };
    zarvi::ServiceContainer container; // no server preparation: the import alone
    zarvi::AddonDetailController workspace(container, options);
    workspace.currentAddonKey.set(QStringLiteral("upscale"));

    QElapsedTimer timer;
    zarvi::bench::StallMeter meter;
    timer.start();
    const QList<zarvi::ImageModelPtr> added = workspace._processFilePaths(g->paths);
    QEventLoop loop;
    const auto finished = [&] {
        for (const zarvi::ImageModelPtr& image : added) {
            if (image->stripThumbStatus == zarvi::AddonStripThumbStatus::pending)
                return false;
        }
        return true;
    };
    QObject::connect(&workspace.workspaceImages, &zarvi::ObservableBase::changed, &loop, [&] {
        if (finished())
            loop.quit();
    });
    if (!finished())
        loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    g_importStalls.push_back(meter.longestMs());
    g_idleStalls.push_back(zarvi::bench::idleStallMs(500));
    for (const zarvi::ImageModelPtr& image : added) {
        if (image->stripThumbStatus != zarvi::AddonStripThumbStatus::ready)
            state.SkipWithError("a thumbnail failed");
    }
    return seconds;
}

// Four vipsthumbnail processes, each on a quarter of the files: as many
// pictures at a time as the workspace makes.
double vips(benchmark::State& state)
{
    constexpr int kProcesses = 4;
    QTemporaryDir output;
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    for (int p = 0; p < kProcesses; ++p) {
        QStringList arguments{QStringLiteral("--size"), QStringLiteral("300"), QStringLiteral("-o"),
                              QDir(output.path()).filePath(QStringLiteral("%s.png"))};
        for (int i = p; i < g->paths.size(); i += kProcesses)
            arguments.append(g->paths.at(i));
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("vipsthumbnail"), arguments);
        processes.push_back(std::move(process));
    }
    for (auto& process : processes) {
        if (!process->waitForFinished(-1) || process->exitCode() != 0)
            state.SkipWithError("vipsthumbnail failed");
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (QDir(output.path()).entryList(QDir::Files).size() != g->count)
        state.SkipWithError("vipsthumbnail made fewer thumbnails");
    return seconds;
}

void BM_ImportStripThumbnails(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty()) {
        state.SkipWithError("vipsthumbnail is missing (libvips-tools)");
        return;
    }
    const auto result = zarvi::bench::runPair(
        state, [&] { return vips(state); }, [&] { return ours(state); });
    // Four thumbnails at a time from scaled decodes: no slower than four
    // vipsthumbnail processes.
    zarvi::bench::reportRatio(state, "import_strip_thumbnails", result, 1.0);
    // The import of all of them never holds the UI thread beyond a frame:
    // the worst round counts, as one stall is already a dropped frame.
    zarvi::bench::reportLimit(state, "import_ui_stall", *std::max_element(g_importStalls.begin(), g_importStalls.end()),
                              *std::max_element(g_idleStalls.begin(), g_idleStalls.end()), 16.0);
}

} // namespace

BENCHMARK(BM_ImportStripThumbnails)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The previews go into a folder of this run.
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
