// The export service against the local photo service over real HTTP: local
// exports (quality, format, sizes, names, failures, cancel), 4K exports and
// their registration with the tracker, and the last-folder memory.
#include "core/exception_text.h"
#include "core/service_container.h"
#include "features/services/export/export_4k_registrar.h"
#include "features/services/export/export_step_hook.h"
#include "features/services/export/unified_export_service.h"
#include "tests/export/export_test_support.h"
#include "tests/image_utils/image_test_support.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "tests/support/other_service_repositories.h"
#include "tools/local_service/media_files.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/image/export_image.h"
#include "utils/storage/kept_file_writer.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QtEndian>
#include <condition_variable>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

using namespace zarvi;

namespace {

// The tracker's side of a 4K export, recorded.
class RecordingRegistrar : public Export4kProcessRegistrar {
public:
    // One createProcess call, with the fields in the order of its parameters. createProcess fills
    // it by position, so a field moved here without the same move there would compile for
    // neighbours of one type, such as status and message, and silently swap what the tests
    // compare.
    struct Created {
        std::optional<qint64> estimatedSeconds;
        QString processId;
        double progress;
        QString addonKey, status, message;
        QStringList uuids;
        bool polling;
    };
    // One registerExport4kDiskSave call, also filled by position. The four leading texts share a
    // type, so their order has to follow the parameter list exactly. sourceUrl stays optional to
    // keep "none given" apart from an empty address.
    struct Target {
        QString fileName, prefix, format, processId;
        std::optional<QString> sourceUrl;
        QString folder;
    };
    // The co_return makes this a coroutine although it never waits. The parameters come by value,
    // so the coroutine owns its texts and does not depend on what the caller does with its own. It
    // finishes in one go, and the caller finds the record in place once the task is done.
    QCoro::Task<> createProcess(std::optional<qint64> estimatedSeconds, QString processId, double progress,
                                QString addonKey, QString status, QString message, QStringList imageUuids,
                                bool polling) override
    {
        created.append({estimatedSeconds, processId, progress, addonKey, status, message, imageUuids, polling});
        co_return;
    }
    void registerExport4kDiskSave(QString fileName, QString prefix, QString format, QString processId,
                                  std::optional<QString> sourceUrl, QString folder) override
    {
        targets.append({fileName, prefix, format, processId, sourceUrl, folder});
    }
    void recomputeTaskManagerHeaderBadge() override { ++badgeRecounts; }

    QList<Created> created;
    QList<Target> targets;
    int badgeRecounts = 0;
};

// Looks at the signature alone: the start-of-image marker FF D8 and the FF that opens the next
// marker. It tells the format apart from PNG but does not prove that the picture decodes; sizeOf
// covers more of that.
bool isJpeg(const QByteArray& bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

// A file that is missing or cannot be opened gives empty bytes instead of an error, so a
// comparison with expected content fails at the check itself and needs no separate existence test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reader takes the size from the file's header and does not apply an orientation tag. A size
// seen here is therefore the one really stored, which the orientation test relies on. A file that
// cannot be read gives an invalid size, equal to none of the expected ones.
QSize sizeOf(const QString& path)
{
    return QImageReader(path).size();
}

// Runs the exports against the fixture's local service and lets them write into a folder of the
// test's own. Tests that read an outcome straight away go through exportNow or run; those that
// must act while an export is under way use start and then wait for done.
class ExportService : public test::ServiceCallsTest {
protected:
    void SetUp() override
    {
        // The base comes first: the client that the file repository is built from, the temporary
        // folder and the service are its members and are needed by the next lines.
        ServiceCallsTest::SetUp();
        // The 4K exports post through the repository of the container they
        // are given, this test's own.
        container.put(new FileRepository(*client), true);
        out = folder.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
    }
    void TearDown() override
    {
        // The hook is set through a free function and would stay for the next test, while the
        // lambdas put there refer to variables of a finished test body. The container is emptied
        // before the base's teardown because its file repository was built on the base's client.
        setExportStepHook({});
        container.clear();
        ServiceCallsTest::TearDown();
    }

    local_service::MediaFiles& media() { return local_service::MediaFiles::of(service()); }

    // Draws a test picture, encodes it and publishes it, returning the address to export from. The
    // format is compared exactly: "PNG" is served as image/png and anything else as image/jpeg, so
    // a lower-case "png" would be announced with the wrong type.
    QUrl publishPicture(const QString& name, QSize size, const char* format, bool alpha = false)
    {
        const QByteArray bytes = test::encode(test::quadrants(size, alpha), format);
        return media().publish(name, bytes, QByteArray(format) == "PNG" ? "image/png" : "image/jpeg");
    }

    // A local export's end: the file written (value), the failure the user
    // is shown (refused) or what it threw (error).
    struct LocalExport : test::CallOutcome<UnifiedExportResult> {
        // Set when the export ended normally with a failure as its result. value and refused are
        // never both set, and when the export threw, both stay empty and error carries the
        // exception.
        std::optional<ShownFailure> refused;
    };
    // Flattens two levels of outcome into one. The outer level says whether the call threw, the
    // inner whether its result is a file or a refusal. A 404 from the service thus ends in error,
    // and bytes that are no picture end in refused. Without the split, a test reading value alone
    // could not tell the two apart.
    static std::shared_ptr<LocalExport> sortedOut(const test::CallOutcome<Result<UnifiedExportResult>>& ran)
    {
        auto outcome = std::make_shared<LocalExport>();
        outcome->done = ran.done;
        outcome->error = ran.error;
        if (ran.value && ran.value->hasValue())
            outcome->value = ran.value->value();
        else if (ran.value)
            outcome->refused = ran.value->failure();
        return outcome;
    }
    // Exports one picture and hands back the sorted outcome. An empty target means the folder out,
    // no cap leaves the size to the quality, and an empty address is passed on as an empty text,
    // which is how the missing-picture case is reached. The prefix is fixed, and it shows up in
    // the file name when name is blank.
    std::shared_ptr<LocalExport> exportNow(const QString& name, const QUrl& source, const QString& format,
                                           const QString& quality, std::optional<int> cap = std::nullopt,
                                           const QString& target = {}, std::shared_ptr<CancelToken> cancel = {})
    {
        return sortedOut(
            *run(UnifiedExportService::exportAndSave(name, QStringLiteral("addon_upscale"), source.toString(), cap,
                                                     format, quality, target.isEmpty() ? out : target, cancel)));
    }

    // The text of the failure the user is shown, "" otherwise.
    static QString exportFailure(const LocalExport& outcome)
    {
        return outcome.refused ? outcome.refused->text : QString();
    }

    // Hidden and system files are listed too, so a temporary file left behind by a failed or
    // cancelled export makes the "leaves nothing" checks fail. Folders are not listed, which is
    // why a subfolder of out does not count as an entry. The order is by name, so lists can be
    // compared directly.
    QStringList entries(const QString& dir) const
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Separate from the program's container, so a test decides exactly which services a 4K export
    // can find.
    ServiceContainer container;
    // A subfolder of the temporary folder rather than that folder itself, which lets a test look
    // one level up for files that escaped.
    QString out;
};

TEST_F(ExportService, QualityAndFormatLabelsHaveTheirNormalForms)
{
    struct Quality {
        const char* label;
        const char* normal;
    };
    // Surrounding blanks and letter case do not matter. Two labels go by pixel numbers, "1440p" to
    // 4k and "1920" to 2k, while "Full HD", an empty label and an unknown one such as "original"
    // all fall back to hd.
    for (const Quality q : {Quality{"4K", "4k"}, Quality{" 4k ", "4k"}, Quality{"1440p", "4k"}, Quality{"2K", "2k"},
                            Quality{"1920", "2k"}, Quality{"SD", "sd"}, Quality{" sd", "sd"}, Quality{"HD", "hd"},
                            Quality{"Full HD", "hd"}, Quality{"", "hd"}, Quality{"original", "hd"}}) {
        EXPECT_EQ(UnifiedExportService::_normalizeQuality(q.label), q.normal) << q.label;
        // The expectation is derived from the same column as the normal form, so the yes/no
        // question and the normalisation cannot drift apart. " 4k " and "1440p" both have to count
        // as 4K here.
        EXPECT_EQ(UnifiedExportService::is4kExportQuality(q.label), QByteArray(q.normal) == "4k") << q.label;
    }
    struct Format {
        const char* label;
        const char* normal;
    };
    // Everything not recognised as PNG becomes jpg, including an empty label and "webp". A MIME
    // type is accepted as well as a plain name.
    for (const Format f : {Format{"PNG", "png"}, Format{" png ", "png"}, Format{"image/png", "png"},
                           Format{"JPEG", "jpg"}, Format{"jpg", "jpg"}, Format{"", "jpg"}, Format{"webp", "jpg"}})
        EXPECT_EQ(UnifiedExportService::_normalizeFormat(f.label), f.normal) << f.label;
}

TEST_F(ExportService, ScaledSizesRoundToTheNearestAndStayAtLeastOne)
{
    struct Case {
        QSize size;
        int cap;
        QSize expected;
    };
    // The cap limits the longer side, whichever it is, and never enlarges: 1000 × 800 under 1920
    // stays. The shorter side is rounded to the nearest: 1001 halved is 500.5 and gives 501. 4000
    // × 1 capped at 1000 would give a height of 0.25, which rounds to 0, so it is held at 1.
    for (const Case c : {Case{{4000, 3000}, 1920, {1920, 1440}}, Case{{4000, 3000}, 1280, {1280, 960}},
                         Case{{4000, 3000}, 2560, {2560, 1920}}, Case{{3000, 4000}, 1920, {1440, 1920}},
                         Case{{1000, 800}, 1920, {1000, 800}}, Case{{1920, 1080}, 1920, {1920, 1080}},
                         Case{{5000, 3}, 1920, {1920, 1}}, Case{{3, 5000}, 1920, {1, 1920}},
                         Case{{4000, 1}, 1000, {1000, 1}}, Case{{2000, 1001}, 1000, {1000, 501}}})
        EXPECT_EQ(export_image::scaledSize(c.size, c.cap), c.expected) << c.size.width() << "x" << c.size.height();
}

TEST_F(ExportService, ScalingDoesNotBleedTheColourOfTransparentPixels)
{
    // Opaque blue beside fully transparent green, halved: the mixed pixel
    // is half transparent and blue, with no green in it.
    cv::Mat image(2, 4, CV_8UC4);
    // OpenCV keeps the channels as blue, green, red, alpha. Even columns are opaque blue and odd
    // ones green with alpha 0, so each 2 × 2 block that shrinks to one pixel holds two of each.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.at<cv::Vec4b>(y, x) = x % 2 == 0 ? cv::Vec4b(255, 0, 0, 255) : cv::Vec4b(0, 255, 0, 0);
    const cv::Mat halved = export_image::resizeIfNeeded(image, 2);
    ASSERT_EQ(halved.cols, 2);
    ASSERT_EQ(halved.rows, 1);
    const cv::Vec4b pixel = halved.at<cv::Vec4b>(0, 0);
    // Two alphas of 255 and two of 0 average to 127.5, hence 128 give or take 1. Averaging the
    // colours without regard to alpha would also give about 128 for both blue and green; weighted
    // by alpha, blue stays near 255 and green near 0, which the next two limits check.
    EXPECT_NEAR(pixel[3], 128, 1);
    EXPECT_GE(pixel[0], 250);
    EXPECT_LE(pixel[1], 2) << "green of the transparent pixel bled in";
}

TEST_F(ExportService, LocalExportsHaveTheSizeAndFormatTheirQualityAsks)
{
    const QUrl big = publishPicture("big.jpg", {4000, 3000}, "JPEG");
    struct Case {
        const char* name;
        const char* format;
        const char* quality;
        std::optional<int> cap;
        QSize expected;
        const char* extension;
    };
    // Without a cap the quality decides the longer side: 1920 for HD and Full HD, 1280 for SD, and
    // no scaling for 2K. A cap given by the caller replaces that, upwards as well as downwards: HD
    // with 2560 gives 2560 × 1920, and 2K with 2560 is scaled although plain 2K is not.
    const Case cases[] = {
        {"hd", "JPEG", "HD", std::nullopt, {1920, 1440}, "jpg"},
        {"fullhd", "JPEG", "Full HD", std::nullopt, {1920, 1440}, "jpg"},
        {"sd", "JPEG", "SD", std::nullopt, {1280, 960}, "jpg"},
        {"capped", "JPEG", "HD", 2560, {2560, 1920}, "jpg"},
        {"capped-2k", "PNG", "2K", 2560, {2560, 1920}, "png"},
        {"full", "JPEG", "2K", std::nullopt, {4000, 3000}, "jpg"},
        {"hd-png", "PNG", "HD", std::nullopt, {1920, 1440}, "png"},
    };
    for (const Case& c : cases) {
        const auto outcome = exportNow(c.name, big, c.format, c.quality, c.cap);
        ASSERT_TRUE(outcome->value) << c.name << ": " << exportFailure(*outcome).toStdString();
        const QString file = outcome->value->file;
        EXPECT_EQ(file, QDir(out).filePath(QStringLiteral("%1.%2").arg(c.name, c.extension)));
        EXPECT_EQ(sizeOf(file), c.expected) << c.name;
        const QByteArray bytes = readAll(file);
        // The signature is chosen by the expected extension, so a JPEG written under a .png name,
        // or the reverse, fails here even when name and size are right.
        EXPECT_EQ(QByteArray(c.extension) == "png" ? export_image::isPng(bytes) : isJpeg(bytes), true) << c.name;
    }

    // A picture already small enough keeps its size but is encoded anew.
    const QByteArray small = test::encode(test::quadrants({1000, 800}), "JPEG", 60);
    const auto kept = exportNow("small", media().publish("small.jpg", small, "image/jpeg"), "JPEG", "HD");
    ASSERT_TRUE(kept->value);
    EXPECT_EQ(sizeOf(kept->value->file), QSize(1000, 800));
    // The source was encoded at quality 60. Equal bytes would mean that the download was copied
    // through instead of being decoded and written again.
    EXPECT_NE(readAll(kept->value->file), small);
    EXPECT_TRUE(isJpeg(readAll(kept->value->file)));
}

// The zlib level sits in the stream's header and every row of the picture
// starts with its filter type: the IDAT chunks together, inflated.
struct PngRows {
    QByteArray zlibHeader;
    // One entry for each row that was inflated in full. A damaged or short stream gives fewer
    // entries than the picture has rows, so the count has to be checked before the values mean
    // anything.
    QList<int> filters;
};
// Reads a PNG by hand because an image reader hides both the compression level and the row
// filters. It fits pictures that are not interlaced and have whole bytes per pixel, with
// bytesPerPixel matching the colour type: 4 for 8-bit colour with alpha.
PngRows pngRows(const QByteArray& png, QSize size, int bytesPerPixel)
{
    QByteArray stream;
    // The first chunk follows the 8 signature bytes. A chunk is a 4-byte length, a 4-byte type,
    // the data and a 4-byte checksum, so it takes 12 bytes beyond its data. The condition makes
    // sure that those 12 are there before the length and type are read.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT")
            stream += png.mid(at + 8, length);
        at += 12 + length;
    }
    // Each row is preceded by its filter byte. At 300 pixels of 4 bytes that makes 1201 bytes, and
    // 200 rows inflate to 240200.
    const int rowBytes = 1 + size.width() * bytesPerPixel;
    // qUncompress wants the inflated size as four big-endian bytes in front of the zlib data. A
    // PNG does not carry that prefix, so it is built here from the picture's dimensions.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(rowBytes * size.height()), sized.data());
    const QByteArray raw = qUncompress(sized + stream);
    PngRows rows;
    rows.zlibHeader = stream.left(2);
    // Rows start rowBytes apart, so the filter type of row y sits at y * rowBytes. The second
    // condition stops at the last complete row, and on the empty array of a failed inflate it
    // stops at once.
    for (int y = 0; y < size.height() && (y + 1) * rowBytes <= raw.size(); ++y)
        rows.filters.append(uchar(raw[y * rowBytes]));
    return rows;
}

TEST_F(ExportService, PngKeepsTransparencyWithLevelSixAndPaethRows)
{
    const QUrl source = publishPicture("alpha.png", {600, 400}, "PNG", true);
    // The cap of 300 takes the place of SD's own 1280, so 600 × 400 becomes 300 × 200 and the
    // alpha has to survive scaling as well as encoding.
    const auto outcome = exportNow("alpha", source, "PNG", "SD", 300);
    ASSERT_TRUE(outcome->value) << exportFailure(*outcome).toStdString();
    const QByteArray bytes = readAll(outcome->value->file);
    const QImage written = QImage::fromData(bytes);
    ASSERT_EQ(written.size(), QSize(300, 200));
    EXPECT_TRUE(written.hasAlphaChannel());
    // Drawn afresh at the target size rather than scaled, so it does not depend on the code under
    // test. The four points lie 10 pixels in from the corners, well away from the middle, where
    // scaling mixes neighbouring colours; the tolerance of 2 covers rounding.
    const QImage expected = test::quadrants({300, 200}, true).convertToFormat(QImage::Format_ARGB32);
    // The quadrants' alpha survives (not flattened to opaque).
    for (const QPoint p : {QPoint(10, 10), QPoint(290, 10), QPoint(10, 190), QPoint(290, 190)})
        EXPECT_NEAR(qAlpha(written.pixel(p)), qAlpha(expected.pixel(p)), 2) << p.x() << "," << p.y();

    const PngRows rows = pngRows(bytes, {300, 200}, 4);
    EXPECT_EQ(rows.zlibHeader, QByteArray("\x78\x9c")) << "zlib level 6 announces the default level";
    ASSERT_EQ(rows.filters.size(), 200);
    // 4 is PNG's number for the Paeth filter. An encoder left to choose a filter for each row
    // could mix the types, so all 200 rows are counted instead of looking at the first.
    EXPECT_EQ(rows.filters.count(4), 200) << "every row uses the Paeth filter";
}

TEST_F(ExportService, AJpegIsTurnedUprightByItsOrientation)
{
    // Stored 40 × 20, shown turned a quarter (orientation 6): 20 × 40.
    const QByteArray turned = test::jpegWithAfterSoi(test::quadrants({40, 20}), test::exifOrientationSegment(6));
    const QUrl source = media().publish("turned.jpg", turned, "image/jpeg");
    // Both formats are tried because each has its own encoder. sizeOf ignores orientation tags, so
    // 20 × 40 means that the pixels themselves were turned and not merely that the tag was carried
    // over.
    for (const char* format : {"JPEG", "PNG"}) {
        const auto outcome = exportNow(QStringLiteral("turned-%1").arg(format), source, format, "HD");
        ASSERT_TRUE(outcome->value) << format;
        EXPECT_EQ(sizeOf(outcome->value->file), QSize(20, 40)) << format;
    }
}

TEST_F(ExportService, FullSizePngKeepsPngBytesAndEncodesOthers)
{
    const QByteArray png = test::encode(test::quadrants({320, 240}), "PNG");
    // 2K without a cap needs no scaling, so a source that is already PNG can be written as it
    // came. The byte comparison below would fail on any new encoding, even a lossless one.
    const auto same = exportNow("same", media().publish("same.png", png), "PNG", "2K");
    ASSERT_TRUE(same->value);
    EXPECT_EQ(readAll(same->value->file), png);

    const QByteArray jpeg = test::encode(test::quadrants({320, 240}), "JPEG");
    const auto converted = exportNow("converted", media().publish("c.jpg", jpeg, "image/jpeg"), "PNG", "2K");
    ASSERT_TRUE(converted->value);
    EXPECT_TRUE(converted->value->file.endsWith("converted.png"));
    const QByteArray bytes = readAll(converted->value->file);
    EXPECT_TRUE(export_image::isPng(bytes)) << "a .png file holds PNG, not the JPEG that came";
    // Naming the format keeps Qt from recognising the content by itself. A JPEG under a .png name
    // would otherwise load and show the right size.
    EXPECT_EQ(QImage::fromData(bytes, "PNG").size(), QSize(320, 240));
}

TEST_F(ExportService, NamesTakeTheFirstFreeNumberAlsoForTheTimeName)
{
    const QUrl source = publishPicture("p.jpg", {64, 48}, "JPEG");
    // photo.jpg and photo (1).jpg are both taken, so the export has to count on to (2). The first
    // file is read again afterwards to show that it was not overwritten.
    ASSERT_TRUE(test::writeBytes(QDir(out).filePath("photo.jpg"), "a"));
    ASSERT_TRUE(test::writeBytes(QDir(out).filePath("photo (1).jpg"), "b"));
    const auto third = exportNow("photo", source, "JPEG", "HD");
    ASSERT_TRUE(third->value);
    EXPECT_EQ(third->value->file, QDir(out).filePath("photo (2).jpg"));
    EXPECT_EQ(readAll(QDir(out).filePath("photo.jpg")), "a");

    // No name: prefix and the clock's milliseconds; the clock stands still,
    // so the second export meets the first one's name and numbers itself.
    const QString ms = QString::number(clock.now().toMSecsSinceEpoch());
    // A name of blanks counts as no name, just like the empty one in the next call. Both exports
    // therefore build the same time name, and the second becomes "(1)".
    const auto first = exportNow("  ", source, "JPEG", "HD");
    const auto second = exportNow("", source, "JPEG", "HD");
    ASSERT_TRUE(first->value && second->value);
    EXPECT_EQ(first->value->file, QDir(out).filePath("addon_upscale_" + ms + ".jpg"));
    EXPECT_EQ(second->value->file, QDir(out).filePath("addon_upscale_" + ms + " (1).jpg"));
}

TEST_F(ExportService, TwoExportsOfOneNameAtOnceGiveTwoFiles)
{
    const QUrl source = publishPicture("twice.jpg", {800, 600}, "JPEG");
    // All three are started before any is waited for, so that they overlap. Running them one after
    // the other would test the numbering but not the race for a free name.
    auto a =
        start(UnifiedExportService::exportAndSave("twice", "p", source.toString(), std::nullopt, "JPEG", "HD", out));
    auto b =
        start(UnifiedExportService::exportAndSave("twice", "p", source.toString(), std::nullopt, "PNG", "HD", out));
    auto c =
        start(UnifiedExportService::exportAndSave("twice", "p", source.toString(), std::nullopt, "JPEG", "SD", out));
    ASSERT_TRUE(test::waitUntil([&] { return a->done && b->done && c->done; }));
    ASSERT_TRUE(a->value && b->value && c->value);
    ASSERT_TRUE(a->value->hasValue() && b->value->hasValue() && c->value->hasValue());
    // The two JPEG exports compete for twice.jpg, and the PNG has its name to itself. Which JPEG
    // gets the plain name depends on timing, so the test asks for the set of names and for two
    // different files, not for who got which.
    EXPECT_EQ(entries(out), (QStringList{"twice (1).jpg", "twice.jpg", "twice.png"}));
    EXPECT_NE(a->value->value().file, c->value->value().file);
}

TEST_F(ExportService, HostileNamesStayDirectlyInTheFolder)
{
    const QUrl source = publishPicture("h.jpg", {40, 30}, "JPEG");
    // Two levels below the temporary folder. "../../escape" taken literally would land directly in
    // that folder, where the last check of this test looks.
    const QString inner = QDir(out).filePath("inner");
    ASSERT_TRUE(QDir().mkpath(inner));
    struct Case {
        const char* name;
        const char* file;
    };
    // Separators and characters that file systems reserve are dropped, not replaced: "a\\b:c*d?"
    // becomes "abcd". The device name CON gets an underscore, trailing dots and blanks are cut,
    // and a name of which nothing is left, such as "..", becomes "export".
    for (const Case c :
         {Case{"../../escape", "escape.jpg"}, Case{"/etc/passwd", "etcpasswd.jpg"}, Case{"CON", "CON_.jpg"},
          Case{"a\\b:c*d?", "abcd.jpg"}, Case{"..", "export.jpg"}, Case{"report. . .", "report.jpg"}}) {
        const auto outcome = exportNow(c.name, source, "JPEG", "HD", std::nullopt, inner);
        ASSERT_TRUE(outcome->value) << c.name;
        EXPECT_EQ(outcome->value->file, QDir(inner).filePath(c.file)) << c.name;
    }
    EXPECT_EQ(entries(out), QStringList{});
    // The settings store keeps its own file in the temporary folder, so that is the one entry
    // allowed there.
    EXPECT_EQ(entries(folder.path()), QStringList{QFileInfo(store.filePath()).fileName()})
        << "nothing above the folder";
}

TEST_F(ExportService, FailuresLeaveNothing)
{
    const QUrl source = publishPicture("f.jpg", {40, 30}, "JPEG");
    const auto empty = exportNow("x", QUrl(), "JPEG", "HD");
    EXPECT_EQ(empty->refused, ShownFailure::worded("export.noImage", "Không có ảnh để export."));

    const auto missing = exportNow("x", media().address("missing.jpg"), "JPEG", "HD");
    // A failed download is thrown with the HTTP status in its message, unlike the empty address
    // above, which comes back as a refusal to show. Callers have to handle both ways.
    const auto notFound = missing->errorAs<ZExceptions>();
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->message, "Download overlay failed: 404");

    const QUrl junk = media().publish("junk.jpg", "this is no picture", "image/jpeg");
    EXPECT_EQ(exportNow("x", junk, "JPEG", "HD")->refused,
              ShownFailure::worded("export.cannotReadToSave", "Không thể đọc dữ liệu ảnh để lưu local."));
    // At 2K without a cap the picture takes the full-size path, which has its own wording. JPG and
    // PNG share one key and differ in the text alone.
    EXPECT_EQ(exportNow("x", junk, "JPEG", "2K")->refused,
              ShownFailure::worded("export.cannotReadToConvert", "Không thể đọc dữ liệu ảnh để chuyển sang JPG."));
    EXPECT_EQ(exportNow("x", junk, "PNG", "2K")->refused,
              ShownFailure::worded("export.cannotReadToConvert", "Không thể đọc dữ liệu ảnh để chuyển sang PNG."));
    EXPECT_EQ(entries(out), QStringList{});

    // The target folder does not exist, and the export must not create it. The failure comes as a
    // write error with the system's reason, and the folder is still missing afterwards.
    const QString vanished = folder.filePath("vanished");
    const auto gone = exportNow("x", source, "JPEG", "HD", std::nullopt, vanished);
    const auto goneError = gone->errorAs<kept_files::WriteError>();
    ASSERT_TRUE(goneError);
    EXPECT_TRUE(goneError->message().contains("No such file or directory")) << goneError->message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(vanished));

    const QString locked = folder.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    test::ReadOnlyFolder readOnly(locked);
    // Some systems or user rights do not allow a read-only folder. The checks above have already
    // run by then, so skipping loses just the last case.
    if (!readOnly.isReadOnly())
        GTEST_SKIP() << "no way to make a folder read-only here";
    const auto refused = exportNow("x", source, "JPEG", "HD", std::nullopt, locked);
    ASSERT_TRUE(refused->errorAs<kept_files::WriteError>());
    EXPECT_EQ(entries(locked), QStringList{});
}

TEST_F(ExportService, PicturesAboveThePixelLimitAreRefusedBeforeDecoding)
{
    // A PNG header announcing 20000 × 20000 pixels (400 MP), nothing more.
    QByteArray header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // The 13 bytes are width, height, bit depth, colour type and three settings left at 0. Depth 8
    // with colour type 6 means four bytes per pixel, so 20000 × 20000 would need 1.6 GB once
    // decoded.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(20000, ihdr.data());
    qToBigEndian<quint32>(20000, ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = 6;
    header += ihdr;
    QByteArray crc(4, '\0');
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes, starting at offset 12
    // after the signature and the length. It has to be right, or a reader could turn the header
    // down as damaged before the size matters.
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(header.constData() + 12), 17)), crc.data());
    header += crc;
    try {
        export_image::decode(header);
        ADD_FAILURE() << "decoded";
    } catch (const export_image::DecodeError& e) {
        // The exact text matters: a header without picture data could not be decoded anyway, and
        // this message alone shows that the pixel limit was the reason. Through the service, the
        // user sees the general wording instead.
        EXPECT_STREQ(e.what(), "The picture has more pixels than an export takes");
    }
    const QUrl huge = media().publish("huge.png", header);
    EXPECT_EQ(exportFailure(*exportNow("x", huge, "JPEG", "HD")), "Không thể đọc dữ liệu ảnh để lưu local.");

    // A small JPEG whose frame header claims 20000 × 20000.
    QByteArray jpeg = test::encode(test::quadrants({16, 16}), "JPEG");
    // FF C0 starts the frame header of a baseline JPEG. After the 2 marker bytes come 2 of length
    // and 1 of precision, which puts the height at offset 5 and the width at 7, each two bytes
    // big-endian. indexOf gives -1 when the marker is absent, so the position is asserted before
    // anything is written there.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    qToBigEndian<quint16>(20000, jpeg.data() + sof + 5);
    qToBigEndian<quint16>(20000, jpeg.data() + sof + 7);
    try {
        export_image::decode(jpeg);
        ADD_FAILURE() << "decoded";
    } catch (const export_image::DecodeError& e) {
        EXPECT_STREQ(e.what(), "The picture has more pixels than an export takes");
    }
    EXPECT_EQ(entries(out), QStringList{});
}

TEST_F(ExportService, ACancelledStalledDownloadIsAbortedAndLeavesNothing)
{
    const QUrl source = media().publish("stall.jpg", test::encode(test::quadrants({400, 300}), "JPEG"), "image/jpeg");
    // The service sends 100 bytes and then holds the rest, so the download cannot finish by itself
    // and the cancel is sure to meet it half way.
    media().holdAfter("stall.jpg", 100);
    auto cancel = CancelToken::create();
    auto outcome = start(UnifiedExportService::exportAndSave("stalled", "p", source.toString(), std::nullopt, "JPEG",
                                                             "HD", out, cancel));
    // Waits until the service is really holding the transfer. Cancelling sooner could hit the
    // export before its request and test the other case further down.
    ASSERT_TRUE(test::waitUntil([&] { return media().heldCount() == 1; }));
    EXPECT_FALSE(outcome->done);
    cancel->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->errorAs<CancelledError>());
    EXPECT_EQ(entries(out), QStringList{});

    // Cancelled before it starts: not even a request.
    const int requests = service().requestsTo("media/stall.jpg").size();
    // The same token is passed again and is still cancelled. The request count was taken just
    // before, so an unchanged number shows that the token is looked at before the download.
    const auto early = exportNow("early", source, "JPEG", "HD", std::nullopt, {}, cancel);
    EXPECT_TRUE(early->errorAs<CancelledError>());
    EXPECT_EQ(service().requestsTo("media/stall.jpg").size(), requests);
}

TEST_F(ExportService, ACancelBetweenStepsLeavesNothing)
{
    const QUrl source = publishPicture("steps.jpg", {800, 600}, "JPEG");
    // These names must match what the export reports to the hook. If one were renamed there, the
    // cancel would never fire and the export would succeed, which fails the check on
    // CancelledError. At 800 × 600 nothing needs shrinking for HD, so "scaled" has to be reported
    // even then.
    for (const char* at : {"decoded", "scaled", "encoded"}) {
        auto cancel = CancelToken::create();
        std::shared_ptr<const std::atomic<bool>> flag = cancel->flag();
        // The hook cannot reach the token's owner thread; it flips the flag
        // through a token kept alive by the test.
        setExportStepHook([cancel, at](const QString& step) {
            if (step == QLatin1String(at))
                cancel->cancel();
        });
        const auto outcome = exportNow("steps", source, "JPEG", "HD", std::nullopt, {}, cancel);
        EXPECT_TRUE(outcome->errorAs<CancelledError>()) << at;
        EXPECT_TRUE(flag->load());
        EXPECT_EQ(entries(out), QStringList{}) << at;
    }
}

TEST_F(ExportService, TheUiLoopTurnsWhileA24MegapixelPhotoIsExported)
{
    // cv::Mat takes rows first, so this is 6000 wide and 4000 high. Random noise hardly
    // compresses, which makes the JPEG large and its decoding real work.
    cv::Mat noise(4000, 6000, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", noise, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90}));
    const QUrl source = media().publish(
        "24mp.jpg", QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())), "image/jpeg");

    // The worker stops after decoding until the UI loop has turned three
    // times more; run on the UI thread, the export would never get there.
    std::mutex mutex;
    // The mutex guards decoded, turnsAfterDecode and workerSawTurns, which the worker and the UI
    // thread share. The hook refers to all of them on this stack, so the export must have ended
    // before the test body returns.
    std::condition_variable changed;
    bool decoded = false;
    int turnsAfterDecode = 0;
    bool workerSawTurns = false;
    setExportStepHook([&](const QString& step) {
        if (step != QLatin1String("decoded"))
            return;
        std::unique_lock lock(mutex);
        decoded = true;
        // Waiting releases the mutex, without which the timer could not count and both sides would
        // block. The time limit turns a blocked UI loop into a false result instead of a hanging
        // test.
        workerSawTurns = changed.wait_for(lock, std::chrono::milliseconds(test::kHangGuardMs),
                                          [&] { return turnsAfterDecode >= 3; });
    });
    QTimer turns;
    // An interval of 0 fires once per turn of the event loop. Turns are counted from the decode
    // on, since those during the download would say nothing about the heavy part.
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        std::lock_guard lock(mutex);
        if (decoded) {
            ++turnsAfterDecode;
            changed.notify_all();
        }
    });
    turns.start();
    const auto outcome = exportNow("big", source, "JPEG", "HD");
    turns.stop();
    ASSERT_TRUE(outcome->value) << exportFailure(*outcome).toStdString();
    EXPECT_TRUE(workerSawTurns);
    EXPECT_EQ(sizeOf(outcome->value->file), QSize(1920, 1280));
}

// ---------------------------------------------------------------- 4K

TEST_F(ExportService, FourKExportRegistersEveryStartedProcessWithTheTracker)
{
    // The export looks the tracker up by its interface, and the alias makes that lookup give this
    // very object. The test keeps the concrete pointer to read the records.
    RecordingRegistrar* registrar = container.put(new RecordingRegistrar, true);
    container.alias<Export4kProcessRegistrar, RecordingRegistrar>();

    // The session warm-up is started once per export, before the post.
    int warmed = 0;
    // Starts at -1 so that "never warmed" differs from "warmed before any post", which gives 0. A
    // warm-up after the post would give 1.
    qsizetype postsWhenWarmed = -1;
    UnifiedExportService::setWarmBackgroundServices([&] {
        ++warmed;
        postsWhenWarmed = service().requestsTo("file-streaming/export/v2").size();
    });
    // The warm-up function is set for the whole program and refers to variables of this test. The
    // guard removes it on every way out, including the early return of a failed ASSERT.
    const auto unsetWarm = qScopeGuard([] { UnifiedExportService::setWarmBackgroundServices({}); });

    ImageModelPtr image = ImageModel::create("uuid-1", QStringLiteral("file-1"));
    image->imageEditedUrl = QStringLiteral("  https://cdn.example/edited.png ");
    // The blanks around the file id and both addresses are deliberate: the posted body and the
    // tracker's record must hold them trimmed.
    const auto outcome = run(UnifiedExportService::export4kSingleAndRegister(
        container, "holiday", " file-1 ", "addon_upscale", " https://cdn.example/source.png ", "PNG", image, out));
    ASSERT_TRUE(outcome->value) << exceptionText(outcome->error).toStdString();
    ASSERT_TRUE(outcome->value->hasValue()) << outcome->value->failureText().toStdString();
    const QString processId = outcome->value->value().processId.value_or(QString());
    EXPECT_FALSE(processId.isEmpty());

    // The post names the source picture that was passed in, not the image's edited one. The edited
    // address goes to the tracker instead, as the check on sourceUrl below shows.
    const auto posted = service().requestsTo("file-streaming/export/v2");
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(warmed, 1);
    EXPECT_EQ(postsWhenWarmed, 0);
    const QJsonObject body = QJsonDocument::fromJson(posted.first().body).object();
    EXPECT_EQ(body.value("format").toString(), "png");
    EXPECT_EQ(body.value("data").toArray().first().toObject().value("file_id").toString(), "file-1");
    EXPECT_EQ(body.value("data").toArray().first().toObject().value("image_url").toString(),
              "https://cdn.example/source.png");

    ASSERT_EQ(registrar->created.size(), 1);
    const RecordingRegistrar::Created& created = registrar->created.first();
    EXPECT_EQ(created.processId, processId);
    EXPECT_EQ(created.addonKey, "export-4k");
    EXPECT_EQ(created.status, "pending");
    EXPECT_EQ(created.message, "Đang export 4K…");
    // The tracker is given the image's own uuid, not the file id that was posted.
    EXPECT_EQ(created.uuids, QStringList{"uuid-1"});
    EXPECT_TRUE(created.polling);
    ASSERT_EQ(registrar->targets.size(), 1);
    const RecordingRegistrar::Target& target = registrar->targets.first();
    EXPECT_EQ(target.processId, processId);
    EXPECT_EQ(target.fileName, "holiday");
    EXPECT_EQ(target.prefix, "addon_upscale");
    EXPECT_EQ(target.sourceUrl, QString("https://cdn.example/edited.png"));
    EXPECT_EQ(target.folder, out);
    EXPECT_EQ(registrar->badgeRecounts, 1);
}

// The post goes through the file calls of the container the export is
// given, never the program's: a container without them posts nothing, even
// while the program's container holds some (here of a service that is not
// there).
TEST_F(ExportService, FourKPostsOnlyThroughTheFileCallsOfItsContainer)
{
    test::OtherServiceRepositories elsewhere;
    elsewhere.registerIn(ServiceContainer::instance());
    // The ASSERT below checks just that nothing was thrown; whether the result is a success does
    // not matter here. What counts is where the post arrived.
    const QList<Export4kItem> items{{"f", "https://x/y.png"}};
    const auto given = run(UnifiedExportService::export4kBatchAndSave(container, "n", "p", items, "PNG", {}, out));
    ASSERT_TRUE(given->value) << exceptionText(given->error).toStdString();
    EXPECT_EQ(service().requestsTo("file-streaming/export/v2").size(), 1) << "posted through the container's";

    ServiceContainer bare;
    const auto without = run(UnifiedExportService::export4kBatchAndSave(bare, "n", "p", items, "PNG", {}, out));
    EXPECT_FALSE(without->value) << "a container without file calls is refused";
    // A missing service is thrown, not returned as a refusal with a text for the user. The request
    // count stays at 1, so nothing fell back to the program's container.
    EXPECT_TRUE(without->errorAs<ServiceNotFound>());
    EXPECT_EQ(service().requestsTo("file-streaming/export/v2").size(), 1);
}

TEST_F(ExportService, FourKRefusalsAreValuesWithTheTextsTheUserSees)
{
    struct Case {
        const char* name;
        QJsonObject answer; // of the post; empty: nothing is posted
        QList<Export4kItem> items; // empty: one export of "f"
        QString key; // empty: the service's own message
        QString text;
    };
    // The first case shows that an error text wins over success: true, and that it is trimmed. A
    // message from the service is shown as it is and has no key; the app's own wordings have one.
    // An item whose address is only blanks counts as having none.
    const QList<Case> cases = {
        {"the result's own error",
         QJsonObject{
             {"success", true},
             {"results", QJsonArray{QJsonObject{
                             {"index", 0}, {"file_id", "f"}, {"success", true}, {"error", "  Ảnh quá lớn  "}}}}},
         {},
         {},
         "Ảnh quá lớn"},
        {"no result",
         QJsonObject{{"success", true}, {"results", QJsonArray{}}},
         {},
         "export.fourKNoResult",
         "Export 4K không trả về kết quả."},
        {"a result without a process",
         QJsonObject{{"success", true}, {"results", QJsonArray{QJsonObject{{"index", 0}, {"success", false}}}}},
         {},
         "export.fourKFailed",
         "Export 4K không thành công."},
        {"a refused post with a message",
         QJsonObject{{"success", false}, {"message", " Hết lượt "}},
         {{"f", "https://x/y.png"}},
         {},
         "Hết lượt"},
        {"a refused post without one",
         QJsonObject{{"success", false}},
         {{"f", "https://x/y.png"}},
         "export.fourKFailed",
         "Export 4K không thành công."},
        {"an item without a picture",
         {},
         {{"f", "  "}},
         "export.fourKInvalidItem",
         "Dữ liệu export 4K không hợp lệ (file_id hoặc image_url rỗng)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted just before the call it is meant for, so each case gets its own answer. The
        // case without one must not reach the service at all.
        if (!c.answer.isEmpty())
            service().script("file-streaming/export/v2", 200, c.answer, 1);
        const int posts = service().requestsTo("file-streaming/export/v2").size();
        ShownFailure failure;
        // An empty list selects the single export, any other the batch. Both have to give refusals
        // of the same kind, so the checks after the branches are shared.
        if (c.items.isEmpty()) {
            const auto outcome = run(UnifiedExportService::export4kSingleAndRegister(
                container, "n", "f", "p", "https://x/y.png", "PNG", nullptr, out));
            ASSERT_TRUE(outcome->value) << exceptionText(outcome->error).toStdString();
            ASSERT_TRUE(outcome->value->isFailure());
            failure = outcome->value->failure();
        } else {
            const auto outcome =
                run(UnifiedExportService::export4kBatchAndSave(container, "n", "p", c.items, "PNG", {}, out));
            ASSERT_TRUE(outcome->value) << exceptionText(outcome->error).toStdString();
            ASSERT_TRUE(outcome->value->isFailure());
            failure = outcome->value->failure();
        }
        EXPECT_EQ(failure.key, c.key);
        EXPECT_EQ(failure.text, c.text);
        if (c.answer.isEmpty()) {
            EXPECT_EQ(service().requestsTo("file-streaming/export/v2").size(), posts) << "nothing invalid is posted";
        }
    }
    // Nothing to export: refused before anything is posted.
    const int posts = service().requestsTo("file-streaming/export/v2").size();
    const auto empty = run(UnifiedExportService::export4kBatchAndSave(container, "n", "p", {}, "PNG", {}, out));
    ASSERT_TRUE(empty->value);
    EXPECT_EQ(empty->value->failure(), ShownFailure::worded("export.noImage", "Không có ảnh để export."));
    EXPECT_EQ(service().requestsTo("file-streaming/export/v2").size(), posts);
}

TEST_F(ExportService, FourKResultsAreWrittenThroughTheOneWriter)
{
    const QByteArray png = test::encode(test::quadrants({64, 48}), "PNG");
    // The name is trimmed, an empty prefix becomes export_4k, and a MIME type is accepted for the
    // format. The two files made below occupy "photo" and "photo (1)", so the result has to be
    // "photo (2)", as with local exports.
    const Export4kDiskSaveTarget named = UnifiedExportService::makeExport4kTarget(" photo ", "", "image/png", out);
    EXPECT_EQ(named.prefix, "export_4k");
    EXPECT_EQ(named.extension, "png");
    EXPECT_EQ(UnifiedExportService::makeExport4kTarget("", "p", "JPEG", out).extension, "jpg");
    ASSERT_TRUE(test::writeBytes(QDir(out).filePath("photo.png"), "a"));
    ASSERT_TRUE(test::writeBytes(QDir(out).filePath("photo (1).png"), "b"));
    const auto third = run(UnifiedExportService::saveExport4kResult(named, "pid", png));
    ASSERT_TRUE(third->value && third->value->hasValue());
    EXPECT_EQ(third->value->value(), QDir(out).filePath("photo (2).png"));
    EXPECT_EQ(readAll(third->value->value()), png) << "bytes already in the asked format are written as they came";

    const Export4kDiskSaveTarget unnamed = UnifiedExportService::makeExport4kTarget("", "addon_upscale", "PNG", out);
    const QString ms = QString::number(clock.now().toMSecsSinceEpoch());
    // Without a name the file is called after the prefix, the first eight characters of the
    // process id and the clock's milliseconds. The same call again meets that name and is
    // numbered.
    const auto first = run(UnifiedExportService::saveExport4kResult(unnamed, "1a2b3c4d-5e6f-7777", png));
    const auto second = run(UnifiedExportService::saveExport4kResult(unnamed, "1a2b3c4d-5e6f-7777", png));
    ASSERT_TRUE(first->value && first->value->hasValue() && second->value && second->value->hasValue());
    EXPECT_EQ(first->value->value(), QDir(out).filePath("addon_upscale_1a2b3c4d_" + ms + ".png"));
    EXPECT_EQ(second->value->value(), QDir(out).filePath("addon_upscale_1a2b3c4d_" + ms + " (1).png"));
    // Dashes are left out of the id, and one shorter than eight characters is used whole: "ab-c"
    // gives "abc".
    EXPECT_EQ(UnifiedExportService::export4kBaseName(unnamed, "ab-c", 5), "addon_upscale_abc_5");
}

TEST_F(ExportService, AFourKFileHoldsTheFormatItsNameSays)
{
    const QByteArray png = test::encode(test::quadrants({64, 48}), "PNG");
    const QByteArray jpeg = test::encode(test::quadrants({64, 48}), "JPEG");
    struct Case {
        const char* what;
        QString asked;
        QByteArray sent;
        QString name; // the file written
        const char* content; // its real format, by signature
    };
    // The format asked for decides the extension, and bytes of the other format are converted to
    // match it. In the last case the two agree, and the file is later compared byte for byte with
    // what was sent.
    const QList<Case> cases{
        {"PNG sent for a JPEG: converted", "JPEG", png, "a.jpg", "jpg"},
        {"JPEG sent for a PNG: converted", "PNG", jpeg, "b.png", "png"},
        {"JPEG for a JPEG: kept", "JPEG", jpeg, "c.jpg", "jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = c.name.section('.', 0, 0);
        const auto target = UnifiedExportService::makeExport4kTarget(base, "", c.asked, out);
        const auto written = run(UnifiedExportService::saveExport4kResult(target, "pid", c.sent));
        ASSERT_TRUE(written->value && written->value->hasValue());
        EXPECT_EQ(written->value->value(), QDir(out).filePath(c.name));
        const QByteArray content = readAll(written->value->value());
        EXPECT_EQ(export_image::extensionByContent(content), c.content);
        EXPECT_EQ(sizeOf(written->value->value()), QSize(64, 48));
    }
    EXPECT_EQ(readAll(QDir(out).filePath("c.jpg")), jpeg);

    // A format that cannot be converted here keeps its bytes under its own
    // name; bytes that are no picture are refused and leave nothing.
    const QByteArray webpHeader = QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(8, '\0');
    // These 24 bytes carry the signature of a WebP file but no picture, so writing them shows that
    // the format is told by its signature without decoding. The extension follows the content,
    // d.webp, although JPEG was asked for.
    const auto webp = run(UnifiedExportService::saveExport4kResult(
        UnifiedExportService::makeExport4kTarget("d", "", "JPEG", out), "pid", webpHeader));
    ASSERT_TRUE(webp->value && webp->value->hasValue());
    EXPECT_EQ(webp->value->value(), QDir(out).filePath("d.webp"));
    EXPECT_EQ(readAll(webp->value->value()), webpHeader);
    const auto junk = run(UnifiedExportService::saveExport4kResult(
        UnifiedExportService::makeExport4kTarget("e", "", "JPEG", out), "pid", "this is no picture"));
    ASSERT_TRUE(junk->value) << exceptionText(junk->error).toStdString();
    EXPECT_EQ(junk->value->failure(),
              ShownFailure::worded("export.cannotReadToSave", "Không thể đọc dữ liệu ảnh để lưu local."));
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("e.jpg")));
}

// ---------------------------------------------------------------- folder memory

TEST_F(ExportService, TheLastFolderIsReadFromTheFirstKeyPresent)
{
    const QString kept = folder.filePath("kept");
    const QString other = folder.filePath("other");
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(QDir().mkpath(other));
    // An absent optional means that the key is not stored at all, which differs from a key stored
    // with an empty text.
    struct Case {
        const char* what;
        std::optional<QJsonValue> last, exportTo;
        std::optional<QString> expected;
    };
    // The first key present decides alone. If last_export_directory is there but empty, not a text
    // or names a folder that is gone, the result is nothing, even though export_to holds a usable
    // folder. export_to counts when the first key is missing. A stored path is trimmed.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"last", QJsonValue(" " + kept + " "), QJsonValue(other), kept},
        {"only export_to", std::nullopt, QJsonValue(other), other},
        {"empty last hides export_to", QJsonValue(""), QJsonValue(other), std::nullopt},
        {"folder gone", QJsonValue(folder.filePath("gone")), QJsonValue(other), std::nullopt},
        {"not a text", QJsonValue(42), QJsonValue(other), std::nullopt},
    };
    for (const Case& c : cases) {
        // Both keys are removed for each case, or a value from the one before would pass for a
        // present key.
        store.remove("last_export_directory");
        store.remove("export_to");
        if (c.last)
            store.write("last_export_directory", *c.last);
        if (c.exportTo)
            store.write("export_to", *c.exportTo);
        EXPECT_EQ(UnifiedExportService::getLastExportDirectory(store), c.expected) << c.what;
    }

    store.remove("last_export_directory");
    store.remove("export_to");
    // A blank folder is not stored under either key, so it cannot hide a remembered one. The keys
    // were cleared above because the last case of the loop leaves its values behind.
    run(UnifiedExportService::saveLastExportDirectory(store, "   "));
    EXPECT_FALSE(store.contains("last_export_directory"));
    EXPECT_FALSE(store.contains("export_to"));
    run(UnifiedExportService::saveLastExportDirectory(store, " " + kept + " "));
    // The folder is written trimmed under both keys, so a reader of either one finds the same
    // place.
    EXPECT_EQ(store.readString("last_export_directory"), kept);
    EXPECT_EQ(store.readString("export_to"), kept);
}

} // namespace
