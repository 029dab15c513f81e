/*
 * Tests how the last import folder is stored and read back. Each test writes keys to a store in a
 * temporary folder or lets rememberDirectory do it, then checks the keys or the folder that
 * getLastImportDirectory returns. The service works on a static store pointer, set in SetUp and
 * cleared in TearDown, and SetUp creates real folders because a missing one is not accepted.
 */
#include "../support/temp_dir.h"
#include "common/services/file_operation/last_import_directory_service.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

class LastImportDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.open(dir.path()));
        LastImportDirectoryService::setStore(&store);
        ASSERT_TRUE(QDir(dir.path()).mkpath("new"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("upper"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("legacy"));
    }
    void TearDown() override { LastImportDirectoryService::setStore(nullptr); }

    // Only builds the path; whether the folder exists depends on SetUp, so a test can also name
    // one that was never created.
    QString folder(const QString& name) const { return QDir(dir.path()).absoluteFilePath(name); }

    test::TempDir dir;
    KeyValueStore store;
};

// Which of the three keys decides: the first one present, even when blank.
TEST_F(LastImportDirectoryTest, FirstPresentKeyDecides)
{
    struct Case {
        const char* what;
        std::optional<QString> current, upper, legacy;
        std::optional<QString> expected;
    };
    const QString gone = folder("deleted");
    const Case cases[] = {
        {"newest key wins", folder("new"), folder("upper"), folder("legacy"), folder("new")},
        {"upper-case key when the newest is absent", std::nullopt, folder("upper"), folder("legacy"), folder("upper")},
        {"older versions' key alone", std::nullopt, std::nullopt, "  " + folder("legacy") + " ", folder("legacy")},
        {"blank newest key hides the others", QStringLiteral("  "), folder("upper"), folder("legacy"), std::nullopt},
        {"deleted folder gives none", gone, folder("upper"), std::nullopt, std::nullopt},
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Keys from the previous case would take part in the choice, so each case starts with an
        // empty store.
        store.erase();
        // An empty optional leaves the key out altogether, while a blank text writes it; the
        // fourth case depends on this difference.
        if (c.current)
            store.write("last_import_directory", *c.current);
        if (c.upper)
            store.write("LAST_IMPORT_DIRECTORY", *c.upper);
        if (c.legacy)
            store.write("last_import_path", *c.legacy);
        EXPECT_EQ(LastImportDirectoryService::getLastImportDirectory(), c.expected) << c.what;
    }
}

TEST_F(LastImportDirectoryTest, SavingAFileRemembersItsFolderUnderBothKeys)
{
    const QString file = QDir(folder("new")).absoluteFilePath("photo.jpg");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An older key with another folder, to show that what is saved now outranks it.
    store.write("last_import_path", folder("legacy"));
    LastImportDirectoryService::rememberDirectory(file);
    EXPECT_EQ(store.readString("last_import_directory"), folder("new"));
    EXPECT_EQ(store.readString("LAST_IMPORT_DIRECTORY"), folder("new"));
    EXPECT_EQ(LastImportDirectoryService::getLastImportDirectory().value_or(QString()), folder("new"));

    // A path that is itself a folder is stored as it is, not its parent.
    LastImportDirectoryService::rememberDirectory(folder("upper"));
    EXPECT_EQ(store.readString("last_import_directory"), folder("upper"));
}

TEST_F(LastImportDirectoryTest, BlankOrMissingPathsRememberNothing)
{
    store.write("last_import_directory", folder("new"));
    for (const QString& path : {QString(), QStringLiteral("   "), folder("missing/photo.jpg")}) {
        LastImportDirectoryService::rememberDirectory(path);
        EXPECT_EQ(store.readString("last_import_directory"), folder("new")) << path.toStdString();
    }
    // Absent because no write happened; a call that got past the path check would have set both
    // keys.
    EXPECT_FALSE(store.contains("LAST_IMPORT_DIRECTORY"));
}

} // namespace
} // namespace zarvi
