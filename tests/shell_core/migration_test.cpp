#include "tests/support/temp_dir.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

QMutex logMutex;
QStringList* capturedLog = nullptr;

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&logMutex);
    if (capturedLog && message.contains(QLatin1String("[ZHelperFunctions]")))
        capturedLog->append(message);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Relative path -> content of every file under `root`.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

class LegacyMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        capturedLog = &log;
        previous = qInstallMessageHandler(captureHandler);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        QMutexLocker lock(&logMutex);
        capturedLog = nullptr;
    }
    QString root(const QString& name) const { return documents.filePath(name); }
    QString app(const QString& name) const { return documents.filePath("zarvi/" + name); }
    QString documentsFolder() { return QCoro::waitFor(ZHelperFunctions::getAppDocumentsDirectory(documents.path())); }
    QStringList logLines()
    {
        QMutexLocker lock(&logMutex);
        return log;
    }

    test::TempDir documents;
    QStringList log;
    QtMessageHandler previous = nullptr;
};

TEST_F(LegacyMigrationTest, MovesEverythingOnceAndThenNothing)
{
    const QString store = QString::fromLatin1(KeyValueStore::kDefaultFileName);
    writeFile(root(store), R"({"token":"t"})");
    writeFile(root(store + ".bak"), R"({"token":"old"})");
    for (const QString& extension : ZHelperFunctions::databaseFileExtensions())
        writeFile(root("default" + extension), "db" + extension.toLatin1());
    writeFile(root("prompt_thumbnails/a.png"), "A");
    writeFile(root("prompt_thumbnails/nested/b.png"), "B");
    writeFile(root("unrelated.txt"), "stays");

    EXPECT_EQ(documentsFolder(), documents.filePath("zarvi"));
    EXPECT_EQ(readFile(app(store)), R"({"token":"t"})");
    EXPECT_EQ(readFile(app(store + ".bak")), R"({"token":"old"})");
    for (const QString& extension : ZHelperFunctions::databaseFileExtensions()) {
        EXPECT_EQ(readFile(app("default" + extension)), "db" + extension.toLatin1());
        EXPECT_FALSE(QFileInfo::exists(root("default" + extension)));
    }
    EXPECT_EQ(readFile(app("prompt_thumbnails/nested/b.png")), "B");
    EXPECT_FALSE(QFileInfo::exists(root("prompt_thumbnails")));
    EXPECT_FALSE(QFileInfo::exists(root(store)));
    EXPECT_TRUE(QFileInfo::exists(root("unrelated.txt")));
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join("\n").toStdString();

    const auto before = tree(documents.path());
    EXPECT_EQ(documentsFolder(), documents.filePath("zarvi"));
    EXPECT_EQ(tree(documents.path()), before);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(LegacyMigrationTest, NeverOverwritesWhatTheAppFolderHolds)
{
    const QString store = QString::fromLatin1(KeyValueStore::kDefaultFileName);
    writeFile(root(store), "legacy");
    writeFile(app(store), "current");
    writeFile(root(store + ".bak"), "legacy backup");
    writeFile(root("prompt_thumbnails/a.png"), "legacy");
    writeFile(app("prompt_thumbnails/keep.png"), "current");

    documentsFolder();
    EXPECT_EQ(readFile(root(store)), "legacy");
    EXPECT_EQ(readFile(app(store)), "current");
    EXPECT_EQ(readFile(app(store + ".bak")), "legacy backup"); // each store file on its own
    EXPECT_EQ(readFile(root("prompt_thumbnails/a.png")), "legacy");
    EXPECT_FALSE(QFileInfo::exists(app("prompt_thumbnails/a.png")));
}

TEST_F(LegacyMigrationTest, DatabaseFilesMoveOnlyTogether)
{
    // One database file already in the application folder: moving the
    // others would pair a foreign log with it, so none of them moves.
    writeFile(root("default.sqlite"), "legacy db");
    writeFile(root("default.sqlite-wal"), "legacy wal");
    writeFile(app("default.sqlite-wal"), "current wal");

    documentsFolder();
    EXPECT_EQ(readFile(root("default.sqlite")), "legacy db");
    EXPECT_EQ(readFile(root("default.sqlite-wal")), "legacy wal");
    EXPECT_FALSE(QFileInfo::exists(app("default.sqlite")));
    EXPECT_EQ(readFile(app("default.sqlite-wal")), "current wal");
}

// The folder copy needs two volumes: the legacy folder on one, the
// application folder on another (as when Documents is redirected).
class CrossVolumeMigrationTest : public LegacyMigrationTest {
protected:
    void SetUp() override
    {
        LegacyMigrationTest::SetUp();
        otherVolume = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/zarvi-migration-XXXXXX"));
        if (!otherVolume->isValid() ||
            QStorageInfo(otherVolume->path()).device() == QStorageInfo(documents.path()).device())
            GTEST_SKIP() << "no second volume here";
        legacyRoot = otherVolume->path();
        appFolder = documents.filePath("zarvi");
        QDir().mkpath(appFolder);
    }
    std::unique_ptr<QTemporaryDir> otherVolume;
    QString legacyRoot;
    QString appFolder;
};

TEST_F(CrossVolumeMigrationTest, FolderCopyKeepsSubFolders)
{
    writeFile(legacyRoot + "/prompt_thumbnails/a.png", "A");
    writeFile(legacyRoot + "/prompt_thumbnails/2024/05/b.png", "B");
    writeFile(legacyRoot + "/" + KeyValueStore::kDefaultFileName, "{}");

    ZHelperFunctions::migrateLegacyWindowsDocuments(legacyRoot, appFolder);
    EXPECT_EQ(tree(appFolder + "/prompt_thumbnails"),
              (QMap<QString, QByteArray>{{"a.png", "A"}, {"2024/05/b.png", "B"}}));
    EXPECT_FALSE(QFileInfo::exists(legacyRoot + "/prompt_thumbnails"));
    EXPECT_EQ(readFile(appFolder + "/" + KeyValueStore::kDefaultFileName), "{}");
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join("\n").toStdString();
}

TEST_F(CrossVolumeMigrationTest, FailedFolderCopyDeletesNothing)
{
    writeFile(legacyRoot + "/prompt_thumbnails/a.png", "A");
    writeFile(legacyRoot + "/prompt_thumbnails/sub/b.png", "B");
    // An entry that cannot be copied (a link to nothing).
    ASSERT_TRUE(QFile::link(legacyRoot + "/nowhere", legacyRoot + "/prompt_thumbnails/sub/broken.png"));
    const auto before = tree(legacyRoot + "/prompt_thumbnails");

    ZHelperFunctions::migrateLegacyWindowsDocuments(legacyRoot, appFolder);
    EXPECT_EQ(tree(legacyRoot + "/prompt_thumbnails"), before);
    // The partial copy is gone, so a later run tries again.
    EXPECT_FALSE(QFileInfo::exists(appFolder + "/prompt_thumbnails"));
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().first().startsWith("[ZHelperFunctions] Error migrating prompt_thumbnails: "))
        << logLines().first().toStdString();
}

TEST_F(LegacyMigrationTest, InitAppStorageOpensTheMovedStore)
{
    writeFile(root(KeyValueStore::kDefaultFileName), R"({"APP_LOCALE":"en"})");
    KeyValueStore store;
    EXPECT_TRUE(QCoro::waitFor(ZHelperFunctions::initAppStorage(store, documents.path())));
    EXPECT_EQ(store.filePath(), app(KeyValueStore::kDefaultFileName));
    EXPECT_EQ(store.readString("APP_LOCALE"), "en");
}

} // namespace
} // namespace zarvi
