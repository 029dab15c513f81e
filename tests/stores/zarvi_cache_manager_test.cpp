#include "../support/temp_dir.h"
#include "core/clock.h"
#include "utils/cache/zarvi_cache_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

constexpr qint64 kDayMs = 86'400'000;

class ZarviCacheManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ASSERT_TRUE(QDir::isAbsolutePath(dir.path()));
        folder = QDir(dir.path()).absoluteFilePath("network_cache");
    }
    void TearDown() override { Clock::setInstance(nullptr); }

    static QString url(int i) { return QStringLiteral("https://cdn.example/thumb/%1.jpg").arg(i); }

    FakeClock clock;
    test::TempDir dir;
    QString folder;
};

TEST_F(ZarviCacheManagerTest, RefusesAnEmptyOrRelativeFolder)
{
    for (const QString& bad : {QString(), QStringLiteral("  "), QStringLiteral("network_cache"), QStringLiteral("/")}) {
        ZarviCacheManager cache(bad);
        EXPECT_FALSE(cache.isUsable()) << bad.toStdString();
        EXPECT_FALSE(cache.putFile(url(1), "x"));
    }
}

TEST_F(ZarviCacheManagerTest, StoresOwnerOnlyFiles)
{
    // Cached pictures are the user's results: no other user of the machine
    // may read them, whatever the process's umask.
    ZarviCacheManager cache(folder);
    ASSERT_TRUE(cache.putFile(url(1), "picture"));
    const auto stored = cache.getFileFromCache(url(1));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(test::modeOf(*stored), 0600);
    EXPECT_EQ(test::modeOf(folder), 0700);
}

TEST_F(ZarviCacheManagerTest, KeepsTheMostRecentlyUsedEntriesUpToTheLimit)
{
    ZarviCacheManager cache(folder);
    ASSERT_TRUE(cache.isUsable());
    for (int i = 0; i < ZarviCacheManager::kMaxEntries; ++i) {
        ASSERT_TRUE(cache.putFile(url(i), QByteArray::number(i)));
        clock.advance(1000);
    }
    ASSERT_TRUE(cache.getFileFromCache(url(0)).has_value()); // the oldest is used again
    clock.advance(1000);
    ASSERT_TRUE(cache.putFile(url(999), "new"));

    EXPECT_EQ(cache.entryCount(), ZarviCacheManager::kMaxEntries);
    EXPECT_TRUE(cache.getFileFromCache(url(0)).has_value());
    EXPECT_FALSE(cache.getFileFromCache(url(1)).has_value()); // least recently used went
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + ZarviCacheManager::fileNameFor(url(1))));
    const auto newest = cache.getFileFromCache(url(999));
    ASSERT_TRUE(newest.has_value());
    QFile file(*newest);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new");
}

TEST_F(ZarviCacheManagerTest, EntriesUnusedFor30DaysAreRemovedAndTheIndexSurvivesARestart)
{
    {
        ZarviCacheManager cache(folder);
        ASSERT_TRUE(cache.putFile(url(1), "old"));
        clock.advance(2 * kDayMs);
        ASSERT_TRUE(cache.putFile(url(2), "recent"));
    }
    clock.advance(29 * kDayMs); // url(1) unused for 31 days, url(2) for 29
    ZarviCacheManager reopened(folder);
    EXPECT_EQ(reopened.entryCount(), 2);
    reopened.cleanUp();
    EXPECT_FALSE(reopened.getFileFromCache(url(1)).has_value());
    EXPECT_TRUE(reopened.getFileFromCache(url(2)).has_value());
}

TEST_F(ZarviCacheManagerTest, EmptyingRemovesOnlyTheCachesOwnFilesAndTheFolderComesBack)
{
    ZarviCacheManager cache(folder);
    ASSERT_TRUE(cache.putFile(url(1), "a"));
    QFile foreign(folder + "/keep-me.txt");
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    cache.emptyCache();
    EXPECT_EQ(cache.entryCount(), 0);
    EXPECT_FALSE(cache.getFileFromCache(url(1)).has_value());
    EXPECT_TRUE(QFileInfo::exists(folder + "/keep-me.txt"));

    ASSERT_TRUE(QFile::remove(folder + "/keep-me.txt"));
    ASSERT_TRUE(QFile::remove(folder + "/zarvi_network_cache.json"));
    ASSERT_TRUE(QDir(dir.path()).rmdir("network_cache")); // the folder was cleared while running
    EXPECT_TRUE(cache.putFile(url(2), "b")); // the folder is made again
    EXPECT_TRUE(cache.getFileFromCache(url(2)).has_value());
}

} // namespace
} // namespace zarvi
