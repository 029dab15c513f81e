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

// The inherited fixture provides the model server, whose requests are counted and whose faults are
// switched on per test, the paths of the two final files and a clock moved by hand.
class ModelFilesTest : public test::SegmentationFixture {
protected:
    // Runs the whole download and returns the progress values in the order reported. The callback
    // can capture the local list by reference because awaitTask does not return before the task
    // has ended; a failure comes out of it as an exception.
    QList<double> download()
    {
        QList<double> seen;
        awaitTask(SamModelDownloader::ensureModelsDownloaded([&seen](double f) { seen.append(f); }));
        return seen;
    }
    // A transfer is written under the ".part" name first, so a failed one must leave neither that
    // file nor the final one.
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
    // Each of the two files is worth half of the progress: 0.5 is reached when the encoder is
    // done, 1.0 when the decoder is. Steps in between may appear, but the values must not fall.
    EXPECT_TRUE(first.contains(0.5));
    EXPECT_EQ(first.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_EQ(models().requestCount(encoderSource()), 1);
    EXPECT_EQ(models().requestCount(decoderSource()), 1);

    // Present and valid: no request, exactly 0.5 and 1.0.
    EXPECT_EQ(download(), (QList<double>{0.5, 1.0}));
    // The counters run on from the first download, so a value still at 1 means the second call
    // asked for nothing.
    EXPECT_EQ(models().requestCount(encoderSource()), 1);
    EXPECT_EQ(models().requestCount(decoderSource()), 1);
}

TEST_F(ModelFilesTest, WithoutALengthOnlyTheWholeStepsAreReported)
{
    // Without a length no share of a file can be worked out, so the steps within a file drop out
    // and just the two whole ones remain.
    models().omitLength(encoderSource());
    models().omitLength(decoderSource());
    EXPECT_EQ(download(), (QList<double>{0.5, 1.0}));
    EXPECT_EQ(QFile(encoderFile()).size(), test::standinBytes(encoderSource()).size());
}

TEST_F(ModelFilesTest, ACutTransferLeavesNoFileUnderTheFinalName)
{
    // 300 bytes are less than one kilobyte, hence the "0KB" in the message.
    models().cutAfter(encoderSource(), 300);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Tải mobile_sam_image_encoder.onnx thất bại (chỉ 0KB). Kiểm tra mạng hoặc thử lại.");
    EXPECT_TRUE(noFileLeft(encoderFile()));
    // The encoder comes first, and its failure ends the run before the decoder is asked for.
    EXPECT_EQ(models().requestCount(decoderSource()), 0);

    // The next attempt starts again and succeeds.
    models().clearFaults();
    download();
    EXPECT_EQ(awaitTask(SamModelDownloader::sha256OfFile(encoderFile())),
              test::sha256Hex(test::standinBytes(encoderSource())));
}

TEST_F(ModelFilesTest, AWrongBodyOfTheRightLengthIsRefusedAndDeleted)
{
    // The length agrees with the manifest, so the digest is the one check left that can tell this
    // body apart.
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
    // Only the decoder's address is changed, on a copy of the current manifest; the encoder still
    // downloads normally.
    manifest.decoder.url = models().address("missing.onnx");
    SamModelDownloader::setManifest(manifest);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Tải sam_mask_decoder_single.onnx thất bại (HTTP 404).");
    EXPECT_TRUE(noFileLeft(decoderFile()));

    // The failure is told in the user's language.
    LocaleSettings::instance().setLocale(AppLocale::en);
    // Running again repeats the same failure: the encoder is already in place and valid, so the
    // run comes to the decoder and meets the 404 again.
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Downloading sam_mask_decoder_single.onnx failed (HTTP 404).");
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "下载 sam_mask_decoder_single.onnx 失败（HTTP 404）。");
    // The locale belongs to a shared instance, and other tests here compare Vietnamese messages,
    // so it is put back.
    LocaleSettings::instance().setLocale(AppLocale::vi);
}

// A list set by hand is held to the same addresses: nothing is fetched from
// elsewhere and no file is left.
TEST_F(ModelFilesTest, AnAddressThatIsNotAModelAddressIsNeverFetched)
{
    // Covers a local file, plain http to another host, and ftp, which is refused even when it
    // points to this machine.
    for (const char* address : {"file:///etc/passwd", "http://models.invalid/d.onnx", "ftp://127.0.0.1/d.onnx"}) {
        SCOPED_TRACE(address);
        SamModelManifest manifest = SamModelDownloader::manifest();
        manifest.decoder.url = QUrl(address);
        SamModelDownloader::setManifest(manifest);
        EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
                  "Địa chỉ tải sam_mask_decoder_single.onnx không hợp lệ.");
        EXPECT_TRUE(noFileLeft(decoderFile()));
    }
}

TEST_F(ModelFilesTest, ALongerBodyIsCutOffAndRefused)
{
    // The body begins with the right bytes and runs 5000 too long, so a check of the beginning
    // alone would accept it.
    models().publish(encoderSource(), test::standinBytes(encoderSource()) + QByteArray(5000, 'x'));
    EXPECT_NE(failureOf(SamModelDownloader::ensureModelsDownloaded()).find("SHA-256"), std::string::npos);
    EXPECT_TRUE(noFileLeft(encoderFile()));
}

// Present files that are not the manifest's: each is deleted and fetched again.
TEST_F(ModelFilesTest, PresentFilesAreCheckedByDigestNotBySize)
{
    const QByteArray encoder = test::standinBytes(encoderSource());
    QByteArray sameLength = encoder;
    // Flipping one bit of the middle byte ensures the content differs while the length stays the
    // same, the case a size check would miss.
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
        // Replaces the good file that the previous case downloaded.
        ASSERT_TRUE(test::writeFile(encoderFile(), c.present));
        // The counter is not reset between cases, so exactly one new request is measured against
        // its value before the download.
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
    // The server holds the answer back, which freezes the run just after its first request. The
    // folder can then be examined before a byte of the model has arrived.
    models().stall(encoderSource());

    bool finished = false;
    // awaitTask would not return before the end, and the test has to act in the middle, so the
    // task is started and watched through a flag. A lambda coroutine reaches its captures through
    // the lambda object, so run must outlive it, as must finished.
    auto run = [&]() -> QCoro::Task<> {
        // Swallowing the error lets finished be set either way, so the wait below ends; whether
        // the download worked is judged from the files.
        try {
            co_await SamModelDownloader::ensureModelsDownloaded();
        } catch (...) {
        }
        finished = true;
    };
    auto running = run();
    ASSERT_TRUE(test::waitUntil([&] { return models().stalledCount() == 1; }));
    // The request has arrived but is unanswered at this point, so files that are gone now were
    // deleted before the transfer.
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
        // Set before the download starts, so a run that ends without an error is told apart from
        // one that failed.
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
    // One millisecond short of the limit the transfer must still be waiting. Events are processed
    // so that a timer that fired too early would show here. The limit is then reached by the next
    // single step, without real waiting.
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
    // The built-in manifest carries no sizes and digests, so its files could not be checked after
    // a download.
    SamModelDownloader::setManifest(SamModelManifest::production());
    EXPECT_FALSE(SamModelManifest::production().isVerifiable());
    // The type is checked here and the text in the second call, since failureOf returns only the
    // message.
    EXPECT_THROW(test::awaitTask(SamModelDownloader::ensureModelsDownloaded()), SamModelsUnavailableError);
    EXPECT_EQ(failureOf(SamModelDownloader::ensureModelsDownloaded()),
              "Tệp mô hình mobile_sam_image_encoder.onnx chưa có kích thước và mã SHA-256 để kiểm tra nên "
              "không được tải.");
    // The refusal comes before any work on the disk: not even the folder has been created.
    EXPECT_FALSE(QFileInfo::exists(modelsDir()));
}

// A Qt message handler is a plain function without a context argument, so the lines have to be
// collected in a global, which SetUp empties for each test.
QStringList g_logLines;
void collectLogLine(QtMsgType, const QMessageLogContext&, const QString& line)
{
    g_logLines.append(line);
}

// The entries of a model list, each read into the manifest or refused with a
// log line; a refused one leaves the build's own entry for its file.
class ModelManifest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_logLines.clear();
        // qInstallMessageHandler returns the handler it replaces. TearDown needs it, as otherwise
        // later tests would keep logging into the list.
        m_previousHandler = qInstallMessageHandler(collectLogLine);
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    // Builds one entry as JSON text. The size is inserted without quotes, so a case can pass a
    // number in any notation or, with its own quotes, a text: "\"10\"" becomes "size": "10". The
    // address may hold a %1, which is filled with the name first.
    static QString entry(const QString& name, const QString& size = QStringLiteral("10"),
                         const QString& url = QStringLiteral("https://models.example/%1"))
    {
        return QStringLiteral(R"({"name": "%1", "url": "%2", "size": %3, "sha256": "%4"})")
            .arg(name, url.arg(name), size, QString(64, QLatin1Char('a')));
    }
    // The two parts are pasted in as raw JSON, so the word null can take the place of an entry.
    static QByteArray list(const QString& encoder, const QString& decoder)
    {
        return QStringLiteral(R"({"encoder": %1, "decoder": %2})").arg(encoder, decoder).toUtf8();
    }

    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(ModelManifest, ReadsBothEntriesOfACompleteList)
{
    // 9007199254740992 is 2^53, the end of the range in which a double holds every whole number.
    // The size must come through unchanged even there.
    const auto read = SamModelManifest::fromJson(list(entry("e.onnx"), entry("d.onnx", "9007199254740992")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->encoder.name, "e.onnx");
    EXPECT_EQ(read->encoder.url, QUrl("https://models.example/e.onnx"));
    EXPECT_EQ(read->encoder.size, 10);
    EXPECT_EQ(read->decoder.size, 9007199254740992LL);
    EXPECT_EQ(read->decoder.sha256, QByteArray(64, 'a'));
    EXPECT_TRUE(read->isVerifiable());
    EXPECT_TRUE(g_logLines.isEmpty()) << g_logLines.join('\n').toStdString();
}

TEST_F(ModelManifest, ARefusedEntryIsSkippedWithALogLineAndTheOtherIsUsed)
{
    // Each encoder breaks one rule, and reason is the word its log line must contain. 2^63 is one
    // more than the largest signed 64-bit number, 9223372036854775807, so it is the closest size
    // that no longer fits. The decoder is valid throughout, which keeps the list as a whole
    // usable.
    const struct {
        const char* what;
        QString encoder;
        const char* reason;
    } cases[] = {
        {"size beyond 64 bits", entry("e.onnx", "1e19"), "size"},
        {"size far beyond 64 bits", entry("e.onnx", "1e300"), "size"},
        {"negative size beyond 64 bits", entry("e.onnx", "-1e19"), "size"},
        {"size 2^63", entry("e.onnx", "9223372036854775808"), "size"},
        {"size with a fraction", entry("e.onnx", "10.5"), "size"},
        {"size as a text", entry("e.onnx", "\"10\""), "size"},
        {"size zero", entry("e.onnx", "0"), "size"},
        {"a file: address", entry("e.onnx", "10", "file:///etc/%1"), "address"},
        {"a file: address with a host", entry("e.onnx", "10", "file://models.example/%1"), "address"},
        {"an ftp address", entry("e.onnx", "10", "ftp://models.example/%1"), "address"},
        {"a data address", entry("e.onnx", "10", "data:,%1"), "address"},
        {"plain http to another machine", entry("e.onnx", "10", "http://models.example/%1"), "address"},
        {"a path that leaves the folder", entry("../e.onnx"), "name"},
        {"a partial file's name", entry("e.onnx.part"), "name"},
        {"no entry", "null", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case so that the count of one below belongs to this case alone.
        g_logLines.clear();
        const auto read = SamModelManifest::fromJson(list(c.encoder, entry("d.onnx")));
        ASSERT_TRUE(read);
        // The refused encoder is replaced as a whole by the build's own entry, while the decoder
        // still comes from the list.
        EXPECT_EQ(read->encoder.name, SamModelManifest::production().encoder.name);
        EXPECT_EQ(read->encoder.url, SamModelManifest::production().encoder.url);
        EXPECT_EQ(read->decoder.name, "d.onnx");
        EXPECT_EQ(read->decoder.size, 10);
        ASSERT_EQ(g_logLines.size(), 1);
        EXPECT_TRUE(g_logLines[0].contains("encoder entry")) << g_logLines[0].toStdString();
        EXPECT_TRUE(g_logLines[0].contains(c.reason)) << g_logLines[0].toStdString();
    }
}

TEST_F(ModelManifest, AListWithNothingUsableIsNone)
{
    // With both sizes out of range no entry is left from the list, so there is no manifest at all,
    // and each refusal has its own log line.
    EXPECT_FALSE(SamModelManifest::fromJson(list(entry("e.onnx", "1e19"), entry("d.onnx", "-1e300"))));
    EXPECT_EQ(g_logLines.size(), 2);
    // Both entries are valid alone but share a name, and the two models would end up in the same
    // file.
    EXPECT_FALSE(SamModelManifest::fromJson(list(entry("e.onnx"), entry("e.onnx"))));
    EXPECT_FALSE(SamModelManifest::fromJson("{}"));
    EXPECT_FALSE(SamModelManifest::fromJson("not json"));
}

TEST_F(ModelManifest, OnlyHttpsIsAModelAddressButHttpToThisMachineInADevelopmentBuild)
{
    // Calls without an environment use the build's own, so the expectations for the one-argument
    // form hold only in a development build.
    ASSERT_EQ(SamModelManifest::buildEnvironment(), AppEnvironment::dev) << "the test tree is a development build";
    // Plain http counts as local for the name localhost, the whole 127 range and the IPv6
    // loopback, but not for a private network address, and just in development. The scheme is
    // compared without regard to case, a port is allowed, and an https address without a host is
    // refused.
    const struct {
        const char* url;
        bool development;
        bool release;
    } cases[] = {
        {"https://huggingface.co/m.onnx", true, true},
        {"HTTPS://models.example:8443/m.onnx", true, true},
        {"http://127.0.0.1:8080/models/m.onnx", true, false},
        {"http://127.1.2.3/models/m.onnx", true, false},
        {"http://localhost:9/models/m.onnx", true, false},
        {"http://[::1]:9/models/m.onnx", true, false},
        {"http://models.example/m.onnx", false, false},
        {"http://10.0.0.2/m.onnx", false, false},
        {"file:///tmp/m.onnx", false, false},
        {"file://localhost/tmp/m.onnx", false, false},
        {"ftp://127.0.0.1/m.onnx", false, false},
        {"https:///m.onnx", false, false},
        {"m.onnx", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SamModelManifest::isModelAddress(QUrl(c.url), AppEnvironment::dev), c.development);
        EXPECT_EQ(SamModelManifest::isModelAddress(QUrl(c.url), AppEnvironment::prod), c.release);
        EXPECT_EQ(SamModelManifest::isModelAddress(QUrl(c.url)), c.development);
    }
    // A release build's list: the local address is refused, the https one read.
    const auto release = SamModelManifest::fromJson(
        list(entry("e.onnx", "10", "http://127.0.0.1:9/%1"), entry("d.onnx")), AppEnvironment::prod);
    ASSERT_TRUE(release);
    // The local address is turned down in a release build, so the encoder falls back to the
    // built-in entry.
    EXPECT_EQ(release->encoder.url, SamModelManifest::production().encoder.url);
    EXPECT_EQ(release->decoder.url, QUrl("https://models.example/d.onnx"));
    const auto development =
        SamModelManifest::fromJson(list(entry("e.onnx", "10", "http://127.0.0.1:9/%1"), entry("d.onnx")));
    // The same list without an environment argument is read as a development build, where the
    // local address is accepted.
    ASSERT_TRUE(development);
    EXPECT_EQ(development->encoder.url, QUrl("http://127.0.0.1:9/e.onnx"));
}

} // namespace
