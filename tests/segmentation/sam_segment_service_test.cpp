// The click segmentation through the real runtime and the stand-in models
// (a disc of radius 100, in the encoder's 1024 frame, round the click), and
// its pure steps against tables.
#include "features/workspace/mask_tools/mask_segmenter.h"
#include "tests/segmentation/segmentation_support.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace zarvi;
using platform::ModelTensorInfo;
using test::awaitTask;
using test::failureOf;

namespace {

constexpr double kDiscRadius = 100.0; // the stand-in decoder's, in the 1024 frame

// Adds two shortcuts to the fixture: one cuts a mask from a plain picture, the other reads a
// single mask pixel, so each test can state its geometry in picture pixels.
class SegmentServiceTest : public test::SegmentationFixture {
protected:
    // The mask holds one byte per pixel, row after row, so pixel (x, y) is at y * width + x. Only
    // the total index is bounded: an x beyond the width would read from the next row. The cast to
    // uchar matters where char is signed, since a set pixel would otherwise compare as -1 and not
    // 255.
    uchar maskAt(const MaskSegment& segment, int x, int y) const
    {
        return uchar(segment.maskBytes().at(qsizetype(y) * segment.width() + x));
    }
    // Encodes a grey picture and clicks at (x, y), given in the picture's own pixels. Nothing is
    // loaded beforehand, so encodeImage brings the models up itself; a test that wants other
    // models must call useModels first. The zeros beside the embedding leave the cut unwidened.
    MaskSegment segment(int width, int height, double x, double y)
    {
        const SamImageEmbedding embedding =
            awaitTask(m_service->encodeImage(test::solidPicture(width, height, Qt::gray, "JPG")));
        return awaitTask(m_service->segmentAtPoint(0, embedding, 0, x, y));
    }
};

// ---- preprocessing

TEST(SamPreprocessing, ScalesTheLongSideTo1024)
{
    // The long side becomes 1024 and the short side is scaled alike and rounded, but never below
    // 1: for 1 x 5000 the width would be 0.2048, which would round to an empty picture.
    struct Case {
        int w, h;
        int rw, rh;
        double scale;
    } cases[] = {
        {4000, 3000, 1024, 768, 0.256}, {1, 5000, 1, 1024, 1024.0 / 5000},   {5000, 1, 1024, 1, 1024.0 / 5000},
        {1024, 1024, 1024, 1024, 1.0},  {300, 200, 1024, 683, 1024.0 / 300}, // 682.67 rounds up
        {2000, 1000, 1024, 512, 0.512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        int rw = 0, rh = 0;
        double scale = 0;
        SamImagePreprocessor::resizedSize(c.w, c.h, &rw, &rh, &scale);
        EXPECT_EQ(rw, c.rw);
        EXPECT_EQ(rh, c.rh);
        EXPECT_DOUBLE_EQ(scale, c.scale);
    }
    // The tensor covers just the resized picture, without padding to a square: 1 x 1024 pixels of
    // three values is 3072.
    const SamPreprocessedImage image = SamImagePreprocessor::preprocess(test::solidPicture(1, 5000, Qt::white));
    EXPECT_EQ(image.resizedWidth, 1);
    EXPECT_EQ(image.resizedHeight, 1024);
    EXPECT_EQ(image.tensorData.size(), 1024u * 3);
}

TEST(SamPreprocessing, TensorsAreRedGreenBlueWhateverTheFileHolds)
{
    struct Case {
        QColor colour;
        const char* format;
        float r, g, b;
    } cases[] = {
        {QColor(255, 0, 0), "PNG", 255, 0, 0},
        {QColor(0, 255, 0), "PNG", 0, 255, 0},
        {QColor(0, 0, 255), "BMP", 0, 0, 255},
        {QColor(10, 100, 200), "PNG", 10, 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.name().toStdString());
        const SamPreprocessedImage image =
            SamImagePreprocessor::preprocess(test::solidPicture(64, 48, c.colour, c.format));
        // 64 x 48 is scaled by 16 to 1024 x 768. The size is asserted because the offsets below
        // are computed from it.
        ASSERT_EQ(image.tensorData.size(), 1024u * 768 * 3);
        // The first, a middle and the last pixel. Colours are interleaved, so an offset has to be
        // a multiple of 3 to land on a red value; dividing by 3 and multiplying again rounds the
        // middle one down to such a place.
        for (size_t at : {size_t(0), image.tensorData.size() / 2 / 3 * 3, image.tensorData.size() - 3}) {
            EXPECT_FLOAT_EQ(image.tensorData[at], c.r);
            EXPECT_FLOAT_EQ(image.tensorData[at + 1], c.g);
            EXPECT_FLOAT_EQ(image.tensorData[at + 2], c.b);
        }
    }
    // A grey picture with alpha still gives three channels.
    QImage grey(20, 10, QImage::Format_Grayscale8);
    grey.fill(77);
    const SamPreprocessedImage g = SamImagePreprocessor::preprocess(test::encode(grey, "PNG"));
    // The single grey level is repeated, so the first pixel's red and blue are both 77.
    EXPECT_FLOAT_EQ(g.tensorData[0], 77);
    EXPECT_FLOAT_EQ(g.tensorData[2], 77);
}

TEST(SamPreprocessing, BytesThatAreNoPictureFail)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a picture"), QByteArray(1000, '\0')}) {
        try {
            // The failure has to come as an exception from the call itself. A normal return
            // reaches ADD_FAILURE, and an exception of another type is not caught here and fails
            // the test too.
            SamImagePreprocessor::preprocess(bytes);
            ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
        } catch (const SamSegmentationError& e) {
            EXPECT_EQ(e.message, "Không decode được ảnh cho SAM");
        }
    }
}

// ---- through the real runtime

TEST_F(SegmentServiceTest, ARedPictureReachesTheEncoderAsRed)
{
    const SamImageEmbedding embedding = awaitTask(m_service->encodeImage(test::solidPicture(640, 480, Qt::red)));
    EXPECT_EQ(embedding.shape, (QList<qint64>{1, 256, 64, 64}));
    // One channel takes 64 x 64 = 4096 values, so c * 4096 is the first cell of channel c.
    // Asserted, since the reads below index the vector unchecked.
    ASSERT_EQ(embedding.values.size(), 256u * 64 * 64);
    // The stand-in's channel c is the mean of colour c % 3 over a 16 x 16 block.
    EXPECT_FLOAT_EQ(embedding.values[0 * 4096], 255.f);
    EXPECT_FLOAT_EQ(embedding.values[1 * 4096], 0.f);
    EXPECT_FLOAT_EQ(embedding.values[2 * 4096], 0.f);
    EXPECT_EQ(embedding.preprocessedImage.originalWidth, 640);
    // 640 x 480 is scaled by 1.6, which gives 1024 x 768.
    EXPECT_EQ(embedding.preprocessedImage.resizedHeight, 768);
    // The embedding keeps the sizes, which map later clicks into the frame, but not the pixel
    // tensor: 1024 x 768 x 3 floats would otherwise stay in memory as long as the embedding.
    EXPECT_TRUE(embedding.preprocessedImage.tensorData.empty());
}

TEST_F(SegmentServiceTest, AClickOnALargePictureIsSentInTheEncodersFrame)
{
    // 4000 x 3000 is encoded at 1024 x 768 (scale 0.256): the click at
    // (2000, 1500) goes to the decoder as (512, 384), and the disc of radius
    // 100 there is 390.6 pixels wide in the picture.
    const MaskSegment s = segment(4000, 3000, 2000, 1500);
    // The sizes are asserted first because maskAt builds its index from the width.
    ASSERT_EQ(s.width(), 4000);
    ASSERT_EQ(s.height(), 3000);
    EXPECT_EQ(s.clickPoint(), (MaskStrokePoint{2000, 1500}));
    // 100 / 0.256 is 390.625, cut to 390. The checks lie two pixels to either side of that edge,
    // at x = 2388 and 2392, to allow for rounding when the mask is scaled.
    const double r = kDiscRadius / 0.256;
    EXPECT_EQ(maskAt(s, 2000, 1500), 255);
    EXPECT_EQ(maskAt(s, 2000 + int(r) - 2, 1500), 255);
    EXPECT_EQ(maskAt(s, 2000 + int(r) + 2, 1500), 0);
    // The same edge upwards, at y = 1112 and 1108, so that a scale applied to one axis only would
    // show.
    EXPECT_EQ(maskAt(s, 2000, 1500 - int(r) + 2), 255);
    EXPECT_EQ(maskAt(s, 2000, 1500 - int(r) - 2), 0);
    EXPECT_EQ(maskAt(s, 0, 0), 0);
    ASSERT_TRUE(s.previewImage());
    // The mask keeps the picture's full size while the preview is reduced, here by 0.48, to a long
    // side of 1920.
    EXPECT_EQ(s.previewImage()->size(), QSize(1920, 1440));
}

TEST_F(SegmentServiceTest, ThinPicturesKeepTheirShortSide)
{
    // The scale is 0.2048, so the click reaches the decoder at (0, 512) in a frame one pixel wide,
    // and the disc's edge lies 100 / 0.2048 = 488 rows away. Rows 2980 and 3000 are on either side
    // of it.
    const MaskSegment s = segment(1, 5000, 0, 2500);
    EXPECT_EQ(s.width(), 1);
    EXPECT_EQ(s.height(), 5000);
    // Radius 100 in the frame is 488 pixels here.
    EXPECT_EQ(maskAt(s, 0, 2500), 255);
    EXPECT_EQ(maskAt(s, 0, 2500 + 480), 255);
    EXPECT_EQ(maskAt(s, 0, 2500 + 500), 0);
}

TEST_F(SegmentServiceTest, TheBestScoredMaskIsTheFirstOfTheHighestScores)
{
    useModels(SamModelDownloader::kEncoderFileName, "sam_mask_decoder_multi.onnx");
    // Masks of radius 50, 100 and 200 scored 0.2, 0.9 and 0.9: the second.
    const MaskSegment s = segment(1024, 1024, 500, 500);
    // At 1024 x 1024 the scale is 1, so radii are picture pixels. 75 lies outside the first mask's
    // 50, and 150 lies inside the third's 200, so the two checks together leave only the second
    // mask.
    EXPECT_EQ(maskAt(s, 500 + 75, 500), 255);
    EXPECT_EQ(maskAt(s, 500 + 150, 500), 0);
}

TEST_F(SegmentServiceTest, ASmallMaskIsStretchedToThePicture)
{
    useModels(SamModelDownloader::kEncoderFileName, "sam_mask_decoder_lowres.onnx");
    const MaskSegment s = segment(1000, 800, 400, 300);
    ASSERT_EQ(s.width(), 1000);
    ASSERT_EQ(s.height(), 800);
    // Radius 100 in the frame (scale 1.024) is about 97.7 pixels.
    EXPECT_EQ(maskAt(s, 400, 300), 255);
    // The checks stand about 8 pixels from the edge, a wider margin than for a full-size mask,
    // because a stretched mask has a coarser outline.
    EXPECT_EQ(maskAt(s, 400 + 90, 300), 255);
    EXPECT_EQ(maskAt(s, 400 + 106, 300), 0);
    EXPECT_EQ(maskAt(s, 400, 300 - 106), 0);
}

TEST_F(SegmentServiceTest, NoPositiveLogitFailsWithTheMessage)
{
    // The click is scaled by 2.56 to (-5120, -5120), so a disc of radius 100 touches no pixel of
    // the picture. The point must not be pulled back to the border, and the widening asked for
    // here must not turn an empty mask into a result.
    const SamImageEmbedding embedding = awaitTask(m_service->encodeImage(test::solidPicture(400, 300, Qt::gray)));
    EXPECT_EQ(failureOf(m_service->segmentAtPoint(3, embedding, 2, -2000, -2000)),
              "SAM không tạo được mask tại điểm click");
}

TEST_F(SegmentServiceTest, BorderAndFeatherWidenTheMask)
{
    // One embedding serves both clicks, and at scale 1 the disc ends at x = 600. Widening by 10
    // moves the edge to 610, so 605 changes from clear to set while 615 stays clear.
    const SamImageEmbedding embedding = awaitTask(m_service->encodeImage(test::solidPicture(1024, 1024, Qt::gray)));
    const MaskSegment plain = awaitTask(m_service->segmentAtPoint(0, embedding, 0, 500, 500));
    const MaskSegment grown = awaitTask(m_service->segmentAtPoint(10, embedding, 0, 500, 500));
    EXPECT_EQ(maskAt(plain, 500 + 105, 500), 0);
    EXPECT_EQ(maskAt(grown, 500 + 105, 500), 255);
    EXPECT_EQ(maskAt(grown, 500 + 115, 500), 0);
}

// The click tool's segmenter answers with the service it is given: the
// load, the cut and the disposal are that service's, and no shared service
// is made.
TEST_F(SegmentServiceTest, TheClickToolsSegmenterWorksOverTheServiceItIsGiven)
{
    SamMaskSegmenter segmenter(*m_service);
    awaitTask(segmenter.ensureInitialized({}));
    EXPECT_TRUE(m_service->isLoaded());
    // One session for the encoder and one for the decoder; disposal has to bring the count back to
    // 0.
    EXPECT_EQ(openSessions(), 2);
    const SamImageEmbedding embedding = awaitTask(segmenter.encodeImage(test::solidPicture(640, 480, Qt::gray)));
    const MaskSegment cut = awaitTask(segmenter.segmentAtPoint(0, embedding, 0, 320, 240));
    EXPECT_EQ(cut.width(), 640);
    EXPECT_EQ(cut.height(), 480);
    awaitTask(segmenter.dispose());
    EXPECT_FALSE(m_service->isLoaded());
    EXPECT_EQ(openSessions(), 0);
    EXPECT_FALSE(SamSegmentService::existing()) << "no shared service was made";
}

TEST_F(SegmentServiceTest, TwoConcurrentCallersShareOneDownloadAndOneLoad)
{
    // A QCoro task runs at once up to its first suspension, so the first load is already under way
    // when the second call arrives. Awaiting the first before making the second would test a
    // finished load, not a shared one.
    auto first = m_service->ensureInitialized();
    auto second = m_service->ensureInitialized();
    EXPECT_TRUE(m_service->isInitializing());
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_TRUE(m_service->isLoaded());
    EXPECT_FALSE(m_service->isInitializing());
    EXPECT_EQ(m_service->loadCount(), 1);
    EXPECT_EQ(models().requestCount(encoderSource()), 1);
    EXPECT_EQ(models().requestCount(decoderSource()), 1);
    EXPECT_EQ(openSessions(), 2);
    EXPECT_EQ(m_service->encoderInputName(), "input_image");
    // Height and width are free and the three channels come last, which matches the interleaved,
    // unpadded tensor that the preprocessing makes.
    EXPECT_EQ(m_service->encoderInputShape(), (QList<qint64>{-1, -1, 3}));
    EXPECT_EQ(m_service->decoderInputs().size(), 6);
}

TEST_F(SegmentServiceTest, AFailedLoadFailsEveryWaiterAndTheNextCallTriesAgain)
{
    models().serveWrongBody(encoderSource());
    // Both calls are made before either is awaited, so they wait on the same load and must receive
    // the same message.
    auto first = m_service->ensureInitialized();
    auto second = m_service->ensureInitialized();
    const std::string a = failureOf(std::move(first));
    const std::string b = failureOf(std::move(second));
    EXPECT_NE(a.find("SHA-256"), std::string::npos) << a;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(m_service->isLoaded());
    // With the fault gone a new call must succeed: a failed load may not be remembered as the
    // final answer.
    models().clearFaults();
    awaitTask(m_service->ensureInitialized());
    EXPECT_TRUE(m_service->isLoaded());
}

TEST_F(SegmentServiceTest, DisposeCutsAStalledDownloadAndLeavesNothing)
{
    models().stall(encoderSource());
    std::string failure;
    bool loadEnded = false;
    // The captures live in the lambda object, not in the coroutine's frame, so the lambda has to
    // stay a named variable until the coroutine has ended. Calling a temporary would leave it with
    // dangling references.
    auto load = [&]() -> QCoro::Task<> {
        failure = "no error";
        try {
            co_await m_service->ensureInitialized();
        } catch (const SamSegmentationError& e) {
            failure = e.message.toStdString();
        }
        loadEnded = true;
    };
    auto loading = load();
    // The disposal is sent only once the server reports the held request, so it meets a download
    // in progress and not a load that has yet to ask for anything.
    ASSERT_TRUE(test::waitUntil([&] { return models().stalledCount() == 1; }));
    awaitTask(m_service->dispose());
    // Nothing is awaited between the disposal and this check, so dispose may not finish before the
    // waiting load has received its error.
    EXPECT_TRUE(loadEnded);
    EXPECT_EQ(failure, "Đã huỷ tải mobile_sam_image_encoder.onnx.");
    EXPECT_FALSE(m_service->isInitializing());
    EXPECT_FALSE(m_service->isLoaded());
    EXPECT_EQ(openSessions(), 0);
    EXPECT_FALSE(QFileInfo::exists(encoderFile()));
    EXPECT_FALSE(QFileInfo::exists(encoderFile() + ".part"));
}

// The real runtime behind a gate that holds the second session's creation
// until released, so a dispose can arrive while the load is making sessions.
class GatedRuntime : public platform::ModelRuntime {
public:
    // The inner runtime is only referenced and must outlive this object.
    explicit GatedRuntime(platform::ModelRuntime& inner) : m_inner(inner) {}
    int created = 0;
    bool holdSecond = false;
    bool held = false;
    void release() { m_gate.complete(true); }

    QCoro::Task<platform::ModelSessionId> createSession(QString path, platform::ModelSessionOptions options) override
    {
        // Only the second creation is held. The counter is not reset, so a later load makes
        // creations 3 and 4 and passes straight through.
        if (++created == 2 && holdSecond) {
            // Set before the suspension, because the test waits for this flag to know that the
            // load is stopped at the gate.
            held = true;
            co_await m_gate.future();
        }
        // The path and the options are taken by value, so they are still valid in the coroutine's
        // frame after the wait.
        co_return co_await m_inner.createSession(path, options);
    }
    QCoro::Task<QList<ModelTensorInfo>> inputMetadata(platform::ModelSessionId s) override
    {
        // The remaining calls hand back the inner runtime's task itself and add no suspension of
        // their own.
        return m_inner.inputMetadata(s);
    }
    QCoro::Task<QList<ModelTensorInfo>> outputMetadata(platform::ModelSessionId s) override
    {
        return m_inner.outputMetadata(s);
    }
    QCoro::Task<platform::ModelTensor> createFloatTensor(std::vector<float> v, QList<qint64> shape) override
    {
        return m_inner.createFloatTensor(std::move(v), std::move(shape));
    }
    QCoro::Task<QList<platform::NamedModelTensor>> run(platform::ModelSessionId s,
                                                       QList<QPair<QString, platform::ModelTensorId>> in) override
    {
        return m_inner.run(s, std::move(in));
    }
    QCoro::Task<platform::ModelFloats> readFloats(platform::ModelTensorId t) override { return m_inner.readFloats(t); }
    QCoro::Task<> releaseTensor(platform::ModelTensorId t) override { return m_inner.releaseTensor(t); }
    QCoro::Task<> closeSession(platform::ModelSessionId s) override { return m_inner.closeSession(s); }
    QCoro::Task<int> openSessionCount() override { return m_inner.openSessionCount(); }

private:
    platform::ModelRuntime& m_inner;
    Completer<bool> m_gate;
};

TEST_F(SegmentServiceTest, DisposeDuringTheSessionLoadClosesWhatItMade)
{
    // Declared before the service that points to it, so that it is destroyed after it.
    GatedRuntime gated(*m_runtime);
    gated.holdSecond = true;
    SamSegmentService service(&gated);
    auto loading = service.ensureInitialized();
    ASSERT_TRUE(test::waitUntil([&] { return gated.held; }));
    EXPECT_EQ(openSessions(), 1); // the encoder's
    bool disposed = false;
    auto disposing = [&]() -> QCoro::Task<> {
        co_await service.dispose();
        disposed = true;
    };
    auto running = disposing();
    // Gives the disposal a chance to finish too early; without this turn of the event loop the
    // next check would say little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(disposed); // it waits for the load
    // Now the second session is created as well. The load then has to notice the disposal and
    // fail, and both sessions have to be closed.
    gated.release();
    ASSERT_TRUE(test::waitUntil([&] { return disposed; }));
    EXPECT_EQ(failureOf(std::move(loading)), "Đã dừng nạp mô hình.");
    EXPECT_FALSE(service.isLoaded());
    EXPECT_EQ(openSessions(), 0);

    // A later call loads again; the files stay.
    awaitTask(service.ensureInitialized());
    EXPECT_EQ(openSessions(), 2);
    // The fixture's TearDown disposes only m_service, so this local service has to be disposed
    // here.
    awaitTask(service.dispose());
    EXPECT_EQ(openSessions(), 0);
    EXPECT_TRUE(QFileInfo::exists(encoderFile()));
}

TEST_F(SegmentServiceTest, DisposeBeforeTheFilesAreCheckedStopsTheLoad)
{
    // With the files already in place there is no download for the disposal to cut, so the load
    // has to stop by itself.
    awaitTask(SamModelDownloader::ensureModelsDownloaded());
    auto loading = m_service->ensureInitialized();
    ASSERT_TRUE(m_service->isInitializing());
    awaitTask(m_service->dispose());
    // Only the failure is required, not its text; "no error" is what failureOf gives for a task
    // that succeeds.
    EXPECT_NE(failureOf(std::move(loading)), "no error");
    EXPECT_FALSE(m_service->isLoaded());
    EXPECT_EQ(openSessions(), 0);
}

TEST_F(SegmentServiceTest, AChannelFirstEncoderIsRefused)
{
    useModels("mobile_sam_image_encoder_nchw.onnx", SamModelDownloader::kDecoderFileName);
    const std::string failure = failureOf(m_service->ensureInitialized());
    // The message has to name the refused shape. Channels in second place would not fit the
    // interleaved values sent to the encoder, and a refused load may leave no session open.
    EXPECT_NE(failure.find("[1, 3, 1024, 1024]"), std::string::npos) << failure;
    EXPECT_FALSE(m_service->isLoaded());
    EXPECT_EQ(openSessions(), 0);
}

TEST_F(SegmentServiceTest, ModelsInPlaceOfEachOtherAreRefused)
{
    // The decoder as encoder and the other way round: names and ranks differ.
    useModels(SamModelDownloader::kDecoderFileName, SamModelDownloader::kEncoderFileName);
    EXPECT_NE(failureOf(m_service->ensureInitialized()), "no error");
    EXPECT_EQ(openSessions(), 0);
}

// ---- pure steps

TEST(SamSegmentSteps, ShapesResolveAgainstTheDecodersDeclarations)
{
    const QList<ModelTensorInfo> declared{
        {"point_coords", {1, -1, 2}}, {"point_labels", {2}}, {"mask_input", {}}, {"orig_im_size", {0}}};
    struct Case {
        QList<ModelTensorInfo> metadata;
        QString name;
        QList<qint64> fallback;
        QList<qint64> expected;
    } cases[] = {
        {declared, "point_coords", {1, 1, 2}, {1, 1, 2}}, // free dimension filled
        {declared, "point_labels", {1, 1}, {1, 1}}, // another length: the default
        {declared, "mask_input", {1, 1, 256, 256}, {1, 1, 256, 256}}, // no declared shape
        {declared, "orig_im_size", {2}, {2}},
        {declared, "has_mask_input", {1}, {1}}, // not declared
        {{}, "point_coords", {1, 1, 2}, {1, 1, 2}}, // no metadata
        {{{"point_coords", {1, 5, 2}}}, "point_coords", {1, 1, 2}, {1, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // With an equal number of dimensions, a positive declared one wins and one of 0 or less is
        // filled from the default: {1, -1, 2} over {1, 1, 2} gives {1, 1, 2}, while a declared 5
        // stays 5. Otherwise the whole default is used.
        EXPECT_EQ(SamSegmentService::_shapeForInput(c.metadata, c.name, c.fallback), c.expected);
    }
    // Fractions are cut towards zero, so 2.9 gives 2 and -1.5 gives -1. An entry that is no number
    // becomes 0, which the shape lookup above treats as free.
    EXPECT_EQ(SamSegmentService::_parseShape(QVariantList{1, 2.9, -1.5, "x", QVariant()}),
              (QList<qint64>{1, 2, -1, 0, 0}));
    // Numbers no 64-bit dimension holds read as free ones; the largest
    // doubles below 2^63 still fit.
    const double kTwo63 = 9223372036854775808.0;
    // The range has to be checked before the cast, since converting a double that does not fit is
    // undefined in C++. -2^63 is exactly the smallest qint64 and fits, 2^63 is one too many, and
    // the nearest double below it is 1024 less.
    EXPECT_EQ(SamSegmentService::_parseShape(QVariantList{9.2e18, 9.3e18, kTwo63, 1e19, -1e19, 1e300, -kTwo63,
                                                          std::nextafter(kTwo63, 0.0), std::nan(""), HUGE_VAL,
                                                          QVariant(float(1e30f))}),
              (QList<qint64>{9200000000000000000LL, 0, 0, 0, 0, 0, std::numeric_limits<qint64>::min(),
                             9223372036854774784LL, 0, 0, 0}));
    // A value that is no list gives an empty shape, the same as none declared.
    EXPECT_EQ(SamSegmentService::_parseShape(QVariant(5)), QList<qint64>{});
}

TEST(SamSegmentSteps, DecoderInputsFollowTheModelsOrder)
{
    const QList<QPair<QString, platform::ModelTensorId>> all{{"image_embeddings", 1}, {"point_coords", 2},
                                                             {"point_labels", 3},     {"mask_input", 4},
                                                             {"has_mask_input", 5},   {"orig_im_size", 6}};
    EXPECT_EQ(SamSegmentService::_buildDecoderInputs({}, all), all);
    // When no declared name matches, all inputs are passed on, not an empty list.
    EXPECT_EQ(SamSegmentService::_buildDecoderInputs({{"other", {}}}, all), all);
    const QList<QPair<QString, platform::ModelTensorId>> picked{{"orig_im_size", 6}, {"point_coords", 2}};
    // The result follows the model's order and not the caller's; blank names are skipped and
    // inputs the model does not declare are dropped.
    EXPECT_EQ(SamSegmentService::_buildDecoderInputs({{"orig_im_size", {2}}, {"", {}}, {"point_coords", {}}}, all),
              picked);
}

TEST(SamSegmentSteps, TheBestMaskIsReadFromTheRightOutput)
{
    // Builds one mask of logits, row by row: -1 outside and a positive value inside, with the rim
    // included. Radius 1 gives a cross of five cells.
    const auto disc = [](int w, int h, int cx, int cy, int r, float inside = 1.f) {
        std::vector<float> v(size_t(w) * h, -1.f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    v[size_t(y) * w + x] = inside;
        return v;
    };
    // Full size: the names pick the outputs, "low_res" never the mask.
    std::vector<float> two = disc(8, 6, 1, 1, 1);
    const std::vector<float> second = disc(8, 6, 6, 4, 1);
    // The masks of one output follow each other in a single vector, 6 x 8 = 48 values each, so the
    // second begins at 48. Shapes give the height before the width.
    two.insert(two.end(), second.begin(), second.end());
    const QList<SamDecoderOutput> outputs{{"low_res_masks", {1, 1, 2, 2}, std::vector<float>{1, 1, 1, 1}},
                                          {"IOU_predictions", {1, 2}, std::vector<float>{0.1f, 0.7f}},
                                          {"masks", {1, 2, 6, 8}, two}};
    const auto mask = SamSegmentService::_extractBestMask(outputs, 8, 6);
    ASSERT_TRUE(mask);
    // The scores 0.1 and 0.7 pick the second mask, whose centre (6, 4) is set, while the first
    // mask's centre (1, 1) stays clear. The score output is found although its name is partly in
    // capitals.
    EXPECT_EQ(uchar(mask->at(4 * 8 + 6)), 255);
    EXPECT_EQ(uchar(mask->at(1 * 8 + 1)), 0);

    // Scores at or below -1 are never chosen; the index is clamped to the masks.
    const QList<SamDecoderOutput> lowScores{{"masks", {1, 1, 6, 8}, disc(8, 6, 1, 1, 1)},
                                            {"iou", {1, 3}, std::vector<float>{-2.f, -1.f, -5.f}}};
    // No score exceeds -1, so the choice stays at the first mask.
    EXPECT_EQ(uchar(SamSegmentService::_extractBestMask(lowScores, 8, 6)->at(1 * 8 + 1)), 255);
    const QList<SamDecoderOutput> beyond{{"masks", {1, 1, 6, 8}, disc(8, 6, 1, 1, 1)},
                                         {"iou", {1, 3}, std::vector<float>{0, 0, 1}}};
    // The third score is the highest, but there is one mask only, so index 2 is brought back to 0.
    EXPECT_EQ(uchar(SamSegmentService::_extractBestMask(beyond, 8, 6)->at(1 * 8 + 1)), 255);

    // No mask by name: the first output; short values leave the rest 0.
    const QList<SamDecoderOutput> unnamed{{"out", {6, 8}, std::vector<float>(10, 1.f)}};
    const auto shortMask = SamSegmentService::_extractBestMask(unnamed, 8, 6);
    // Ten values cover indices 0 to 9 of the 48; the read has to stop there and not run past the
    // vector.
    EXPECT_EQ(uchar(shortMask->at(9)), 255);
    EXPECT_EQ(uchar(shortMask->at(10)), 0);
    EXPECT_FALSE(SamSegmentService::_extractBestMask({}, 8, 6));

    // 256 x 256 for 1000 x 800: scaled up, thresholded at 127.
    const QList<SamDecoderOutput> small{{"masks", {1, 1, 256, 256}, disc(256, 256, 128, 128, 32)}};
    const auto big = SamSegmentService::_extractBestMask(small, 1000, 800);
    // A cell becomes 1000 / 256 = 3.9 pixels wide and 800 / 256 = 3.1 high, so the centre (128,
    // 128) lands on (500, 400).
    ASSERT_EQ(big->size(), 1000 * 800);
    EXPECT_EQ(uchar(big->at(400 * 1000 + 500)), 255);
    EXPECT_EQ(uchar(big->at(400 * 1000 + 500 + 120)), 255); // 32 cells = 125 pixels across
    EXPECT_EQ(uchar(big->at(400 * 1000 + 500 + 130)), 0);
    EXPECT_EQ(uchar(big->at(400 * 1000 + 500 - 130)), 0);
}

TEST(SamSegmentSteps, PreviewsAreDecodedFromStraightRgba)
{
    QByteArray rgba;
    for (int i = 0; i < 6; ++i)
        rgba.append(QByteArray::fromRawData("\xff\xff\xff\x80", 4));
    const QImage image = SamSegmentService::_decodeRgbaPreview(rgba, 3, 2);
    ASSERT_EQ(image.size(), QSize(3, 2));
    // Straight alpha leaves white at 255 beside an alpha of 128; premultiplied storage would hold
    // 128 in the colour bytes as well.
    EXPECT_EQ(image.pixelColor(2, 1), QColor(255, 255, 255, 128));
    // 4 x 2 pixels need 32 bytes and only 24 are there, so the result is a null image and not a
    // read past the end.
    EXPECT_TRUE(SamSegmentService::_decodeRgbaPreview(rgba, 4, 2).isNull());
}

} // namespace
