// The plain download and the export writer against the local service's
// media files.
#include "core/clock.h"
#include "tests/image_utils/image_test_support.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/wait.h"
#include "tools/local_service/media_files.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/request_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace zarvi;
using test::awaitTask;

namespace {

class Transfer : public test::LocalServiceFixture {
protected:
    local_service::MediaFiles& media() { return local_service::MediaFiles::of(service()); }

    // The error a task ends with, as text: "ZExceptions: …", "RequestError(kind): …".
    template <class T>
    std::string failureOf(QCoro::Task<T> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const ZExceptions& e) {
            return "ZExceptions: " + e.message.toStdString() + (e.code ? " [" + e.code->toStdString() + "]" : "");
        } catch (const RequestError& e) {
            return "RequestError(" + RequestError::kindName(e.kind()).toStdString() + "): " + e.message().toStdString();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
        return "no error";
    }

    test::TempDir dir;
};

TEST_F(Transfer, DownloadsTheBodyWithoutTokenOrClientHeaders)
{
    const QByteArray png = test::encode(test::quadrants({40, 30}), "PNG");
    const QUrl address = media().publish("results/face-1.png", png);
    EXPECT_EQ(awaitTask(ZImageUtils::downloadBytes(address)), png);
    const auto requests = service().requestsTo("media/results/face-1.png");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests.first().hasHeader("Authorization"));

    // Generated pictures have the size their name asks for.
    const QByteArray generated = awaitTask(ZImageUtils::downloadBytes(media().address("generated/64x32.png")));
    EXPECT_EQ(QImage::fromData(generated).size(), QSize(64, 32));
}

TEST_F(Transfer, StatusOtherThan200Raises)
{
    EXPECT_EQ(failureOf(ZImageUtils::downloadBytes(media().address("missing.png"))),
              "ZExceptions: Download overlay failed: 404 [404]");
    service().script("media/broken.png", 500, QJsonObject{{"success", false}});
    EXPECT_EQ(failureOf(ZImageUtils::downloadBytes(media().address("broken.png"))),
              "ZExceptions: Download overlay failed: 500 [500]");
}

TEST_F(Transfer, OnlyHttpAddressesAreFetched)
{
    const QString local = dir.filePath("secret.txt");
    ASSERT_TRUE(test::writeFile(local, "secret"));
    for (const QUrl& url : {QUrl::fromLocalFile(local), QUrl("qrc:/zarvi/images/logo.svg"), QUrl("ftp://127.0.0.1/x"),
                            QUrl("data:text/plain,hi"), QUrl("http:///nohost"), QUrl()}) {
        const std::string failure = failureOf(ZImageUtils::downloadBytes(url));
        EXPECT_EQ(failure, "ZExceptions: Download overlay failed: only http and https addresses are downloaded")
            << url.toString().toStdString();
    }
}

TEST_F(Transfer, ConnectionFailureKeepsUserInfoOutOfTheMessage)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QUrl url(QStringLiteral("http://someone:hunter2@127.0.0.1:%1/x.png?token=abc").arg(port));
    const std::string failure = failureOf(ZImageUtils::downloadBytes(url));
    EXPECT_EQ(failure.rfind("RequestError(connectionError)", 0), 0u) << failure;
    EXPECT_EQ(failure.find("hunter2"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("token=abc"), std::string::npos) << failure;
}

// The fake clock for one test.
struct FakeClockInstalled {
    FakeClockInstalled() { Clock::setInstance(&clock); }
    ~FakeClockInstalled() { Clock::setInstance(nullptr); }
    FakeClock clock;
};

TEST_F(Transfer, ReplyThatStopsSendingTimesOutAfterSixtySecondsOnTheClock)
{
    FakeClockInstalled fake;
    const QUrl address = media().publish("slow.png", QByteArray(200000, 'x'));
    media().holdAfter("slow.png", 1000);

    bool finished = false;
    std::string failure = "no error";
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto downloading = ZImageUtils::downloadBytes(address);
            co_await downloading;
        } catch (const RequestError& e) {
            failure = RequestError::kindName(e.kind()).toStdString() + ": " + e.message().toStdString();
        } catch (...) {
            failure = "other";
        }
        finished = true;
    };
    auto running = run();
    ASSERT_TRUE(test::waitUntil([&] { return media().heldCount() == 1; }, 10000));
    fake.clock.advance(59900);
    EXPECT_FALSE(finished);
    fake.clock.advance(100);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 10000));
    EXPECT_EQ(failure, "receiveTimeout: The download sent no data for 60 s; it was aborted.");
    EXPECT_EQ(fake.clock.pendingTimers(), 0);
}

TEST_F(Transfer, HeldReplyThatResumesCompletes)
{
    const QByteArray body(100000, 'y');
    const QUrl address = media().publish("resumed.bin", body, "application/octet-stream");
    media().holdAfter("resumed.bin", 500);
    std::optional<QByteArray> got;
    auto run = [&]() -> QCoro::Task<> {
        auto downloading = ZImageUtils::downloadBytes(address);
        got = co_await downloading;
    };
    auto running = run();
    ASSERT_TRUE(test::waitUntil([&] { return media().heldCount() == 1; }, 10000));
    media().releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 10000));
    EXPECT_EQ(*got, body);
}

ExportedFile exported(const QUrl& url, const QString& format)
{
    ExportedFile file;
    file.url = url.toString();
    file.format = format;
    return file;
}

TEST_F(Transfer, ExportTakesTheFirstFreeNameAndKeepsAnOldFile)
{
    const QByteArray png = test::encode(test::quadrants({20, 20}), "PNG");
    const QUrl address = media().publish("export.png", png);
    const QString folder = dir.filePath("exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = QDir(folder).filePath("holiday.png");
    ASSERT_TRUE(test::writeFile(old, "old content"));
    const QString target = QDir(folder).filePath("holiday (1).png");

    EXPECT_EQ(awaitTask(ZImageUtils::saveExportedFile(exported(address, "png"), folder, "holiday")), target);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png);
    QFile kept(old);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old content");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"holiday (1).png", "holiday.png"}));

    // A failed download writes nothing.
    EXPECT_EQ(failureOf(ZImageUtils::saveExportedFile(exported(media().address("gone.png"), "png"), folder, "holiday")),
              "ZExceptions: Download overlay failed: 404 [404]");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(Transfer, ExportRefusesFormatsAndNamesThatAreNotPlain)
{
    const QUrl address = media().publish("e.png", test::encode(test::quadrants({8, 8}), "PNG"));
    const QString folder = dir.filePath("exports");
    struct Case {
        QString format;
        QString name;
        bool accepted;
    };
    const QList<Case> cases{
        {"png", "ok", true},    {"JPG", "ok2", true}, {"webp", "ảnh đẹp", true},   {"png/../../x", "n", false},
        {"sh", "n", false},     {"", "n", false},     {"png", "../escape", false}, {"png", "a/b", false},
        {"png", "a\\b", false}, {"png", "", false},   {"png", "..", false},        {"exe", "n", false},
    };
    for (const Case& c : cases) {
        const std::string failure =
            failureOf(ZImageUtils::saveExportedFile(exported(address, c.format), folder, c.name));
        EXPECT_EQ(failure == "no error", c.accepted)
            << c.format.toStdString() << " " << c.name.toStdString() << ": " << failure;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape.png")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(service().requestsTo("media/e.png").size(), 3); // refused ones never reach the network
}

} // namespace
