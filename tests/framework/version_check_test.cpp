/*
 * Checks that a changed version and build wipe the local database once, and that the new value is
 * recorded only after the wipe has succeeded. An in-memory database counts openings and wipes and
 * can be told to fail at either; the fixture builds a new service for each run, so only the store
 * and the database carry state from one start to the next. The last test repeats the check with
 * the real database service behind its adapter.
 */
#include "data/local/local_database_service.h"
#include "data/local/merged_image_folder.h"
#include "features/services/version_check/local_database_access.h"
#include "features/services/version_check/local_database_access_adapter.h"
#include "features/services/version_check/version_check_service.h"
#include "platform/linux/package_info_linux.h"
#include "platform/version_block.h"
#include "tests/support/temp_dir.h"
#include "utils/storage/key_value_store.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace zarvi;

namespace {

// A local database that keeps a count of its rows in memory.
class MemoryDatabase final : public LocalDatabaseAccess {
public:
    QCoro::Task<> init() override
    {
        ++opens;
        if (failOpen)
            throw std::runtime_error("cannot open");
        open = true;
        co_return;
    }
    bool isOpen() const override { return open; }
    // Both failures are thrown before anything changes, so after a failed wipe the rows and the
    // count are as they were.
    QCoro::Task<> clearAll() override
    {
        if (!open)
            throw std::runtime_error("closed");
        if (failClear)
            throw std::runtime_error("disk full");
        rows = 0;
        ++wipes;
        co_return;
    }
    bool open = true;
    bool failOpen = false;
    bool failClear = false;
    int rows = 5;
    int wipes = 0;
    int opens = 0;
};

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.open(dir.path())); }
    // One call stands for one application start. waitFor rethrows what the task throws, so the
    // failure tests also show that the check keeps database errors to itself.
    void run()
    {
        VersionCheckService service(store, &package, &database);
        QCoro::waitFor(service.checkAndHandleVersionChange());
    }
    QString current() const { return VersionCheckService::versionWithBuild(package); }
    QString recorded() const { return store.readString(QStringLiteral("LAST_APP_VERSION")); }

    test::TempDir dir;
    KeyValueStore store;
    platform::linux_impl::LinuxPackageInfo package;
    MemoryDatabase database;
};

} // namespace

TEST_F(VersionCheck, CurrentValueIsVersionPlusBuild)
{
    EXPECT_EQ(current(), QString::fromLatin1(platform::version_block::kVersion) + QLatin1Char('+') +
                             QString::number(platform::version_block::kVersionBuild));
}

TEST_F(VersionCheck, FirstRunWipesAndRecords)
{
    run();
    EXPECT_EQ(database.wipes, 1);
    EXPECT_EQ(recorded(), current());
    // A second store on the same folder has to read the file, so the value cannot come from the
    // first store's memory.
    KeyValueStore reopened;
    ASSERT_TRUE(reopened.open(dir.path()));
    EXPECT_EQ(reopened.readString(QStringLiteral("LAST_APP_VERSION")), current()) << "the record is on disk";
}

TEST_F(VersionCheck, ChangedVersionWipesEqualVersionDoesNot)
{
    store.write(QStringLiteral("LAST_APP_VERSION"), QStringLiteral("1.20.0+7"));
    run();
    EXPECT_EQ(database.wipes, 1);
    EXPECT_EQ(database.rows, 0);
    EXPECT_EQ(recorded(), current());

    // Non-zero again, so an unwanted second wipe would show in the rows too.
    database.rows = 3;
    run();
    EXPECT_EQ(database.wipes, 1) << "same version and build: the data stays";
    EXPECT_EQ(database.rows, 3);
}

TEST_F(VersionCheck, ClosedDatabaseIsOpenedBeforeTheWipe)
{
    database.open = false;
    run();
    EXPECT_EQ(database.opens, 1);
    EXPECT_EQ(database.wipes, 1);
}

TEST_F(VersionCheck, FailedWipeIsNotRecordedAndRunsAgainNextStart)
{
    store.write(QStringLiteral("LAST_APP_VERSION"), QStringLiteral("1.20.0+7"));
    database.failClear = true;
    run();
    EXPECT_EQ(recorded(), QStringLiteral("1.20.0+7")) << "old data is still there: the change is not recorded";
    EXPECT_EQ(database.rows, 5);

    // Moves the failure one step earlier: the database is now closed and cannot be opened, so the
    // wipe is not even tried and the old record must stay.
    database.open = false;
    database.failClear = false;
    database.failOpen = true;
    run();
    EXPECT_EQ(recorded(), QStringLiteral("1.20.0+7"));

    database.failOpen = false;
    // The old record still differs from the current value, so this start tries again: it opens the
    // database, empties it and only then records the version.
    run();
    EXPECT_EQ(database.rows, 0);
    EXPECT_EQ(recorded(), current());
}

TEST(VersionCheckOnTheLocalDatabase, ChangedVersionEmptiesTheDatabaseAndIsRecorded)
{
    test::TempDir dir;
    KeyValueStore store;
    ASSERT_TRUE(store.open(dir.path()));
    store.write(QStringLiteral("LAST_APP_VERSION"), QStringLiteral("0.9.0+1"));
    platform::linux_impl::LinuxPackageInfo package;
    // The wipe also empties the merged-images folder: keep it in the test's folder.
    merged_images::setRootPath(dir.filePath(QStringLiteral("merged_images")));
    LocalDatabaseService service;
    QCoro::waitFor(service.init(dir.path()));
    ASSERT_TRUE(service.isOpen());
    // Works on the service by reference, so the service is declared first and outlives it.
    LocalDatabaseServiceAccess database(service);
    VersionCheckService check(store, &package, &database);
    QCoro::waitFor(check.checkAndHandleVersionChange());
    EXPECT_TRUE(service.isOpen());
    EXPECT_EQ(store.readString(QStringLiteral("LAST_APP_VERSION")), VersionCheckService::versionWithBuild(package));
    // Closed before the temporary folder that holds its files is removed at the end of the test.
    QCoro::waitFor(service.close());
    // The root path is shared by the whole process; left alone, it would point later tests at a
    // folder that no longer exists.
    merged_images::setRootPath(QString());
}
