// The cache accounting's walks against the plain standard-library walks of
// the same trees, in the same run: measuring 20,000 files (skipping links,
// checking each extension against the exclusion list) against a
// recursive_directory_iterator that sums sizes like `du`, and the clean-up
// pass (a boundary check per file, empty folders removed afterwards)
// against std::filesystem::remove_all of an identical copy.
#include "bench/bench_pair.h"
#include "utils/storage/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr int kMeasureFiles = 20'000;
constexpr int kClearFiles = 5'000;
constexpr int kFolders = 100;

// Spreads the files evenly over the folders, two in three inside "inner" and one in ten as json,
// with sizes from 64 to 575 bytes. File 12, for example, goes directly into d12 as a png of 76
// bytes.
void makeTree(const QString& root, int files)
{
    for (int f = 0; f < kFolders; ++f)
        QDir().mkpath(QStringLiteral("%1/d%2/inner").arg(root).arg(f));
    for (int i = 0; i < files; ++i) {
        QFile file(QStringLiteral("%1/d%2/%3/f%4.%5")
                       .arg(root)
                       .arg(i % kFolders)
                       .arg(i % 3 ? QStringLiteral("inner") : QString())
                       .arg(i)
                       .arg(i % 10 ? QStringLiteral("png") : QStringLiteral("json")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(64 + i % 512, 'x'));
    }
}

// Seconds spent in work alone; callers keep their set-up outside it.
double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// Collects what the walks return, and main's exit code depends on it, so the compiler cannot drop
// a walk as unused.
qint64 g_sink = 0;

// Both sides only read the tree, so one tree built before the rounds serves them all.
void BM_MeasureCacheFolder(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("cache"));
    makeTree(root, kMeasureFiles);
    zarvi::CacheWalkOptions options;
    options.excludedExtensions = zarvi::CacheFilePolicy::excludedExtensions();
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state,
        [&] {
            return timed([&] {
                std::uintmax_t total = 0;
                // The baseline counts every regular file, with no exclusion list, so the two
                // totals need not be equal.
                for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root.toStdString()))
                    if (entry.is_regular_file())
                        total += entry.file_size();
                g_sink += qint64(total);
            });
        },
        [&] { return timed([&] { g_sink += zarvi::measureCacheFolder(root, options); }); });
    zarvi::bench::reportRatio(state, "cache_measure_20000_files", result, 0);
}

// Each measurement destroys its tree, so each gets a fresh copy, made before the clock starts. Six
// rounds of two sides use copy0 to copy11.
void BM_ClearCacheFolder(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    makeTree(source, kClearFiles);
    zarvi::CacheWalkOptions options;
    int round = 0;
    auto copy = [&] {
        const QString target = dir.filePath(QStringLiteral("copy%1").arg(round++));
        fs::copy(source.toStdString(), target.toStdString(), fs::copy_options::recursive);
        return target;
    };
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state,
        [&] {
            const QString target = copy();
            return timed([&] { fs::remove_all(target.toStdString()); });
        },
        [&] {
            const QString target = copy();
            const double seconds = timed([&] { g_sink += zarvi::deleteCacheFiles(target, options).files; });
            // Removes whatever the clean-up left of the copy, outside the measured time, so that
            // leftovers do not pile up over the rounds.
            fs::remove_all(target.toStdString());
            return seconds;
        });
    zarvi::bench::reportRatio(state, "cache_clear_5000_files", result, 0);
}

} // namespace

// An even number of rounds lets each side go first equally often, as runPair alternates the order:
// five times each here, three times each below.
BENCHMARK(BM_MeasureCacheFolder)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearCacheFolder)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Reads g_sink so that its sums count as used; file sizes add up to a non-negative total,
    // which exits with 0.
    return g_sink < 0 ? 1 : 0;
}
