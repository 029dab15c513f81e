// Loading a list of 2,000 saved images through the saved-images holder
// (the store's lists read, each file checked and stat'ed off the UI
// thread, the list sorted and published) against the same files stat'ed
// directly with QFileInfo, in the same run.
#include "bench/bench_pair.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/preferences/saved_images_controller.h"
#include "utils/storage/key_value_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

namespace {

constexpr int kImages = 2'000;

qint64 g_sink = 0;

void BM_LoadSavedImages(benchmark::State& state)
{
    QTemporaryDir dir;
    zarvi::KeyValueStore store;
    store.open(dir.path());
    zarvi::SavedAddonImagesStore::setStore(&store);
    zarvi::SavedImagesMeter::setStore(&store);
    zarvi::SavedImagesController::setDocumentsFolder(dir.filePath(QStringLiteral("documents")));
    QStringList paths;
    QJsonArray list;
    for (int i = 0; i < kImages; ++i) {
        const QString path = dir.filePath(QStringLiteral("saved/%1/image_%2.png").arg(i % 20).arg(i));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(256 + i % 1024, 'x'));
        paths.append(path);
        list.append(QJsonObject{{QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {QStringLiteral("fileName"), QString()},
                                {QStringLiteral("originalFileName"), QStringLiteral("Image %1.png").arg(i)},
                                {QStringLiteral("fullPath"), path},
                                {QStringLiteral("originalFullPath"), QString()},
                                {QStringLiteral("imageUrl"), QJsonValue::Null},
                                {QStringLiteral("imageEditedUrl"), QString()},
                                {QStringLiteral("fileId"), QJsonValue::Null},
                                {QStringLiteral("savedAt"), double(QDateTime::currentMSecsSinceEpoch())}});
    }
    store.write(QStringLiteral("saved_addon_images_global_addon_images"), list);
    const zarvi::bench::PairResult result = zarvi::bench::runPair(
        state,
        [&] {
            QElapsedTimer timer;
            timer.start();
            qint64 total = 0;
            for (const QString& path : std::as_const(paths)) {
                const QFileInfo info(path);
                if (info.isFile() && info.size() > 0)
                    total += info.size();
            }
            g_sink += total;
            return timer.nsecsElapsed() / 1e9;
        },
        [&] {
            // A fresh holder and store cache: the whole load each round.
            zarvi::SavedAddonImagesStore::resetCache();
            zarvi::SavedImagesController images;
            QElapsedTimer timer;
            timer.start();
            bool done = false;
            auto load = [](zarvi::SavedImagesController* holder, bool* finished) -> QCoro::Task<> {
                auto loading = holder->loadSavedImages();
                co_await loading;
                *finished = true;
            }(&images, &done);
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double seconds = timer.nsecsElapsed() / 1e9;
            g_sink += images.totalUsedBytes();
            return seconds;
        });
    zarvi::bench::reportRatio(state, "saved_images_load_2000", result, 0);
    zarvi::SavedImagesController::setDocumentsFolder(std::nullopt);
    zarvi::SavedImagesMeter::setStore(nullptr);
    zarvi::SavedAddonImagesStore::setStore(nullptr);
}

} // namespace

BENCHMARK(BM_LoadSavedImages)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_sink < 0 ? 1 : 0;
}
