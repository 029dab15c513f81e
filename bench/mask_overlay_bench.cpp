// The mask overlay over a 24-megapixel picture (6000×4000, 3 segments with
// their 1920-pixel previews, 10 regions, 50 strokes) drawn 960×640 on the
// canvas, each pair in the same run, in turn in every round:
// - one stroke point added (the tinted layer made again at display size)
//   against drawing the same paths directly with QPainter at the display
//   size;
// - a cursor move (the kept layer drawn, the brush cursor at a new place,
//   in the cursor's old and new bounds) against the plain way to draw the
//   same frame: one QPainter pass over a display-size pixmap of the same
//   mask, made once, and the cursor's two ellipses, in the same bounds.
// The ratios are what to watch.
#include "bench/bench_pair.h"
#include "features/workspace/canvas/mask_painters.h"
#include "utils/image/z_image_utils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace zarvi;

const QSizeF kNatural(6000, 4000);
const QSizeF kCanvas(1000, 640);

template <class Fn>
double seconds(Fn&& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Fixture {
    RemoveObjectMaskPainter::Layers layers;
    Fixture()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.05, 0.95);
        for (int i = 0; i < 3; ++i) {
            QImage preview(1920, 1280, QImage::Format_ARGB32_Premultiplied);
            preview.fill(Qt::transparent);
            QPainter p(&preview);
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(unit(random) * 1920, unit(random) * 1280), 200, 150);
            p.end();
            layers.segments.append(MaskSegment(6000, 4000, QByteArray(), {3000, 2000}, preview));
        }
        // Regions and strokes as a hand makes them: local outlines, strokes
        // of small steps.
        std::uniform_real_distribution<double> step(-0.004, 0.004);
        for (int i = 0; i < 10; ++i) {
            const MaskStrokePoint centre{unit(random), unit(random)};
            QList<MaskStrokePoint> points;
            for (int k = 0; k < 24; ++k) {
                const double a = k * 2 * M_PI / 24;
                points.append({std::clamp(centre.x + 0.05 * std::cos(a), 0.0, 1.0),
                               std::clamp(centre.y + 0.07 * std::sin(a), 0.0, 1.0)});
            }
            layers.regions.append(MaskRegion(MaskRegionKind::lasso, points, i % 4 == 3));
        }
        for (int i = 0; i < 50; ++i) {
            MaskStroke s;
            s.radius = 0.01;
            s.isEraser = i % 7 == 6;
            MaskStrokePoint at{unit(random), unit(random)};
            for (int k = 0; k < 60; ++k) {
                s.points.append(at);
                at = {std::clamp(at.x + step(random), 0.0, 1.0), std::clamp(at.y + step(random), 0.0, 1.0)};
            }
            layers.strokes.append(s);
        }
    }
};
Fixture* g = nullptr;

RemoveObjectMaskCoordinateMapper mapper()
{
    return RemoveObjectMaskCoordinateMapper(kCanvas, kNatural);
}

// The same paths straight onto the canvas at display size, untinted.
void drawDirect(QImage& target)
{
    const QRectF rect = *mapper().renderedImageRect();
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect);
    for (const MaskSegment& s : g->layers.segments)
        p.drawImage(rect, *s.previewImage());
    p.translate(rect.topLeft());
    p.scale(rect.width() / kNatural.width(), rect.height() / kNatural.height());
    ZImageUtils::paintMaskRegionsAndStrokes(p, kNatural, g->layers.regions, g->layers.strokes, QColor(240, 68, 55));
}

void BM_StrokePointAdded(benchmark::State& state)
{
    QImage ours(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    QImage baseline(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    RemoveObjectMaskPainter painter;
    quint64 revision = 1;
    const auto result = zarvi::bench::runPair(
        state, [&] { return seconds([&] { drawDirect(baseline); }); },
        [&] {
            g->layers.strokes.last().points.append({0.5, 0.5});
            ++revision;
            return seconds([&] {
                QPainter p(&ours);
                painter.paint(p, mapper(), g->layers, revision, 1);
            });
        });
    zarvi::bench::reportRatio(state, "mask_stroke_point_24mp", result, 0);
}

void BM_CursorMove(benchmark::State& state)
{
    QImage ours(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    QImage baseline(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    RemoveObjectMaskPainter kept;
    {
        QPainter p(&ours);
        kept.paint(p, mapper(), g->layers, 1, 1);
    }
    // The plain side's pixmap: the same mask at display size, made once as
    // it would be when the mask changed.
    QImage mask(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        RemoveObjectMaskPainter once;
        QPainter p(&mask);
        once.paint(p, mapper(), g->layers, 1, 1);
    }
    const QPixmap maskPixmap = QPixmap::fromImage(mask);
    qreal x = 100;
    auto cursorClip = [](qreal at) {
        return mask_paint::brushCursorBounds(QPointF(at, 300), 64)
            .united(mask_paint::brushCursorBounds(QPointF(at - 3, 300), 64));
    };
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                QPainter p(&baseline);
                p.setClipRect(cursorClip(x));
                p.drawPixmap(0, 0, maskPixmap);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(255, 255, 255, 140));
                p.drawEllipse(QPointF(x, 300), 32, 32);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(QColor(255, 255, 255, 168), 1));
                p.drawEllipse(QPointF(x, 300), 32, 32);
            });
        },
        [&] {
            x += 3;
            return seconds([&] {
                QPainter p(&ours);
                p.setClipRect(cursorClip(x));
                kept.paint(p, mapper(), g->layers, 1, 1);
                mask_paint::brushCursor(p, QPointF(x, 300), 64, false);
            });
        });
    if (kept.layerBuilds() != 1)
        state.SkipWithError("the kept layer was made again");
    zarvi::bench::reportRatio(state, "mask_cursor_move_24mp", result, 0);
}

} // namespace

BENCHMARK(BM_StrokePointAdded)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorMove)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Fixture fixture;
    g = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
