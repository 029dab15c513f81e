// One frame of the workspace canvas while a picture is processed: a
// 24-megapixel picture (6000×4000) fitted in a 1000×640 canvas, shown from
// its display-size pixmap, with the processing overlay's sweep over it, as
// the canvas draws it (the overlay's own frame of the rectangle, its kept
// blurred leading edge, drawn over the picture at the overlay's opacity),
// against the plain way to draw the same frame: one QPainter pass over the
// same pixmap with the sweep's gradients and a gradient band for the leading
// edge. 20 frames a round, the beam at a different place in each. The ratio
// is what to watch.
#include "bench/bench_pair.h"
#include "core/service_container.h"
#include "features/workspace/canvas/canvas_geometry.h"
#include "features/workspace/canvas/radar_scan_overlay.h"
#include "features/services/loading_messages/loading_message_service.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

using namespace zarvi;

constexpr int kFrames = 20;
const QSize kCanvas(1000, 640);

QRectF fittedRect()
{
    return layoutBoxForReference(QSizeF(6000, 4000), QSizeF(kCanvas), CanvasAlignment::center).rect();
}

template <class Fn>
double seconds(Fn&& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The picture at display size, made once as the canvas makes it.
QPixmap displayPixmap()
{
    QImage picture(6000, 4000, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 6000, 4000);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(220, 170, 90));
    p.fillRect(picture.rect(), sky);
    p.end();
    return QPixmap::fromImage(
        picture.scaled(fittedRect().size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// The plain frame: the pixmap, then the sweep's layers straight over it at
// the overlay's opacity, the leading edge a band of a horizontal gradient.
void plainFrame(QPainter& p, const QPixmap& picture, const QRectF& rect, qreal sweep)
{
    p.drawPixmap(rect, picture, QRectF(picture.rect()));
    p.setOpacity(RadarScanOverlay::kOpacity);
    p.fillRect(rect, RadarSweepPainter::kNavy);
    const qreal x = rect.left() + RadarSweepPainter::beamX(sweep, rect.width());
    QLinearGradient glow(rect.left(), 0, rect.right(), 0);
    glow.setStops(RadarSweepPainter::glowStops(sweep));
    p.fillRect(rect, glow);
    const qreal strip = RadarSweepPainter::kHighlightShare * rect.width();
    QLinearGradient light(x - strip, 0, x, 0);
    light.setColorAt(0, withAlpha(Qt::white, 0));
    light.setColorAt(1, withAlpha(Qt::white, 0.16));
    p.fillRect(QRectF(x - strip, rect.top(), strip, rect.height()), light);
    for (const qreal half : {3 * RadarSweepPainter::kWideSigma, 3 * RadarSweepPainter::kNarrowSigma}) {
        QLinearGradient edge(x - half, 0, x + half, 0);
        edge.setColorAt(0, withAlpha(RadarSweepPainter::kCyan, 0));
        edge.setColorAt(0.5, withAlpha(RadarSweepPainter::kCyan, 0.8));
        edge.setColorAt(1, withAlpha(RadarSweepPainter::kCyan, 0));
        p.fillRect(QRectF(x - half, rect.top(), 2 * half, rect.height()), edge);
    }
    p.setOpacity(1);
}

void BM_SweepFrame(benchmark::State& state)
{
    const QPixmap picture = displayPixmap();
    const QRectF rect = fittedRect();
    QImage ours(kCanvas, QImage::Format_ARGB32_Premultiplied);
    QImage baseline(kCanvas, QImage::Format_ARGB32_Premultiplied);
    ServiceContainer container;
    LoadingMessageService messages(container); // no messages: the sweep alone
    RadarScanOverlay overlay(QStringLiteral("bench"), std::nullopt, messages);
    {
        QPainter first(&ours); // the overlay's lines and frame are made before the rounds
        overlay.paint(first, rect);
    }
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                for (int i = 0; i < kFrames; ++i) {
                    QPainter p(&baseline);
                    plainFrame(p, picture, rect, (i + 0.5) / kFrames);
                }
                benchmark::DoNotOptimize(baseline.constBits());
            });
        },
        [&] {
            return seconds([&] {
                for (int i = 0; i < kFrames; ++i) {
                    QPainter p(&ours);
                    p.drawPixmap(rect, picture, QRectF(picture.rect()));
                    overlay.paint(p, rect);
                }
                benchmark::DoNotOptimize(ours.constBits());
            });
        });
    if (overlay.sweepPainter().edgeRenders() != 1)
        state.SkipWithError("the overlay blurred its leading edge again");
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
