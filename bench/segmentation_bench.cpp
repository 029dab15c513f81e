// The click segmentation's two costs on a 24-megapixel picture, each against
// the same work done directly in the same run, the two in turn every round:
// - preprocessing (decode, long side to 1024, R, G, B floats) against
//   OpenCV's imread, cvtColor, resize and convertTo;
// - one decoder run through the model runtime interface (six tensors made,
//   the run on the runtime's thread, the outputs read back and released)
//   against a bare ONNX Runtime C++ API call on the same session file.
// The stand-in decoder gives a full-size mask, as the real one does, so the
// read-back of 24 million logits is part of the interface's price.
#include "bench/bench_pair.h"
#include "platform/linux/model_runtime_linux.h"
#include "utils/segmentation/sam_image_preprocessor.h"

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using namespace zarvi;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const QString kDecoder = QStringLiteral(ZARVI_SAM_STANDINS_DIR "/sam_mask_decoder_single.onnx");

template <class Body>
double seconds(Body body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Fixture {
    Fixture()
    {
        QImage photo(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y) {
            auto* line = reinterpret_cast<quint32*>(photo.scanLine(y));
            for (int x = 0; x < kWidth; ++x)
                line[x] = qRgb((x * 255 / kWidth + ((x ^ y) & 15)) & 0xFF,
                               (y * 255 / kHeight + ((x * 7 + y * 3) & 31)) & 0xFF, ((x + y) / 40 * 13) & 0xFF);
        }
        QBuffer buffer(&photoBytes);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPG", 90);
        photoPath = dir.filePath("photo.jpg");
        QFile file(photoPath);
        file.open(QIODevice::WriteOnly);
        file.write(photoBytes);
        file.close();
        for (int i = 0; i < 256 * 64 * 64; ++i)
            embedding.push_back(float(i % 251));
    }

    QTemporaryDir dir;
    QString photoPath;
    QByteArray photoBytes;
    std::vector<float> embedding;
};

Fixture* g = nullptr;

void directPreprocess()
{
    cv::Mat image = cv::imread(g->photoPath.toStdString(), cv::IMREAD_COLOR);
    cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
    const double s = 1024.0 / std::max(image.cols, image.rows);
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(int(std::lround(image.cols * s)), int(std::lround(image.rows * s))), 0, 0,
               cv::INTER_LINEAR);
    cv::Mat tensor;
    resized.convertTo(tensor, CV_32FC3);
    benchmark::DoNotOptimize(tensor.data);
}

void BM_Preprocess(benchmark::State& state)
{
    size_t values = 0;
    const auto result = zarvi::bench::runPair(
        state, [] { return seconds(directPreprocess); },
        [&] {
            return seconds([&] {
                QFile file(g->photoPath);
                file.open(QIODevice::ReadOnly);
                values = SamImagePreprocessor::preprocess(file.readAll()).tensorData.size();
            });
        });
    if (values != 1024u * 683 * 3)
        state.SkipWithError("unexpected tensor size");
    zarvi::bench::reportRatio(state, "segmentation_preprocess_24mp", result, 0);
}

struct Input {
    const char* name;
    std::vector<float> values;
    std::vector<int64_t> shape;
};

std::vector<Input> decoderInputs()
{
    return {{"image_embeddings", g->embedding, {1, 256, 64, 64}},
            {"point_coords", {512.f, 300.f}, {1, 1, 2}},
            {"point_labels", {1.f}, {1, 1}},
            {"mask_input", std::vector<float>(256 * 256, 0.f), {1, 1, 256, 256}},
            {"has_mask_input", {0.f}, {1}},
            {"orig_im_size", {float(kHeight), float(kWidth)}, {2}}};
}

void BM_DecoderRun(benchmark::State& state)
{
    platform::linux_impl::LinuxModelRuntime runtime;
    const auto session = QCoro::waitFor(runtime.createSession(kDecoder, {4}));

    // The bare API on the library the runtime loaded (the C++ API's global
    // is this program's, set by the runtime's load; loading a second copy
    // would mix two libraries' objects), with a session of its own.
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(4);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    Ort::Session bare(env, kDecoder.toUtf8().constData(), options);
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const char* outputNames[] = {"masks", "iou_predictions", "low_res_masks"};

    size_t logits = 0;
    const auto result = zarvi::bench::runPair(
        state,
        [&] {
            return seconds([&] {
                std::vector<Input> inputs = decoderInputs();
                std::vector<Ort::Value> values;
                std::vector<const char*> names;
                for (Input& in : inputs) {
                    values.push_back(Ort::Value::CreateTensor<float>(memory, in.values.data(), in.values.size(),
                                                                     in.shape.data(), in.shape.size()));
                    names.push_back(in.name);
                }
                auto outputs =
                    bare.Run(Ort::RunOptions{nullptr}, names.data(), values.data(), values.size(), outputNames, 3);
                benchmark::DoNotOptimize(outputs[0].GetTensorData<float>());
            });
        },
        [&] {
            return seconds([&] {
                auto run = [&]() -> QCoro::Task<> {
                    QList<QPair<QString, platform::ModelTensorId>> made;
                    for (Input& in : decoderInputs()) {
                        const auto tensor = co_await runtime.createFloatTensor(
                            std::move(in.values), QList<qint64>(in.shape.begin(), in.shape.end()));
                        made.append({QString::fromLatin1(in.name), tensor.id});
                    }
                    const auto outputs = co_await runtime.run(session, made);
                    for (const auto& output : outputs) {
                        const platform::ModelFloats v = co_await runtime.readFloats(output.tensor.id);
                        benchmark::DoNotOptimize(v.data());
                        if (output.name == QLatin1String("masks"))
                            logits = v.size();
                        co_await runtime.releaseTensor(output.tensor.id);
                    }
                    for (const auto& [name, id] : made)
                        co_await runtime.releaseTensor(id);
                };
                QCoro::waitFor(run());
            });
        });
    if (logits != size_t(kWidth) * kHeight)
        state.SkipWithError("unexpected mask size");
    zarvi::bench::reportRatio(state, "segmentation_decoder_run_24mp", result, 0);
    QCoro::waitFor(runtime.closeSession(session));
}

} // namespace

BENCHMARK(BM_Preprocess)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderRun)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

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
