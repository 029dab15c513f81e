// The model files: fetched from the manifest's addresses over real HTTP,
// checked by length, size and digest, renamed into place only when whole;
// present files checked the same way; legacy files removed first.
#include "tests/segmentation/segmentation_support.h"
#include "localization/locale_settings.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zarvi;
using test::awaitTask;
using test::failureOf;

namespace {

class ModelFilesTest : public test::SegmentationFixture {
protected:
    QList<double> download()
    {
        QList<double> seen;
        awaitTask(SamModelDownloader::ensureModelsDownloaded([&seen](double f) { seen.append(f); }));
        return seen;
    }
    bool noFileLeft(const QString& path) const
    {
        return !QFileInfo::exists(path) && !QFileInfo::exists(path + ".part");
    }
};

TEST_F(ModelFilesTest, DownloadsBothFilesThenFindsThemPresent)
{
    const QList<double> first = download();
    EXPECT_EQ(QFile(encoderFile()).size(), test::standinBytes(encoderSource()).size());
    EXPECT_EQ(awaitTask(SamModelDownloader::sha256OfFile(decoderFile())),
              test::sha256Hex(test::standinBytes(decoderSource())));
    ASSERT_GE(first.size(), 2);
    EXPECT_TRUE(first.contains(0.5));
    EXPECT_EQ(first.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_EQ(models().requestCount(encoderSource()), 1);
    EXPECT_EQ(models().requestCount(decoderSource()), 1);

    // Present and valid: no request, exactly 0.5 and 1.0.
    EXPECT_EQ(download(), (QList<double>{0.5, 1.0}));
    EXPECT_EQ(models().requestCount(encoderSource()), 1);
    EXPECT_EQ(models().requestCount(decoderSource()), 1);
}

TEST_F(ModelFilesTest, WithoutALengthOnlyTheWholeStepsAreReported)
{
    models().omitLength(encoderSource());
    models().omitLength(decoderSource());
    EXPECT_EQ(download(), (QList<double>{0.5, 1.0}));
    EXPECT_EQ(QFile(encoderFile()).size(), test::standinBytes(encoderSource()).size());
}

TEST_F(ModelFilesTest, ACutTransferLeavesNoFileUnderTheFinalName)
{
    models().cutAfter(encoderSource(), 300);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Tải mobile_sam_image_encoder.onnx thất bại (chỉ 0KB). Kiểm tra mạng hoặc thử lại.");
    EXPECT_TRUE(noFileLeft(encoderFile()));
    EXPECT_EQ(models().requestCount(decoderSource()), 0);

    // The next attempt starts again and succeeds.
    models().clearFaults();
    download();
    EXPECT_EQ(awaitTask(SamModelDownloader::sha256OfFile(encoderFile())),
              test::sha256Hex(test::standinBytes(encoderSource())));
}

TEST_F(ModelFilesTest, AWrongBodyOfTheRightLengthIsRefusedAndDeleted)
{
    models().serveWrongBody(decoderSource());
    const std::string failure = failureOf(SamModelDownloader::ensureModelsDownloaded());
    EXPECT_EQ(failure, "Tệp sam_mask_decoder_single.onnx tải về không đúng (mã SHA-256 không khớp) nên đã bị "
                       "xoá. Kiểm tra mạng hoặc thử lại.");
    EXPECT_TRUE(noFileLeft(decoderFile()));
    EXPECT_TRUE(QFileInfo::exists(encoderFile())); // the encoder was fine and stays
}

TEST_F(ModelFilesTest, AnErrorStatusFailsWithItAndLeavesNoFile)
{
    SamModelManifest manifest = SamModelDownloader::manifest();
    manifest.decoder.url = models().address("missing.onnx");
    SamModelDownloader::setManifest(manifest);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Tải sam_mask_decoder_single.onnx thất bại (HTTP 404).");
    EXPECT_TRUE(noFileLeft(decoderFile()));

    // The failure is told in the user's language.
    LocaleSettings::instance().setLocale(AppLocale::en);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Downloading sam_mask_decoder_single.onnx failed (HTTP 404).");
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "下载 sam_mask_decoder_single.onnx 失败（HTTP 404）。");
    LocaleSettings::instance().setLocale(AppLocale::vi);
}

TEST_F(ModelFilesTest, ALongerBodyIsCutOffAndRefused)
{
    models().publish(encoderSource(), test::standinBytes(encoderSource()) + QByteArray(5000, 'x'));
    EXPECT_NE(failureOf(SamModelDownloader::ensureModelsDownloaded()).find("SHA-256"), std::string::npos);
    EXPECT_TRUE(noFileLeft(encoderFile()));
}

// Present files that are not the manifest's: each is deleted and fetched again.
TEST_F(ModelFilesTest, PresentFilesAreCheckedByDigestNotBySize)
{
    const QByteArray encoder = test::standinBytes(encoderSource());
    QByteArray sameLength = encoder;
    sameLength[sameLength.size() / 2] = char(sameLength[sameLength.size() / 2] ^ 0x40);
    struct Case {
        const char* what;
        QByteArray present;
    } cases[] = {
        {"same length, other bytes", sameLength},
        {"shorter", encoder.left(100)},
        {"longer", encoder + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(modelsDir());
        ASSERT_TRUE(test::writeFile(encoderFile(), c.present));
        const int before = models().requestCount(encoderSource());
        download();
        EXPECT_EQ(models().requestCount(encoderSource()), before + 1);
        EXPECT_EQ(awaitTask(SamModelDownloader::sha256OfFile(encoderFile())), test::sha256Hex(encoder));
    }
}

TEST_F(ModelFilesTest, LegacyAndPartialFilesAreDeletedBeforeAnyRequest)
{
    QDir().mkpath(modelsDir());
    for (const QString& name : SamModelDownloader::legacyFileNames())
        ASSERT_TRUE(test::writeFile(modelsDir() + "/" + name, "old"));
    ASSERT_TRUE(test::writeFile(encoderFile() + ".part", "half"));
    models().stall(encoderSource());

    bool finished = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await SamModelDownloader::ensureModelsDownloaded();
        } catch (...) {
        }
        finished = true;
    };
    auto running = run();
    ASSERT_TRUE(test::waitUntil([&] { return models().stalledCount() == 1; }));
    for (const QString& name : SamModelDownloader::legacyFileNames())
        EXPECT_FALSE(QFileInfo::exists(modelsDir() + "/" + name)) << name.toStdString();
    models().releaseStalled();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_TRUE(QFileInfo::exists(encoderFile()));
    EXPECT_FALSE(QFileInfo::exists(encoderFile() + ".part"));
}

TEST_F(ModelFilesTest, ATransferSilentForSixtySecondsOnTheClockIsCut)
{
    models().stall(encoderSource());
    std::string failure;
    bool finished = false;
    auto run = [&]() -> QCoro::Task<> {
        failure = "no error";
        try {
            co_await SamModelDownloader::ensureModelsDownloaded();
        } catch (const SamSegmentationError& e) {
            failure = e.message.toStdString();
        }
        finished = true;
    };
    auto running = run();
    ASSERT_TRUE(test::waitUntil([&] { return models().stalledCount() == 1; }));
    m_clock.advance(SamModelDownloader::kReceiveTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    m_clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_EQ(failure, "Tải mobile_sam_image_encoder.onnx bị ngắt vì không nhận được dữ liệu trong 60 giây.");
    EXPECT_TRUE(noFileLeft(encoderFile()));
}

TEST_F(ModelFilesTest, AManifestWithoutDigestsLoadsNothing)
{
    SamModelDownloader::setManifest(SamModelManifest::production());
    EXPECT_FALSE(SamModelManifest::production().isVerifiable());
    EXPECT_THROW(test::awaitTask(SamModelDownloader::ensureModelsDownloaded()), SamModelsUnavailableError);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Tệp mô hình mobile_sam_image_encoder.onnx chưa có kích thước và mã SHA-256 để kiểm tra nên "
              "không được tải.");
    EXPECT_FALSE(QFileInfo::exists(modelsDir()));
}

TEST(ModelManifest, ReadsOnlyCompleteEntriesWithPlainNames)
{
    const QByteArray digest(64, 'a');
    const auto entry = [&](const QString& name, qint64 size = 10) {
        return QStringLiteral(R"({"name": "%1", "url": "http://127.0.0.1:1/models/%1", "size": %2, "sha256": "%3"})")
            .arg(name)
            .arg(size)
            .arg(QString::fromLatin1(digest));
    };
    const auto manifest = [&](const QString& encoder, const QString& decoder) {
        return QStringLiteral(R"({"encoder": %1, "decoder": %2})").arg(encoder, decoder).toUtf8();
    };
    const auto good = SamModelManifest::fromJson(manifest(entry("e.onnx"), entry("d.onnx")));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->encoder.name, "e.onnx");
    EXPECT_EQ(good->decoder.size, 10);
    EXPECT_EQ(good->decoder.sha256, digest);
    EXPECT_TRUE(good->isVerifiable());
    EXPECT_FALSE(SamModelManifest::fromJson(manifest(entry("../e.onnx"), entry("d.onnx"))));
    EXPECT_FALSE(SamModelManifest::fromJson(manifest(entry("e.onnx"), entry("e.onnx"))));
    EXPECT_FALSE(SamModelManifest::fromJson(manifest(entry("e.onnx", 0), entry("d.onnx"))));
    EXPECT_FALSE(SamModelManifest::fromJson(manifest(entry("e.onnx.part"), entry("d.onnx"))));
    EXPECT_FALSE(SamModelManifest::fromJson("{}"));
}

} // namespace
