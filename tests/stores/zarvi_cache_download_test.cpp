#include "../support/local_service_fixture.h"
#include "../support/temp_dir.h"
#include "../support/wait.h"
#include "utils/cache/zarvi_cache_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

struct Outcome {
    int finished = 0;
    int failed = 0;
    QStringList paths;
};

QCoro::Task<> fetch(ZarviCacheManager* cache, QString url, Outcome* outcome)
{
    auto getting = cache->getSingleFile(url);
    const std::optional<QString> path = co_await std::move(getting);
    ++outcome->finished;
    if (path)
        outcome->paths.append(*path);
    else
        ++outcome->failed;
}

class ZarviCacheDownloadTest : public test::LocalServiceFixture {
protected:
    void SetUp() override
    {
        LocalServiceFixture::SetUp();
        ASSERT_TRUE(QDir::isAbsolutePath(dir.path()));
        folder = QDir(dir.path()).absoluteFilePath("network_cache");
    }

    // The service answers on both names of the loopback host; a client opens
    // at most six connections per host name, so two names leave room for
    // more than ten at once unless the cache holds them back.
    QString address(int i) const
    {
        QUrl u = url(QStringLiteral("pictures/%1.png").arg(i));
        if (i % 2 == 1)
            u.setHost(QStringLiteral("localhost"));
        return u.toString();
    }

    test::TempDir dir;
    QString folder;
};

TEST_F(ZarviCacheDownloadTest, NeverMoreThanTenDownloadsReachTheServiceAtOnce)
{
    ZarviCacheManager cache(folder);
    service().setStalled(QStringLiteral("*"));
    constexpr int kCount = 25;
    Outcome outcome;
    for (int i = 0; i < kCount; ++i)
        fetch(&cache, address(i), &outcome);

    int rounds = 0;
    while (outcome.finished < kCount) {
        ASSERT_LT(++rounds, 10);
        const int expected = std::min(ZarviCacheManager::kMaxConcurrentDownloads, kCount - outcome.finished);
        ASSERT_TRUE(test::waitUntil([&] { return service().stalledCount() >= expected; }))
            << "only " << service().stalledCount() << " of " << expected << " downloads arrived";
        // Give a download beyond the limit the chance to arrive too.
        test::waitUntil([&] { return service().stalledCount() > expected; }, 300);
        EXPECT_EQ(service().stalledCount(), expected);
        EXPECT_EQ(cache.activeDownloads(), expected);
        EXPECT_EQ(cache.queuedDownloads(), kCount - outcome.finished - expected);
        const int before = outcome.finished;
        service().releaseStalled(504);
        ASSERT_TRUE(test::waitUntil([&] { return outcome.finished >= before + expected; }));
    }
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(outcome.failed, kCount) << "a failed download is no cached file";
    EXPECT_EQ(cache.entryCount(), 0);
    EXPECT_EQ(service().requestLog().size(), kCount);
}

TEST_F(ZarviCacheDownloadTest, DownloadsOnceKeepsTheFileAndComesBackAfterTheFolderWasCleared)
{
    ZarviCacheManager cache(folder);
    const QByteArray picture = QByteArrayLiteral("\x89PNG\r\n\x1a\nnot really decoded here");
    service().scriptRaw(QStringLiteral("pictures/7.png"), 200, picture, "image/png");
    service().failNext(QStringLiteral("pictures/8.png"), 404, 404, QStringLiteral("Picture not found"));

    // Two requests for one address share one download.
    Outcome outcome;
    fetch(&cache, address(7), &outcome);
    fetch(&cache, address(7), &outcome);
    fetch(&cache, address(8), &outcome);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.finished == 3; }));
    EXPECT_EQ(outcome.failed, 1);
    ASSERT_EQ(outcome.paths.size(), 2);
    EXPECT_EQ(outcome.paths[0], outcome.paths[1]);
    EXPECT_EQ(service().requestsTo(QStringLiteral("pictures/7.png")).size(), 1);
    QFile file(outcome.paths[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), picture);
    file.close();
    EXPECT_EQ(cache.entryCount(), 1);

    // Cached: no second request.
    fetch(&cache, address(7), &outcome);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.finished == 4; }));
    EXPECT_EQ(service().requestsTo(QStringLiteral("pictures/7.png")).size(), 1);

    // The folder is cleared while the application runs: the next request
    // downloads again into a new folder.
    ASSERT_TRUE(folder.startsWith(dir.path() + QLatin1Char('/')));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    fetch(&cache, address(7), &outcome);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.finished == 5; }));
    EXPECT_EQ(service().requestsTo(QStringLiteral("pictures/7.png")).size(), 2);
    EXPECT_TRUE(QFileInfo(outcome.paths.last()).isFile());
}

TEST_F(ZarviCacheDownloadTest, AnEmptyAddressIsNoDownload)
{
    ZarviCacheManager cache(folder);
    Outcome outcome;
    fetch(&cache, QStringLiteral("  "), &outcome);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.finished == 1; }));
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_TRUE(service().requestLog().isEmpty());
}

} // namespace
} // namespace zarvi
