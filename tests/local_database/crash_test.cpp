#include "tests/local_database/local_db_fixture.h"
#include "tests/support/child_process.h"

#include <QProcess>

using namespace zarvi;

// A process killed in the middle of a write transaction leaves a database
// that opens, passes its integrity check, holds every committed record and
// none of the unfinished transaction, and takes new writes with higher ids.
TEST(LocalDatabaseCrash, KilledMidTransactionLeavesAConsistentDatabase)
{
    zarvi::test::TempDir tmp;
    zarvi::test::TempDir runtime;
    {
        zarvi::test::ChildProcess child(QStringLiteral(LOCAL_DB_CRASH_HELPER), {tmp.path()},
                                        zarvi::test::childEnvironment(runtime.path()));
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForStderr(QStringLiteral("IN_TRANSACTION"))) << child.stderrText().toStdString();
        ASSERT_TRUE(child.stderrText().contains(QStringLiteral("COMMITTED")));
        child.kill(); // SIGKILL
    }
    const QString path = tmp.filePath(QString::fromLatin1(LocalDatabaseService::kFileName));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal"))) << "the killed writer left its journal";

    LocalDatabaseService service;
    awaitTask(service.init(tmp.path()));
    auto database = service.database();
    EXPECT_EQ(zarvi::test::rawValue(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const auto rows = awaitTask(database->read([](db::Session& s) { return s.findAll(processEntitys()); }));
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i].processId, QStringLiteral("committed-%1").arg(i));
    const qint64 next = awaitTask(database->write([](db::Session& s) {
        ProcessEntity p;
        p.processId = QStringLiteral("after");
        return s.put(p);
    }));
    EXPECT_GT(next, rows.last().id);
    awaitTask(service.close());
}
