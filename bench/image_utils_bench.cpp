// The image utilities on a 24-megapixel photo against the same work done
// directly with OpenCV in the same run: the upload-size preview, the cover
// crop, a four-face feathered merge and four face crops; and the header
// reader against QImageReader::size (OpenCV has no header-only read). Each
// pair is measured interleaved, round after round; the ratios are what to
// watch.
#include "bench/bench_pair.h"
#include "utils/image/z_image_utils.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using zarvi::ZImageUtils;

// Encodes in memory and returns the finished file's bytes; a quality of -1 leaves the choice to
// Qt's default for the format.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Built once in main and shared by the benchmarks through g, so making the inputs stays outside
// the measured times. The photo exists both as a file and as bytes, since some utilities take a
// path and others take encoded data.
struct Fixture {
    Fixture()
    {
        // A 6000 × 4000 photo-like picture: gradients with texture.
        QImage photo(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            // RGB32 keeps each pixel in one 32-bit word, which is what qRgb returns, so a row can
            // be filled word by word.
            auto* line = reinterpret_cast<quint32*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                // The ramp plus texture can pass 255, and the mask wraps it: at x = 5999, y = 0 it
                // is 254 + 15 = 269, stored as 13.
                const int r = (x * 255 / photo.width() + ((x ^ y) & 15)) & 0xFF;
                const int g = (y * 255 / photo.height() + ((x * 7 + y * 3) & 31)) & 0xFF;
                const int b = ((x + y) / 40 * 13) & 0xFF;
                line[x] = qRgb(r, g, b);
            }
        }
        source = QDir(dir.path()).filePath("photo.jpg");
        photo.save(source, "JPG", 90);
        QFile file(source);
        file.open(QIODevice::ReadOnly);
        sourceBytes = file.readAll();
        // RGB32 has no alpha, so the overlays are fully opaque and their soft edge comes from the
        // merge alone.
        QImage face(512, 512, QImage::Format_RGB32);
        face.fill(QColor(200, 150, 120));
        for (int i = 0; i < 4; ++i) {
            overlays.append(encode(face, "PNG"));
            // Left, top, right, bottom in photo pixels. Each box is 600 × 600 and the last ends at
            // x = 5000, so the boxes lie inside the photo and do not overlap.
            boxes.append({500.0 + i * 1300, 1000, 1100.0 + i * 1300, 1600});
            zarvi::CropPartEntity crop;
            crop.type = "face";
            crop.position = {100.0 + i * 550, 300, 400.0 + i * 550, 600}; // upload-size pixels
            crops.append(crop);
        }
        // On Unix QDir::tempPath() follows TMPDIR, so temporary files made under it land in this
        // folder and go when the fixture does.
        qputenv("TMPDIR", dir.path().toLocal8Bit());
    }
    QString out(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    QString source;
    QByteArray sourceBytes;
    QList<QByteArray> overlays;
    QList<QList<double>> boxes;
    QList<zarvi::CropPartEntity> crops;
};

// Not owned: it points at the fixture on main's stack and is set only while the benchmarks run.
Fixture* g = nullptr;

void writeBytes(const std::string& path, const std::vector<uchar>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uchar> png(const cv::Mat& image)
{
    std::vector<uchar> bytes;
    // Level 1 favours speed over file size in PNG's compression.
    cv::imencode(".png", image, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1});
    return bytes;
}

// The seconds one run of `body` takes.
template <class Body>
double seconds(Body body)
{
    QElapsedTimer timer;
    timer.start();
    // Whatever the body creates is also destroyed inside this call, so freeing its images counts
    // towards the time.
    body();
    return double(timer.nsecsElapsed()) / 1e9;
}

// ---- upload-size preview: 6000 × 4000 → 2496 × 1664 PNG
void BM_UploadPreview(benchmark::State& state)
{
    const std::string out = g->out("direct_upload.png").toStdString();
    // The direct work goes first and the utility second. Each body returns its own seconds, so
    // work outside the inner lambda is not timed.
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                const cv::Mat image = cv::imread(g->source.toStdString(), cv::IMREAD_COLOR);
                cv::Mat resized;
                // INTER_AREA averages the source pixels under each target pixel, about 2.4 × 2.4
                // of them here, which avoids aliasing when shrinking.
                cv::resize(image, resized, cv::Size(2496, 1664), 0, 0, cv::INTER_AREA);
                writeBytes(out, png(resized));
            });
        },
        [&] {
            return seconds([&] {
                const auto path =
                    QCoro::waitFor(ZImageUtils::createPreviewFileIfNeeded("bench", 2560, g->source, "bench", 2));
                if (!path)
                    state.SkipWithError("no preview");
                else
                    QFile::remove(*path); // made again next time
            });
        });
    zarvi::bench::reportRatio(state, "image_upload_preview", result, 0);
}

// ---- cover crop to 1:1 at native size: 4000 × 4000 PNG
void BM_CoverCrop(benchmark::State& state)
{
    const std::string directOut = g->out("direct_cover.png").toStdString();
    const QString out = g->out("cover.png");
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                const cv::Mat image = cv::imread(g->source.toStdString(), cv::IMREAD_COLOR);
                // The 4000-wide square is centred: (6000 - 4000) / 2 = 1000 on the left. Indexing
                // with a Rect gives a view, so no pixels are copied before encoding.
                writeBytes(directOut, png(image(cv::Rect(1000, 0, 4000, 4000))));
            });
        },
        [&] {
            return seconds([&] {
                if (!QCoro::waitFor(ZImageUtils::cropCoverToAspectAtNativeSize(g->source, out, 1, 1)))
                    state.SkipWithError("no cover crop");
            });
        });
    zarvi::bench::reportRatio(state, "image_cover_crop", result, 0);
}

// ---- four feathered faces merged into the photo, PNG bytes out
void BM_FourFaceMerge(benchmark::State& state)
{
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                // The Mat only wraps the encoded bytes without copying them, so the byte array has
                // to outlive the decode.
                cv::Mat base = cv::imdecode(cv::Mat(1, int(g->sourceBytes.size()), CV_8U, g->sourceBytes.data()),
                                            cv::IMREAD_COLOR);
                cv::cvtColor(base, base, cv::COLOR_BGR2BGRA);
                for (int i = 0; i < 4; ++i) {
                    // A reference, because calling data() on a shared copy would detach it and
                    // duplicate the bytes.
                    QByteArray& bytes = g->overlays[i];
                    cv::Mat overlay =
                        cv::imdecode(cv::Mat(1, int(bytes.size()), CV_8U, bytes.data()), cv::IMREAD_UNCHANGED);
                    // An opaque PNG decodes to three channels, while the alpha extraction below
                    // needs a fourth.
                    if (overlay.channels() == 3)
                        cv::cvtColor(overlay, overlay, cv::COLOR_BGR2BGRA);
                    cv::Mat alpha, mask;
                    cv::extractChannel(overlay, alpha, 3);
                    // Keeps only nearly opaque pixels: 11 × 255 - 2550 = 255, alpha 240 gives 90,
                    // and 231 or less saturates to 0.
                    alpha.convertTo(mask, CV_8U, 11, -2550);
                    // The constant border counts everything outside as 0, so even a fully opaque
                    // overlay fades at its edges. The empty size lets OpenCV derive the kernel
                    // from the sigma of 6.
                    cv::GaussianBlur(mask, mask, cv::Size(0, 0), 6, 6, cv::BORDER_CONSTANT);
                    cv::Mat mask4, feathered;
                    cv::merge(std::vector<cv::Mat>{mask, mask, mask, mask}, mask4);
                    // Scaling colour and alpha together gives premultiplied pixels: at mask 128 a
                    // colour of 200 becomes about 100.
                    cv::multiply(overlay, mask4, feathered, 1.0 / 255.0);
                    const QList<double>& box = g->boxes[i];
                    const cv::Rect dest{int(box[0]), int(box[1]), int(box[2] - box[0]), int(box[3] - box[1])};
                    cv::Mat layer;
                    // Resizing after the blur stretches the feather too: 512 to 600 pixels turns a
                    // sigma of 6 into about 7.
                    cv::resize(feathered, layer, dest.size(), 0, 0, cv::INTER_LINEAR);
                    cv::Mat f, d, a;
                    layer.convertTo(f, CV_32F);
                    base(dest).convertTo(d, CV_32F);
                    cv::Mat keep;
                    cv::extractChannel(f, a, 3);
                    a = 1.0 - a / 255.0;
                    cv::merge(std::vector<cv::Mat>{a, a, a, a}, keep);
                    // Source-over for premultiplied colour: with alpha 128, overlay 100 and photo
                    // 50, the result is 100 + 50 × 0.498, about 125.
                    cv::Mat result = f + d.mul(keep);
                    // The view already has the right size and type, so the result is written
                    // straight into the photo and the next face blends onto it.
                    result.convertTo(base(dest), CV_8U);
                }
                cv::Mat bgr;
                cv::cvtColor(base, bgr, cv::COLOR_BGRA2BGR);
                benchmark::DoNotOptimize(png(bgr));
            });
        },
        [&] {
            return seconds([&] {
                const QByteArray out = QCoro::waitFor(
                    ZImageUtils::mergeMultipleOverlaysWithFeather(g->sourceBytes, g->boxes, g->overlays));
                benchmark::DoNotOptimize(out.size());
            });
        });
    zarvi::bench::reportRatio(state, "image_four_face_merge", result, 0);
}

// ---- four face crops of one decode, PNG bytes out
void BM_FaceCrops(benchmark::State& state)
{
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                const cv::Mat image = cv::imdecode(cv::Mat(1, int(g->sourceBytes.size()), CV_8U, g->sourceBytes.data()),
                                                   cv::IMREAD_COLOR);
                // The crops' boxes are in upload-size pixels (2496 × 1664 for this photo).
                const double scale = 6000.0 / 2496.0;
                for (const zarvi::CropPartEntity& crop : g->crops) {
                    // Corners become an origin and a size, truncated to whole pixels: the first
                    // crop's 100, 300 and width 300 become 240, 721 and 721.
                    const cv::Rect r(int(crop.position[0] * scale), int(crop.position[1] * scale),
                                     int((crop.position[2] - crop.position[0]) * scale),
                                     int((crop.position[3] - crop.position[1]) * scale));
                    benchmark::DoNotOptimize(png(image(r)));
                }
            });
        },
        [&] {
            return seconds([&] {
                const auto crops = QCoro::waitFor(ZImageUtils::cropPartFromPosition(g->sourceBytes, g->crops));
                if (crops.size() != 4)
                    state.SkipWithError("crops missing");
            });
        });
    zarvi::bench::reportRatio(state, "image_face_crops", result, 0);
}

// ---- header size
void BM_HeaderReader(benchmark::State& state)
{
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                QImageReader reader(g->source);
                benchmark::DoNotOptimize(reader.size());
            });
        },
        [&] {
            return seconds([&] {
                const auto size = ZImageUtils::readImagePixelSizeSync(g->source);
                if (!size)
                    state.SkipWithError("no size");
                benchmark::DoNotOptimize(size);
            });
        });
    zarvi::bench::reportRatio(state, "image_header_size", result, 0);
}

} // namespace

// Manual time makes the library report the seconds handed to it instead of timing the loop, which
// here contains both sides of the pair.
BENCHMARK(BM_UploadPreview)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverCrop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourFaceMerge)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceCrops)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// A header read is very short, so it gets many more rounds and a finer unit.
BENCHMARK(BM_HeaderReader)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Has to be set before the application object, which loads the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Created after the application and outliving the benchmark run; its destructor deletes the
    // temporary folder when main returns.
    Fixture fixture;
    g = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
