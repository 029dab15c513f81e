#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "utils/storage/key_value_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(KeyValueStoreTest, WritesReachTheFileAndSurviveReopening)
{
    test::TempDir dir;
    {
        KeyValueStore store;
        ASSERT_TRUE(store.open(dir.path()));
        QStringList changed;
        QObject::connect(&store, &KeyValueStore::valueChanged, [&](const QString& key) { changed << key; });
        store.write("APP_LOCALE", "en");
        store.write("APP_LOCALE", "en"); // unchanged: no signal, no write
        store.write("has_selected_language", true);
        store.remove("missing");
        EXPECT_EQ(changed, (QStringList{"APP_LOCALE", "has_selected_language"}));
        ASSERT_TRUE(store.flush());
    }
    KeyValueStore reopened;
    ASSERT_TRUE(QCoro::waitFor(reopened.openAsync(dir.path())));
    EXPECT_EQ(reopened.readString("APP_LOCALE"), "en");
    EXPECT_TRUE(reopened.readBool("has_selected_language"));
    EXPECT_EQ(reopened.readString("has_selected_language", "fallback"), "fallback");
}

TEST(KeyValueStoreTest, DamagedFileFallsBackToTheLastGoodOne)
{
    test::TempDir dir;
    {
        KeyValueStore store;
        ASSERT_TRUE(store.open(dir.path()));
        store.write("token", "t1");
        ASSERT_TRUE(store.flush());
    }
    {
        KeyValueStore store; // loading the good file makes it the backup
        ASSERT_TRUE(store.open(dir.path()));
    }
    writeFile(dir.filePath(KeyValueStore::kDefaultFileName), "{\"token\": \"t2\", trunc");
    KeyValueStore store;
    EXPECT_TRUE(store.open(dir.path()));
    EXPECT_EQ(store.readString("token"), "t1");

    // Neither readable: empty, reported, and nothing is overwritten yet.
    writeFile(store.backupPath(), "[]");
    KeyValueStore broken;
    EXPECT_FALSE(broken.open(dir.path()));
    EXPECT_TRUE(broken.keys().isEmpty());
    EXPECT_EQ(readFile(broken.filePath()), "{\"token\": \"t2\", trunc");
}

// The mode bits of a file or folder (0600, 0755, …).
int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The session's secrets, as the sign-in stores them.
const QByteArray kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJlLXRva2Vu";
const QByteArray kRefresh = "refresh-4b1d7e0c9a";
const QByteArray kUserEmail = "secret-user@zarvi.test";

void storeSession(KeyValueStore& store)
{
    store.write("token", QString::fromLatin1(kToken));
    store.write("refresh_token", QString::fromLatin1(kRefresh));
    store.write("currentUser", QJsonObject{{"id", "u1"}, {"email", QString::fromLatin1(kUserEmail)}});
    store.write("APP_LOCALE", "en");
}

TEST(KeyValueStoreTest, FilesAndTheFolderItMakesAreOwnerOnly)
{
    test::TempDir dir;
    const QString folder = dir.filePath("made/by/store");
    KeyValueStore store;
    ASSERT_TRUE(store.open(folder));
    storeSession(store);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(modeOf(store.filePath()), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(dir.filePath("made")), 0700);

    // A file an earlier version left readable, and the backup made from it.
    ASSERT_EQ(::chmod(QFile::encodeName(store.filePath()).constData(), 0644), 0);
    KeyValueStore reopened;
    ASSERT_TRUE(QCoro::waitFor(reopened.openAsync(folder)));
    EXPECT_EQ(modeOf(reopened.filePath()), 0600);
    ASSERT_TRUE(QFileInfo::exists(reopened.backupPath()));
    EXPECT_EQ(modeOf(reopened.backupPath()), 0600);
    reopened.write("APP_LOCALE", "vi");
    ASSERT_TRUE(reopened.flush());
    EXPECT_EQ(modeOf(reopened.filePath()), 0600);
}

// Sign-out removes the session's keys: the start's backup, which still held
// them, follows, so no secret survives on disk; the other values stay in both.
TEST(KeyValueStoreTest, RemovedKeysLeaveTheBackupToo)
{
    struct Case {
        const char* name;
        std::function<void(KeyValueStore&)> signOut;
    };
    const std::vector<Case> cases{
        {"remove the session keys",
         [](KeyValueStore& store) {
             store.remove("token");
             store.remove("refresh_token");
             store.remove("currentUser");
         }},
        {"erase everything", [](KeyValueStore& store) { store.erase(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        {
            KeyValueStore previousStart;
            ASSERT_TRUE(previousStart.open(dir.path()));
            storeSession(previousStart);
            ASSERT_TRUE(previousStart.flush());
        }
        KeyValueStore store;
        ASSERT_TRUE(store.open(dir.path()));
        ASSERT_TRUE(readFile(store.backupPath()).contains(kToken)); // the start keeps a backup

        c.signOut(store);
        ASSERT_TRUE(store.flush());
        for (const QString& path : {store.filePath(), store.backupPath()}) {
            SCOPED_TRACE(path.toStdString());
            const QByteArray bytes = readFile(path);
            EXPECT_FALSE(bytes.contains(kToken));
            EXPECT_FALSE(bytes.contains(kRefresh));
            EXPECT_FALSE(bytes.contains(kUserEmail));
        }
        EXPECT_EQ(readFile(store.backupPath()).contains("APP_LOCALE"), store.contains("APP_LOCALE"));

        // The backup still does its work: a damaged file falls back to it.
        writeFile(store.filePath(), "{ damaged");
        KeyValueStore next;
        EXPECT_TRUE(next.open(dir.path()));
        EXPECT_FALSE(next.contains("token"));
        EXPECT_EQ(next.contains("APP_LOCALE"), store.contains("APP_LOCALE"));
    }
}

TEST(KeyValueStoreTest, ReopeningElsewhereKeepsPendingWrites)
{
    test::TempDir first;
    test::TempDir second;
    KeyValueStore store;
    ASSERT_TRUE(store.open(first.path()));
    store.write("token", "kept");
    ASSERT_TRUE(store.open(second.path())); // before the event loop ran the flush
    KeyValueStore check;
    ASSERT_TRUE(check.open(first.path()));
    EXPECT_EQ(check.readString("token"), "kept");
}

// Run only as the child of the crash test: writes new values and dies after
// the new content is on disk but before it replaces the store's file.
TEST(KeyValueStoreCrashChild, DISABLED_DiesBetweenWriteAndRename)
{
    const QString folder = qEnvironmentVariable("ZARVI_KVS_CRASH_DIR");
    ASSERT_FALSE(folder.isEmpty());
    KeyValueStore store;
    ASSERT_TRUE(store.open(folder));
    store.write("token", "new");
    store.write("saved_addon_images_upscale", QJsonArray{QString(4096, 'x'), QString(4096, 'y')});
    KeyValueStore::setBeforeCommitHook([] {
        std::fputs("NEW CONTENT WRITTEN\n", stderr);
        std::fflush(stderr);
        std::raise(SIGKILL);
    });
    store.flush();
    ADD_FAILURE() << "still alive after the commit";
}

TEST(KeyValueStoreCrashTest, CrashBetweenWriteAndRenameLeavesTheOldFileWhole)
{
    test::TempDir dir;
    {
        KeyValueStore store;
        ASSERT_TRUE(store.open(dir.path()));
        store.write("token", "old");
        store.write("currentUser", QJsonObject{{"id", "u1"}});
        ASSERT_TRUE(store.flush());
    }
    const QString path = dir.filePath(KeyValueStore::kDefaultFileName);
    const QByteArray before = readFile(path);
    ASSERT_FALSE(before.isEmpty());

    test::TempDir runtime;
    QProcessEnvironment environment = test::childEnvironment(runtime.path());
    environment.insert("ZARVI_KVS_CRASH_DIR", dir.path());
    test::ChildProcess child(QCoreApplication::applicationFilePath(),
                             {"--gtest_filter=KeyValueStoreCrashChild.*", "--gtest_also_run_disabled_tests"},
                             environment);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.waitForExit(), -1) << child.stderrText().toStdString(); // killed, not a normal end

    // The child died after writing the new content (to a temporary file,
    // which the system discards), before it replaced the store's file.
    EXPECT_TRUE(child.stderrText().contains("NEW CONTENT WRITTEN")) << child.stderrText().toStdString();

    EXPECT_EQ(readFile(path), before);
    KeyValueStore reopened;
    ASSERT_TRUE(reopened.open(dir.path()));
    EXPECT_EQ(reopened.readString("token"), "old");
    EXPECT_EQ(reopened.read("currentUser").toObject().value("id").toString(), "u1");
    reopened.write("token", "after");
    EXPECT_TRUE(reopened.flush());
    EXPECT_TRUE(readFile(path).contains("\"after\""));
}

} // namespace
} // namespace zarvi
