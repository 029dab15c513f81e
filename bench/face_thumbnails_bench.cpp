// Twelve face pictures of the face-swap form cut from one 4-megapixel
// upload preview (one decode, each face cut and scaled to the size shown,
// PNG out) against OpenCV reading the file, cutting the twelve regions,
// scaling each to the same size (INTER_AREA) and encoding it as PNG, in the
// same run.
#include "bench/bench_pair.h"
#include "utils/image/face_thumbnails.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kFaces = 12;
constexpr int kSide = 88; // 44 px at a pixel ratio of 2

struct Fixture {
    QTemporaryDir folder;
    QString path;
    QList<QList<double>> boxes;
    Fixture()
    {
        // 2448 × 1632: about 4 MP, with a row of coloured faces.
        QImage image(2448, 1632, QImage::Format_RGB32);
        image.fill(QColor(50, 60, 80));
        QPainter painter(&image);
        for (int i = 0; i < kFaces; ++i) {
            const int x = 40 + (i % 6) * 400;
            const int y = 100 + (i / 6) * 760;
            painter.setBrush(QColor::fromHsv(i * 30, 180, 220));
            painter.drawEllipse(x, y, 260, 340);
            boxes.append({double(x), double(y), double(x + 260), double(y + 340)});
        }
        painter.end();
        path = folder.filePath(QStringLiteral("preview.png"));
        image.save(path, "PNG");
    }
};

Fixture* g = nullptr;

template <class Fn>
double seconds(Fn&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_FaceThumbnails(benchmark::State& state)
{
    const std::string file = g->path.toStdString();
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                const cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
                for (const QList<double>& face : g->boxes) {
                    const cv::Rect r{int(face[0]), int(face[1]), int(face[2] - face[0]), int(face[3] - face[1])};
                    const double scale = double(kSide) / std::max(r.width, r.height);
                    cv::Mat scaled;
                    cv::resize(image(r), scaled,
                               cv::Size(std::max(1, int(std::lround(r.width * scale))),
                                        std::max(1, int(std::lround(r.height * scale)))),
                               0, 0, cv::INTER_AREA);
                    std::vector<uchar> png;
                    cv::imencode(".png", scaled, png);
                    benchmark::DoNotOptimize(png.data());
                }
            });
        },
        [&] {
            return seconds([&] {
                const auto cut = zarvi::face_thumbnails::cutScaled(g->path, g->boxes, kSide);
                if (cut.size() != kFaces)
                    state.SkipWithError("thumbnails missing");
            });
        });
    zarvi::bench::reportRatio(state, "face_thumbnails_12", result, 0);
}

} // namespace

BENCHMARK(BM_FaceThumbnails)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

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
