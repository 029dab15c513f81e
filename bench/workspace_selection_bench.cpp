// The workspace's selection operations on 2,000 images: select-all, a
// shift range over the whole strip and deleting 1,000 of them, each
// against a baseline measured in the same run: as many hash lookups as the
// operation makes busy tests (or uuid tests) plus one filter of the list.
// Each pair is measured interleaved, round after round; the ratios are what
// to watch: they stay small only while the operations remain linear.
#include "bench/bench_pair.h"
#include "core/service_container.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/addon_detail_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

namespace {

constexpr int kImages = 2000;
constexpr int kDeleted = 1000;

class HashQueue final : public zarvi::ApplyQueueImageState {
public:
    bool isImageBusyForNewApply(const QString& uuid) const override { return busy.contains(uuid); }
    int queuedItemCount() const override { return int(busy.size()); }
    void removeQueuedItemByUuid(const QString& uuid) override { busy.remove(uuid); }
    QSet<QString> busy;
};

QList<zarvi::ImageModelPtr> makeImages()
{
    QList<zarvi::ImageModelPtr> images;
    for (int i = 0; i < kImages; ++i)
        images.append(
            zarvi::ImageModel::create(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'))));
    return images;
}

struct Fixture {
    Fixture()
    {
        zarvi::AddonDetailController::setModifierSource([this] { return modifiers; });
        queue = new HashQueue;
        zarvi::ServiceContainer::instance().put<zarvi::ApplyQueueImageState>(queue, true);
        holder = zarvi::ServiceContainer::instance().put(
            new zarvi::AddonDetailController(zarvi::ServiceContainer::instance()), true);
        images = makeImages();
        // Every tenth image is busy.
        for (int i = 0; i < kImages; i += 10)
            queue->busy.insert(images.at(i)->uuid);
    }
    ~Fixture() { zarvi::ServiceContainer::instance().clear(); }

    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    HashQueue* queue = nullptr;
    zarvi::AddonDetailController* holder = nullptr;
    QList<zarvi::ImageModelPtr> images;
};

Fixture* g_fixture = nullptr;

// As many hash lookups as a pass of busy tests over the strip, and one
// filter of the list.
double hashLookupsAndFilter()
{
    const auto& images = g_fixture->images;
    const QSet<QString>& busy = g_fixture->queue->busy;
    QElapsedTimer timer;
    timer.start();
    int hits = 0;
    for (const auto& image : images)
        hits += busy.contains(image->uuid.trimmed()) ? 1 : 0;
    QList<zarvi::ImageModelPtr> kept;
    for (const auto& image : images)
        if (!busy.contains(image->uuid))
            kept.append(image);
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(kept.size());
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_SelectAll(benchmark::State& state)
{
    auto& f = *g_fixture;
    f.holder->workspaceImages.assign(f.images);
    const auto result = zarvi::bench::runPair(state, hashLookupsAndFilter, [&] {
        f.holder->selectedImages.clear();
        QElapsedTimer timer;
        timer.start();
        f.holder->onSelectAll();
        return double(timer.nsecsElapsed()) / 1e9;
    });
    if (f.holder->selectedImages.size() != kImages - kImages / 10)
        state.SkipWithError("unexpected selection");
    zarvi::bench::reportRatio(state, "workspace_select_all", result, 0);
}

void BM_ShiftRangeOverTheStrip(benchmark::State& state)
{
    auto& f = *g_fixture;
    f.holder->workspaceImages.assign(f.images);
    const auto result = zarvi::bench::runPair(state, hashLookupsAndFilter, [&] {
        f.modifiers = Qt::NoModifier;
        f.holder->onImageTap(f.images.at(1));
        f.modifiers = Qt::ShiftModifier;
        QElapsedTimer timer;
        timer.start();
        f.holder->onImageTap(f.images.at(kImages - 1));
        return double(timer.nsecsElapsed()) / 1e9;
    });
    f.modifiers = Qt::NoModifier;
    if (f.holder->selectedImages.size() < kImages - kImages / 10 - 1)
        state.SkipWithError("unexpected range");
    zarvi::bench::reportRatio(state, "workspace_shift_range", result, 0);
}

void BM_DeleteHalfOfTheStrip(benchmark::State& state)
{
    auto& f = *g_fixture;
    QList<zarvi::ImageModelPtr> doomed;
    for (int i = 0; i < kImages; i += 2)
        doomed.append(f.images.at(i));
    const QSet<QString> busyBefore = f.queue->busy;
    // Both sides start from the strip as it was, put back outside the time.
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            f.queue->busy = busyBefore;
            return hashLookupsAndFilter();
        },
        [&] {
            f.queue->busy = busyBefore;
            f.holder->workspaceImages.assign(f.images);
            f.holder->selectedImages.assign(f.images.mid(0, kImages / 4));
            f.holder->viewingImage.set(f.images.at(kImages / 2));
            QElapsedTimer timer;
            timer.start();
            f.holder->deleteImages(doomed);
            return double(timer.nsecsElapsed()) / 1e9;
        });
    if (f.holder->workspaceImages.size() != kImages - kDeleted)
        state.SkipWithError("unexpected workspace size");
    f.queue->busy = busyBefore;
    zarvi::bench::reportRatio(state, "workspace_delete_half", result, 1.5);
}

} // namespace

BENCHMARK(BM_SelectAll)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShiftRangeOverTheStrip)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteHalfOfTheStrip)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Fixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture = nullptr;
    return 0;
}
