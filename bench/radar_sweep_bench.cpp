// One frame of the processing overlay's sweep over the fitted rectangle of
// a 24-megapixel picture (6000×4000 in a 1000×640 canvas), against the same
// frame with its leading edge blurred anew with cv::GaussianBlur, as a
// frame that did not keep its blurred lines would. 20 frames a round, the
// beam at a different place in each. The ratio is what to watch.
#include "bench/bench_pair.h"
#include "features/workspace/canvas/canvas_geometry.h"
#include "features/workspace/canvas/radar_scan_overlay.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

using namespace zarvi;

constexpr int kFrames = 20;

QRectF fittedRect()
{
    return layoutBoxForReference(QSizeF(6000, 4000), QSizeF(1000, 640), CanvasAlignment::center).rect();
}

template <class Fn>
double seconds(Fn&& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e9;
}

void frames(QImage& target, const std::function<RadarSweepPainter&()>& painterFor)
{
    const QRectF rect = fittedRect();
    for (int i = 0; i < kFrames; ++i) {
        QPainter p(&target);
        painterFor().paint(p, rect, (i + 0.5) / kFrames, 1);
    }
    benchmark::DoNotOptimize(target.constBits());
}

void BM_SweepFrame(benchmark::State& state)
{
    QImage ours(1000, 640, QImage::Format_ARGB32_Premultiplied);
    QImage baseline(1000, 640, QImage::Format_ARGB32_Premultiplied);
    RadarSweepPainter kept;
    {
        QPainter first(&ours); // the lines are made before the rounds
        kept.paint(first, fittedRect(), 0, 1);
    }
    std::unique_ptr<RadarSweepPainter> fresh;
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                frames(baseline, [&]() -> RadarSweepPainter& {
                    fresh = std::make_unique<RadarSweepPainter>(); // blurs its lines again
                    return *fresh;
                });
            });
        },
        [&] { return seconds([&] { frames(ours, [&]() -> RadarSweepPainter& { return kept; }); }); });
    if (kept.edgeRenders() != 1)
        state.SkipWithError("the kept painter blurred again");
    zarvi::bench::reportRatio(state, "radar_sweep_frame_24mp", result, 0);
}

} // namespace

BENCHMARK(BM_SweepFrame)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
